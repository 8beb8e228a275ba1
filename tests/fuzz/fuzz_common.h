// Shared set-up of the velk fuzz targets: the simulated board and the
// compiler as start-up makes them, quiet output, and scratch files.
//
// Every target runs in-process under libFuzzer. An exit (a fatal error, an
// out-of-memory stop), a crash, a sanitizer report, a hang past libFuzzer's
// -timeout or a leak is a finding; the inputs themselves may be anything.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Instructions one simulator wait may run before it is stopped, as Enter
// would stop it: generous for real programs, short for an endless loop.
constexpr uint64_t FUZZ_SIM_BUDGET = 200000;

// Once per process: standard output to /dev/null (unless VELK_FUZZ_VERBOSE
// is set), the board link on the simulator with the budget, the compiler.
void fuzz_setup();
// A file of the process's scratch folder with these bytes; returns its path.
std::string fuzz_write_file(const std::string &name, const uint8_t *data, size_t size);
std::string fuzz_write_file(const std::string &name, const std::string &text);
// The scratch folder (no trailing slash).
const std::string &fuzz_folder();
// Unloads every module and builds the empty program.
void fuzz_unload_everything();
