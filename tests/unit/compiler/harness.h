// Test harness of the compiler: what the build does with a source text
// (reset, pass 0, pass 1, ref_link), and a run of the image on the
// simulator with typed statements as the host runs them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Type;

struct Compiled {
    int32_t errors = 0;
    std::string output;          // everything the compiler printed
    std::vector<uint8_t> code;   // code base .. end of code
    int32_t base = 0;
    Type *result = nullptr;      // the type left on the type stack, if any
    std::string listing() const; // disassembly of code
};

// Once per test program: type list, opcode numbers, symbol table.
void harness_setup();

// A fresh build of source (symtab_init first). whole: a program build with
// the start-up code and _init_globals; otherwise the bare code at base.
Compiled compile_source(const std::string &source, bool whole = false, int32_t base = 0x8000);
// A fresh build of a module list made by the test (destroyed after).
Compiled compile_modules(struct Module *first, bool whole = false);
// A typed statement against the symbols of the last compile_source, as the
// host compiles one: "__vk_statement " + text at 0xC200.
Compiled compile_statement(const std::string &text);

struct SimRun {
    uint8_t status = 0;      // slot 0's status after the run
    std::string printed;     // what the simulator printed
    int32_t word = 0;        // the result as a signed word (when 2 bytes)
    int32_t value = 0;       // the result as a long (when 4 bytes)
    double real = 0;         // a float result
    int32_t stack_moved = 0; // saved SP - SP after the run
};

// A simulated board holding a program built with compile_source(whole).
void sim_load_program(const std::string &source);
// Compiles a statement against that program and runs it in slot 0.
SimRun sim_statement(const std::string &text);
// Runs the other processes for a while (slot 0 stays halted).
std::string sim_run_slices(int32_t slices);
// Board memory.
int32_t sim_word(uint16_t address);
