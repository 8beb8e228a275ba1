// Symbol table and scopes.
//
// Two layers: a hash table of symbols, one per distinct name seen, removed
// only all at once by a rebuild (symtab_rebuild_begin), so names are
// compared by pointer everywhere; and a stack of blocks holding bindings
// that give a symbol a meaning for the lifetime of a block and hide outer
// meanings of the same symbol. Names that contain
// a blank ("current procedure" ...) carry compiler context per scope and
// cannot clash with C names.
//
// The hash table uses linear probing and grows through a table of prime
// sizes when both the symbol count and the collision count pass their
// limits. It keeps growing as long as sizes remain; a table that still
// fills up is a fatal error, never an endless probe.
#pragma once
#include <cstdint>

struct Symbol;

// Kinds of binding values.
enum : int16_t {
    BIND_OWNED = 1,   // freed with alloc_free when the binding goes
    BIND_TYPE = 2,    // a Type *, not freed
    BIND_SYMBOL = 3,  // a Symbol *, not freed
};

extern int32_t symtab_debug;

// The symbol with this name, created if new.
Symbol *symbol_create(const char *name);
const char *symtab_name(const Symbol *symbol);
// Value of the innermost binding, or null.
void *symtab_value(const Symbol *symbol);

// 1 on success, 0 when the symbol is already bound in the current block.
// In the global block this is symtab_define_global. A BIND_OWNED value must
// come from alloc_checked/alloc_zeroed (a plain record), unless its owner
// has named its own release function with symtab_set_owned_release.
int symtab_define_local(Symbol *symbol, void *value, int16_t kind);
// 1 on success, 0 when the symbol has any binding at all.
int symtab_define_global(Symbol *symbol, void *value, int16_t kind);

// How BIND_OWNED values are given back when their binding goes; null
// restores the default, alloc_free. Lets the owner keep them on a free list.
void symtab_set_owned_release(void (*release)(void *value));

void symtab_begin_block();
void symtab_end_block();     // fatal when the current block is the global one
void symtab_end_to_global();
int32_t symtab_level();      // 0 in the global block

// Symbols bound in the current block, in binding order, with the value of
// each one's innermost binding (value may be null); null at the end.
Symbol *symtab_first(void **value);
Symbol *symtab_next(void **value);
// The same walk over the global block from inside any block (symtab_next
// goes on with it).
Symbol *symtab_global_first(void **value);

// Clears every binding and starts a fresh global block; symbols survive.
void symtab_init();

// Rebuilding the table. Symbols are never removed one by one, but the
// names that only unloaded modules used can be dropped all at once: the
// owner of the stored token streams starts a rebuild, carries every symbol
// it still holds over to the new table with symtab_rebuild_symbol (and
// replaces its pointer by the one returned), and ends it; the old symbols,
// the old hash table, all bindings and the binding pool are then given
// back. Nobody else may hold a Symbol pointer across a rebuild (types are
// told with type_forget_names), and it runs only when the bindings are
// disposable (below): every binding is dropped.
void symtab_rebuild_begin();
Symbol *symtab_rebuild_symbol(Symbol *old);
void symtab_rebuild_end();
// Rebuilds ended so far: a symbol looked up once stays valid while this
// stays the same.
int32_t symtab_rebuilds();
// The bindings belong to a program that will be compiled afresh before
// anyone reads them (a failed build); cleared by symtab_init.
void symtab_mark_bindings_stale();
// May a rebuild drop the bindings: none are held, or they are stale; and
// no block but the global one is open.
bool symtab_bindings_disposable();
// Heap held by the hash table, the symbols and the binding pool.
int64_t symtab_bytes();

// A fresh symbol named ".<prefix><counter>", counter incremented first.
Symbol *symtab_new_label();
void symtab_set_label_prefix(const char *prefix);  // at most 19 characters kept
void symtab_reset_label_counter();

// Prints the statistics on the error stream.
void symtab_stats();

// Figures of the hash table, for tests and traces.
struct SymtabCounts {
    int32_t size;
    int32_t symbols;
    int32_t collisions;
    int32_t symbols_limit;
    int32_t collisions_limit;
};
SymtabCounts symtab_counts();
// Stops growth at the first size above max_slots (0: no bound), so tests
// can reach the growth failure and a full table quickly.
void symtab_limit_size(int32_t max_slots);
