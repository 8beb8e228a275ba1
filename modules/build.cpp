// Program build.
#include "modules/build.h"

#include <cstdio>
#include <string>
#include <vector>

#include "boardlink/board.h"
#include "pcode/board_map.h"
#include "codegen/control.h"
#include "codegen/opcodes.h"
#include "codegen/ref.h"
#include "codegen/spew.h"
#include "frontend/lexer.h"
#include "frontend/parser.h"
#include "modules/registry.h"
#include "semantic/define.h"
#include "semantic/symtab.h"
#include "semantic/type.h"
#include "support/diag.h"

namespace {

// One registry entry as it was when a build failed: a build over the same
// entries would fail the same way.
struct RegistryEntry {
    const Module *module;
    std::string name;
    size_t cells;
    bool operator==(const RegistryEntry &) const = default;
};

struct BuildState {
    bool symbols_match_board = true;  // an empty table matches an empty board
    bool board_has_image = false;     // a build has been downloaded
    std::vector<uint8_t> board_image; // what went to 0x8000
    int32_t board_globals_bottom = BOARD_GLOBALS_TOP;
    std::vector<RegistryEntry> failed_registry;  // the loaded set of the failed build
    int32_t globals_bottom = BOARD_GLOBALS_TOP;  // of the last pass 0
};

BuildState B;

std::vector<RegistryEntry> registry_entries()
{
    std::vector<RegistryEntry> entries;
    for (const Module *m = module_first(); m; m = m->next)
        entries.push_back({m, m->name, m->tokens.size()});
    return entries;
}

// The passes of a whole program over every loaded module, from a fresh
// symbol table; 1 when they found no error. Touches nothing on the board.
int compile_program()
{
    symtab_init();
    module_reclaim_symbols();  // nothing is bound now: names of unloaded modules may go
    symtab_set_label_prefix("temp");
    reset_build_state();
    spew_set_whole_program(1);
    run_passes(module_first());
    if (compile_error_count() != 0)
        return 0;
    // The code grows up from 0x8000 and the globals down from 0xBFC0: an
    // image that reaches the globals would overwrite them.
    if (spew_address() > B.globals_bottom) {
        compile_error_report("Program too large: its code (%04lX-%04lX) runs into the globals, which begin at %04lX",
                             (long)BOARD_CODE_BASE, (long)(spew_address() - 1), (long)B.globals_bottom);
        return 0;
    }
    return 1;
}

int32_t image_length() { return spew_address() - BOARD_CODE_BASE; }

bool image_is_on_board()
{
    const uint8_t *code = spew_code();
    return B.board_has_image && B.globals_bottom == B.board_globals_bottom &&
           std::vector<uint8_t>(code, code + image_length()) == B.board_image;
}

void remember_failure()
{
    B.symbols_match_board = false;
    B.failed_registry = registry_entries();
    // Anyone who reads the table compiles again once the loaded set
    // changes, so an unload may drop these bindings with the names.
    symtab_mark_bindings_stale();
}

}  // namespace

void build_reset_compiler()
{
    type_list_reset();
    opcodes_init();
    symtab_init();
    symtab_set_label_prefix("temp");
    reset_build_state();
}

void build_on_simulator(FILE *output)
{
    board_link_init(nullptr, nullptr);
    board_set_sim_output(output);
    board_sync();
    spew_set_float_format(board_float_format());
    opcodes_set_v26(0);
    build_reset_compiler();
}

void reset_build_state()
{
    compile_error_reset();
    define_set_pass(0);
    lexer_set_line(1);
    spew_reset();
    define_reset();
    spew_set_code_base(BOARD_CODE_BASE);
    define_set_global_top(BOARD_GLOBALS_TOP);
    ref_reset();
}

void run_passes(Module *first)
{
    parser_set_input({module_next_token, module_value, module_binary_image});
    for (int32_t pass = 0; pass <= 1; pass++) {
        define_set_pass(pass);
        module_set_input(first);
        define_start_pass();
        control_start_pass();
        module_start_pass();
        parse();
        control_end_pass();
        if (pass == 0 && spew_whole_program())
            B.globals_bottom = define_global_top();
        if (compile_error_count() != 0) {
            // A syntax error stops the parse wherever it stands.
            symtab_end_to_global();
            return;
        }
    }
    ref_link();
}

int build_program()
{
    if (compile_program())
        return 1;
    remember_failure();
    spew_release();  // a refused image may have filled the buffer
    ref_reset();     // its references name symbols a rebuild may drop
    return 0;
}

void build_download_image()
{
    board_download(BOARD_CODE_BASE, image_length(), spew_code(), 1);
    B.board_image.assign(spew_code(), spew_code() + image_length());
    B.board_globals_bottom = B.globals_bottom;
    B.board_has_image = true;
    B.symbols_match_board = true;
}

bool build_symbols_match_board() { return B.symbols_match_board; }

bool build_restore_symbols()
{
    if (B.symbols_match_board)
        return true;
    if (!B.board_has_image) {
        // No build ever reached the board: no program names mean anything.
        symtab_init();
        symtab_set_label_prefix("temp");
        B.symbols_match_board = true;
        return true;
    }
    if (registry_entries() == B.failed_registry)
        return false;
    if (compile_program() && image_is_on_board()) {
        B.symbols_match_board = true;
        return true;
    }
    remember_failure();
    return false;
}
