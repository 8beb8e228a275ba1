/*
 * Parses a test case file into header values and named text sections, then answers questions about
 * them. case_read fills a CaseFile with the raw text; the other functions take it as const and
 * interpret it on request, so variables and escapes are worked out at each call. Variables are put
 * in first, and only then is the text split into arguments or its escapes decoded. Header keys
 * such as escapes, input-newline and timeout steer how the rest is read.
 */
#include "tests/support/case_file.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

// Adds to whatever *c already holds, and returns false, leaving it untouched, if the file can't be
// opened.
bool case_read(const std::string &path, CaseFile *c)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string line, section;
    bool in_header = true;
    while (std::getline(in, line)) {
        if (line.rfind("--- ", 0) == 0) {
            section = line.substr(4);
            // Creates the section even if no line follows it. A name that comes up again continues
            // the earlier section.
            c->sections[section];
            in_header = false;
            continue;
        }
        if (in_header) {
            size_t colon = line.find(':');
            // The key must have no space before its colon: "# args: -nolib" gives key args and
            // value -nolib, while "# see also: this" is skipped as prose.
            if (line.rfind("# ", 0) == 0 && colon != std::string::npos &&
                line.find(' ', 2) > colon) {
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                c->header[line.substr(2, colon - 2)].push_back(value);
            }
            continue;
        }
        // A line end is added even if the file's last line had none; case_input can take it off
        // again.
        c->sections[section] += line + "\n";
    }
    return true;
}

std::string case_header(const CaseFile &c, const std::string &key, const std::string &fallback)
{
    auto it = c.header.find(key);
    // The last of several values wins. A key present with an empty value returns that empty value,
    // not the fallback.
    return it == c.header.end() || it->second.empty() ? fallback : it->second.back();
}

std::string case_decode_escapes(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        // A backslash that ends the text has nothing to escape and is kept.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char e = s[++i];
        switch (e) {
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'e': out += '\x1b'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case '\\': out += '\\'; break;
        case 'x': {
            size_t digits = 0;
            // Takes two hex digits at most, so \x414 becomes "A4"; with no digit the \x stays as
            // written.
            while (digits < 2 && i + 1 + digits < s.size() && isxdigit((unsigned char)s[i + 1 + digits]))
                digits++;
            if (!digits) {
                out += "\\x";
                break;
            }
            out += (char)strtol(s.substr(i + 1, digits).c_str(), nullptr, 16);
            i += digits;
            break;
        }
        default: out += '\\'; out += e; break;
        }
    }
    return out;
}

std::vector<std::string> case_split_args(const std::string &text)
{
    std::vector<std::string> args;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            i++;
            continue;
        }
        size_t end;
        if (text[i] == '"') {
            end = text.find('"', i + 1);
            // With no closing quote, end is npos and the argument runs to the end of the text.
            // Quotes count only at the start of an argument.
            args.push_back(text.substr(i + 1, end - i - 1));
            i = end == std::string::npos ? text.size() : end + 1;
        } else {
            end = std::min(text.find(' ', i), text.size());
            args.push_back(text.substr(i, end - i));
            i = end;
        }
    }
    return args;
}

std::string case_substitute(std::string text, const CaseVars &vars)
{
    for (auto &[name, value] : vars) {
        std::string token = "${" + name + "}";
        // Each search starts again from the beginning, so tokens brought in by a value are
        // replaced too; a value must not contain its own token, or the loop would not end.
        for (size_t at; (at = text.find(token)) != std::string::npos;)
            text.replace(at, token.size(), value);
    }
    return text;
}

CaseVars case_vars(const std::string &source_dir, const std::string &binary_dir,
                   const std::string &case_dir, const std::string &velk)
{
    return {{"SOURCE_DIR", source_dir}, {"BINARY_DIR", binary_dir}, {"CASE_DIR", case_dir}, {"VELK", velk}};
}

std::vector<std::string> case_args(const CaseFile &c, const CaseVars &vars)
{
    // Repeated args lines add up in file order. A substituted path containing spaces is split
    // unless the line puts it in quotes.
    std::vector<std::string> args;
    auto it = c.header.find("args");
    if (it != c.header.end())
        for (const std::string &a : it->second)
            for (const std::string &w : case_split_args(case_substitute(a, vars)))
                args.push_back(w);
    return args;
}

std::vector<std::string> case_env(const CaseFile &c, const CaseVars &vars)
{
    std::vector<std::string> env;
    auto it = c.header.find("env");
    if (it != c.header.end())
        for (const std::string &e : it->second)
            env.push_back(case_substitute(e, vars));
    // Each env line stays one entry, spaces included.
    return env;
}

std::string case_section(const CaseFile &c, const std::string &name, const CaseVars &vars)
{
    auto it = c.sections.find(name);
    if (it == c.sections.end())
        return "";
    std::string s = case_substitute(it->second, vars);
    // Decoding comes after substitution, so backslashes inside a variable's value are decoded as
    // well.
    return case_header(c, "escapes") == "on" ? case_decode_escapes(s) : s;
}

std::string case_input(const CaseFile &c, const CaseVars &vars)
{
    std::string input = case_section(c, "input", vars);
    if (case_header(c, "input-newline") == "no" && !input.empty() && input.back() == '\n')
        input.pop_back();
    return input;
}

int case_timeout_seconds(const CaseFile &c)
{
    std::string t = case_header(c, "timeout");
    // A missing or empty timeout means 30 seconds.
    return t.empty() ? 30 : atoi(t.c_str());
}

std::vector<std::string> case_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line, but blank lines in between are kept: "a\n\nb\n" gives
    // three lines.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
