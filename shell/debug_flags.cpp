#include "shell/debug_flags.h"

#include <cstring>

#include "frontend/lexer.h"
#include "hostio/iob.h"
#include "modules/module.h"
#include "semantic/symtab.h"

const debug_flag debug_flags[10] = {
    {"board_debug", &board_debug},   {"io_debug", &io_debug},
    {"ref_debug", &ref_debug},       {"define_debug", &define_debug},
    {"lexer_debug", &lexer_debug},   {"parser_debug", &parser_debug},
    {"symtab_debug", &symtab_debug}, {"spew_debug", &spew_debug},
    {"pcodesim_debug", &pcodesim_debug}, {"module_debug", &module_debug},
};

int32_t *debug_flag_find(const char *name)
{
    for (const debug_flag &d : debug_flags)
        if (strcmp(d.name, name) == 0)
            return d.flag;
    return nullptr;
}

// Flags of modules that are not linked into velk yet. Each moves to its
// module (board link, reference linking, definition pass, lexer, parser,
// code emission, simulator, module registry) when that module joins.
int32_t board_debug = 0;
int32_t ref_debug = 0;
int32_t define_debug = 0;
int32_t lexer_debug = 0;
int32_t parser_debug = 0;
int32_t spew_debug = 0;
int32_t pcodesim_debug = 0;
int32_t module_debug = 0;
int32_t loopback = 0;
int32_t wizard = 0;
