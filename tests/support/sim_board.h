// The simulated board and the compiler set up in-process as velk's start-up
// makes them, for the tests and fuzz targets that build and run programs
// without a velk process. Plain functions: no test framework needed.
#pragma once
#include <cstdint>
#include <string>

// Once per process: the board link on the simulator, its printing on
// standard output and every wait ended after `budget` instructions (0: no
// limit), then the type list, the opcode numbers, the symbol table and the
// per-build state.
void sim_board_setup(uint64_t budget);
// Unloads every module and builds the empty program.
void sim_board_unload_all();

// A new folder "/tmp/<prefix>XXXXXX"; aborts when none can be made.
std::string sim_board_make_folder(const char *prefix);
// A file of that folder with these bytes; returns its path, aborts when it
// cannot be written.
std::string sim_board_write_file(const std::string &folder, const std::string &name,
                                 const std::string &bytes);
