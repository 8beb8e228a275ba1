// Module registry and token replay.
//
// Every unit of program text is a module: a .c file, a .vkb binary module or
// a typed statement. A module is read once, when it is loaded, and kept as a
// stored token stream; every build replays the streams of all registered
// modules, in registry order, into the parser, once per pass. So a build
// needs no file access, and unloading a module is dropping its stream.
// The registry keeps all source modules before all binary modules.
//
// Stored token stream: one cell per token number; a token with a value is
// followed by one value cell (STRING_CONSTANT: char * owned by the stream;
// IDENTIFIER: Symbol *; FLOAT_CONSTANT: the float's 32 bits, narrowed when
// stored; INT_CONSTANT, LONG_CONSTANT: the 32-bit value). LINE_MARK cells
// count source lines; every stream ends with MODULE_END and then 0. Cells
// are pointer-sized, since a value cell may hold a host pointer.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frontend/lexer.h"
#include "support/binrec.h"
#include "support/diag.h"

extern int32_t module_debug;

using TokenCell = intptr_t;

enum : int16_t {
    MODULE_SOURCE = 0,  // .c file or typed statement
    MODULE_BINARY = 1,  // .vkb file
};

struct Module {
    int16_t kind = MODULE_SOURCE;
    std::string name;  // as given to the load, or "user interaction"
    std::vector<TokenCell> tokens;
    bool holds_strings = true;  // false: no STRING_CONSTANT cell to free
    std::unique_ptr<Binrec> half1, half2;  // binary modules: the two images
    Module *next = nullptr;
};

// --- Loading by file name (messages are printed here) ---

// 1 when something was loaded, 0 when not. .c, .vkb and .lis files; a
// reload replaces the old module only when the new file was read.
int load_file(const char *name);
// 1 when something was unloaded, 0 when not; a .lis unloads its members.
int unload_file(const char *name);
// The folder searched when a file is not found as named (the libdir
// option; default "/velk/libs/").
void module_set_libdir(const char *dir);
// Opens name, else libdir + name; prints message (one %s) with the path
// that opened, or "Cannot find file %s or file %s\n". Null when neither.
FILE *open_in_libdir(const char *name, const char *mode, const char *message);

// --- The registry ---

// Name matching: whole names first, then last path components; any case.
int module_is_loaded(const char *name);
// Removes and destroys the matching module; fatal when there is none.
// Then module_reclaim_symbols.
void module_unload(const char *name);
// After a module was unloaded or replaced, and once the symbol table has
// grown past a floor, rebuilds it from the registered modules' streams
// (semantic/symtab.h), so the names, labels and bindings only the dropped
// modules used are given back. Runs only when the table's bindings may go
// (none held, or those of a failed build); every unregistered module must
// be gone by then, since its identifiers would not be carried over.
void module_reclaim_symbols();
// The floor, in symbols (65536 unless a test sets it).
void module_set_reclaim_floor(int32_t symbols);
// A new source module from the lexer's current input, not registered.
// source_bytes (0: unknown) is the length of that input: room for its
// tokens is taken at once, not grown by copying.
Module *module_from_lexer(const char *name, size_t source_bytes = 0);
// Inserts by the ordering rule; fatal when the name is already loaded.
void module_register(Module *module);
// Frees an unregistered module with its strings and images.
void module_destroy(Module *module);
// First registered module (the input of a whole build), or null.
Module *module_first();
// The `list files` command: each module name in registry order.
void module_list_files();

// --- Replay into the parser ---

void module_set_input(Module *first);
void module_start_pass();
// Next token number, 0 after the last module; the value is module_value().
int32_t module_next_token();
TokenValue module_value();
// Line number of the replay (1 at the start of every module).
int32_t module_line();
// The module an error report names; fatal when there is none. The replay
// tells support/diag.h the same module and line as it goes.
Module *module_error_occurred();
// Image 1 or 2 of the binary module being read (null when it has none):
// the parser's BINARY_MODULE action relocates them into the code.
const Binrec *module_binary_image(int half);
// A hint after a syntax error report, with the module and line it names
// (set by the shell; null: none).
void module_set_syntax_hint(void (*hint)(const Module *module, int32_t line));

// A readable listing of a module's stored stream, one token per line
// ("IDENTIFIER foo", "INT_CONSTANT 5", "LINE_MARK"), for tests and traces.
std::string module_dump_tokens(const Module *module);
