// Small string helpers shared by the host modules.
#pragma once
#include <string>

// Case-insensitive equality, for command words.
bool str_ieq(const char *a, const char *b);
// printf into a std::string.
std::string str_format(const char *format, ...) __attribute__((format(printf, 1, 2)));
