// Transcript case files (tests/e2e/cases/*.case), read the same way by the
// runner that pipes them into velk and by their replay over the serial
// binding.
//
// A case file is a header of "# key: value" lines, then sections, each
// started by a "--- name" line:
//   --- input    bytes typed on standard input (then end of input)
//   --- output   expected standard output
//   --- stderr   expected standard error
// A header line whose key holds a blank is free text. Header keys:
//   args:    extra velk arguments (several lines add up)
//   env:     NAME=value, one per env line
//   status:  expected exit status (default 0; 255 for -1)
//   escapes: on  -> escapes are decoded in the sections
//   input-newline: no -> the input does not end with a line end
//   timeout: seconds (default 30)
// ${SOURCE_DIR}, ${BINARY_DIR}, ${CASE_DIR} and ${VELK} (the binary) are
// replaced in args, env and the sections.
#pragma once
#include <map>
#include <string>
#include <vector>

struct CaseFile {
    // Every value of a key, in file order.
    std::map<std::string, std::vector<std::string>> header;
    // A section's lines, each ending in "\n"; a section given empty is there.
    std::map<std::string, std::string> sections;
};

// ${NAME} to its value; see case_vars.
using CaseVars = std::map<std::string, std::string>;

// False when the file cannot be read.
bool case_read(const std::string &path, CaseFile *c);
// The last value of the key, or fallback when the key has none.
std::string case_header(const CaseFile &c, const std::string &key,
                        const std::string &fallback = "");

// \a \b \e \t \r \n \\ and \xHH (one or two hex digits) decoded; any other
// backslash is kept as written.
std::string case_decode_escapes(const std::string &s);
// Blank-separated words; "double quotes" group blanks.
std::vector<std::string> case_split_args(const std::string &text);
// Every ${NAME} of vars replaced by its value.
std::string case_substitute(std::string text, const CaseVars &vars);
// The variables cases may use.
CaseVars case_vars(const std::string &source_dir, const std::string &binary_dir,
                   const std::string &case_dir, const std::string &velk);

// The velk arguments of all "args" lines, substituted, then split.
std::vector<std::string> case_args(const CaseFile &c, const CaseVars &vars);
// The "env" lines (NAME=value), substituted.
std::vector<std::string> case_env(const CaseFile &c, const CaseVars &vars);
// A section substituted, and decoded under "escapes: on"; "" when absent.
std::string case_section(const CaseFile &c, const std::string &name, const CaseVars &vars);
// The input section as velk is to read it: under "input-newline: no"
// without its last line end.
std::string case_input(const CaseFile &c, const CaseVars &vars);
// The "timeout" in seconds (30 when not given).
int case_timeout_seconds(const CaseFile &c);

// The lines of a text, without their line ends.
std::vector<std::string> case_lines(const std::string &text);
