// The debug flags that `set` can change, by name.
//
// Each flag belongs to its module (declared again here so the option table
// and set can name them all from one header).
#pragma once
#include <cstdint>

extern int32_t board_debug;
extern int32_t io_debug;
extern int32_t ref_debug;
extern int32_t define_debug;
extern int32_t lexer_debug;
extern int32_t parser_debug;
extern int32_t symtab_debug;
extern int32_t spew_debug;
extern int32_t pcodesim_debug;
extern int32_t module_debug;

// Option flags read by the board link and the definition pass.
extern int32_t loopback;
extern int32_t wizard;

struct debug_flag {
    const char *name;
    int32_t *flag;
};

// The ten flags, in the order of the set table.
extern const debug_flag debug_flags[10];

// The flag of that exact name, or null.
int32_t *debug_flag_find(const char *name);
