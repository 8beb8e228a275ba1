// The command loop of the C> prompt.
//
// A line whose last non-blank character is ';' or '}' is a C statement and
// goes to statement evaluation; any other line is a command word and its
// arguments. Before each prompt the free host memory is measured against a
// fixed budget (VELK_HOST_MEMORY bytes, or "+N": N beyond the footprint at
// the first measurement; else 64 MiB), so a session that grows without
// bound is warned once and then stopped in an orderly way.
#pragma once
#include <cstdint>
#include <string>

struct iob_stream;

// Entered once from start-up; never returns.
[[noreturn]] void command_loop(iob_stream *console);
// Bytes that could still be allocated within the budget (never below 0).
int32_t free_host_memory();

// One command line (no statement), as the loop carries it out.
void command_run_line(const char *line);
// Is this line a C statement (last non-blank character ';' or '}')?
bool command_is_statement(const char *line);
// The text handed to statement evaluation: "__vk_statement " and the line.
std::string command_statement_text(const char *line);
// The numeric argument shared by peekb, peekw and procdata.
int32_t command_numeric_argument();
