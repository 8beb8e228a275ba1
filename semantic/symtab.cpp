#include "semantic/symtab.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/alloc.h"
#include "support/fatal.h"

int32_t symtab_debug = 0;

struct Binding {
    void *value;
    int16_t kind;
    int32_t level;
    Binding *shadowed;  // the hidden outer binding; links the free list
};

// Symbols and their names live in one arena for the whole run: they are
// never freed, and records made together stay together in memory.
struct Symbol {
    Binding *binding;  // during a rebuild: the symbol's copy in the new table
    uint32_t hash;     // of the name, kept for probing and growth
    const char *name;  // in the arena, right behind the record
};

struct Block {
    Block *enclosing;
    std::vector<Symbol *> symbols;  // in binding order
};

// Sizes of the hash table, in growing order; 0 ends the list.
static const int32_t table_sizes[] = {
    37,       67,       127,      251,      503,      1009,     2003,     4001,
    8009,     16001,    32003,    64007,    128021,   256019,   512009,   1024021,
    2048003,  4096013,  8192003,  16384001, 32768011, 65536043, 0};

// The hash table of symbols (null = empty slot) and its figures.
static Symbol **table;
static int32_t table_size;
static int32_t size_index;
static int32_t symbol_count;
static int32_t collision_count;
static int32_t symbols_limit;
static int32_t collisions_limit;
static int32_t max_slots;  // tests' bound on growth; 0 = none

// Scopes: the current block, the global block and the nesting level.
static Block *current_block;
static Block *global_block;
static int32_t current_level;

// Blocks that were closed, kept for the next ones (a build opens one for
// every compound statement and call), chained through `enclosing`.
static Block *free_blocks;
// A block whose list grew past this is given back instead.
static const size_t KEPT_BLOCK_CAPACITY = 64;

// The arena: chunks of 64 KB, each starting with a link to the one before
// (so every chunk stays reachable), and the free part of the newest.
static char *arena_chunks;
static char *arena_pos, *arena_end;
static int64_t arena_bytes;

// Gives back BIND_OWNED values.
static void (*owned_release)(void *) = alloc_free;

// Released bindings, chained through `shadowed`, and the batches they
// came in (given back to the heap only by a rebuild).
static Binding *free_bindings;
static std::vector<Binding *> binding_batches;

// Bindings that describe a program which will be compiled again before
// anyone reads them (set after a failed build): a rebuild may drop them.
static bool bindings_stale;

// The table and arena being replaced by symtab_rebuild_begin, until
// symtab_rebuild_end frees them.
static Symbol **old_table;
static char *old_chunks;
static bool rebuilding;
static int32_t debug_before_rebuild;  // traces are off while names are carried
static int32_t rebuilds_ended;

// Compiler labels: ".<prefix><counter>".
static std::string label_prefix = "temp";
static int32_t label_counter;
// The labels made so far with this prefix since the last rebuild, by
// counter - 1: every pass and every build makes the same names again.
static std::vector<Symbol *> labels_made;
static int32_t labels_made_rebuilds;

// Gives the list's memory back too: the symbols it named may be going.
static void symtab_forget_labels_made()
{
    std::vector<Symbol *>().swap(labels_made);
}

// Position of symtab_first/symtab_next, and the block they walk.
static size_t iter_pos;
static Block *iter_block;

static uint32_t symtab_hash(const char *name)
{
    uint32_t h = 0;
    for (const char *p = name; *p; p++)
        h = h * 97u + (uint32_t)(int32_t)(signed char)*p;
    return h;
}

static void symtab_new_table(int32_t index)
{
    size_index = index;
    table_size = table_sizes[index];
    table = (Symbol **)alloc_zeroed(sizeof(Symbol *) * (size_t)table_size);
    symbols_limit = table_size / 8;
    collisions_limit = table_size / 16;
}

static void symtab_print_stats(FILE *out)
{
    fprintf(out, "Symbol table stats:\n");
    if (!table)
        return;
    fprintf(out, "   Size: %ld,  # symbols: %ld,  # collisions: %ld\n", (long)table_size,
            (long)symbol_count, (long)collision_count);
    fprintf(out, "   # symbols limit: %ld,  # collisions limit: %ld\n", (long)symbols_limit,
            (long)collisions_limit);
    if (collision_count > 0)
        fprintf(out, "   Collision percentage %lf\n",
                (double)collision_count / (double)symbol_count * 100.0);
}

void symtab_stats()
{
    symtab_print_stats(stderr);
}

// Next size of the table; 0 when there is none (or the tests' bound).
static int32_t symtab_next_size()
{
    int32_t next = table_sizes[size_index + 1];
    if (next == 0 || (max_slots > 0 && next > max_slots))
        return 0;
    return next;
}

static int symtab_grow()
{
    int32_t new_size = symtab_next_size();
    if (new_size == 0)
        return 0;
    if (symtab_debug) {
        printf(">GROWING SYMTAB -- BEFORE\n");
        symtab_print_stats(stdout);
    }
    Symbol **old_table = table;
    int32_t old_size = table_size;
    symtab_new_table(size_index + 1);
    collision_count = 0;
    for (int32_t i = 0; i < old_size; i++) {
        Symbol *s = old_table[i];
        if (!s)
            continue;
        int32_t slot = (int32_t)(s->hash % (uint32_t)table_size);
        while (table[slot]) {
            collision_count++;
            slot = (slot + 1) % table_size;
        }
        table[slot] = s;
    }
    alloc_free(old_table);
    if (symtab_debug) {
        printf("<GROWING SYMTAB -- AFTER\n");
        symtab_print_stats(stdout);
    }
    return 1;
}

static void *symtab_arena(size_t size)
{
    size = (size + 7) & ~(size_t)7;
    if ((size_t)(arena_end - arena_pos) < size) {
        const size_t link = sizeof(char *);
        size_t chunk = size + link > 65536 ? size + link : 65536;
        char *c = (char *)alloc_checked(chunk);
        memcpy(c, &arena_chunks, link);
        arena_chunks = c;
        arena_bytes += (int64_t)chunk;
        arena_pos = c + link;
        arena_end = c + chunk;
    }
    void *p = arena_pos;
    arena_pos += size;
    return p;
}

static Symbol *symtab_make_symbol(const char *name, uint32_t hash)
{
    size_t length = strlen(name);
    Symbol *s = (Symbol *)symtab_arena(sizeof(Symbol) + length + 1);
    char *text = (char *)(s + 1);
    memcpy(text, name, length + 1);
    s->binding = nullptr;
    s->hash = hash;
    s->name = text;
    return s;
}

// One lookup; null when the table grew on the way, so the caller starts over.
static Symbol *symtab_probe(const char *name)
{
    uint32_t hash = symtab_hash(name);
    int32_t slot = (int32_t)(hash % (uint32_t)table_size);
    int32_t probes = 0;
    for (;;) {
        Symbol *s = table[slot];
        if (!s) {
            s = symtab_make_symbol(name, hash);
            table[slot] = s;
            symbol_count++;
            collision_count += probes;
            if (symtab_debug > 1)
                fprintf(stderr, "made a new one at loc %ld\n", (long)slot);
            return s;
        }
        if (s->hash == hash && strcmp(s->name, name) == 0) {
            if (symtab_debug > 1)
                fprintf(stderr, "at loc %ld\n", (long)slot);
            return s;
        }
        slot = (slot + 1) % table_size;
        probes++;
        // every slot taken? grow or say so, never probe in circles
        if (probes >= table_size) {
            if (symtab_grow())
                return nullptr;
            fatal_error("Symbol table full (%ld symbols)", (long)symbol_count);
        }
        if (collision_count > collisions_limit && symbol_count > symbols_limit) {
            if (symtab_grow())
                return nullptr;
            // Keep the test from firing at every further probe.
            collisions_limit = collisions_limit > INT32_MAX / 2 ? INT32_MAX : collisions_limit * 2;
        }
    }
}

Symbol *symbol_create(const char *name)
{
    if (!table)
        symtab_new_table(0);
    if (symtab_debug > 1)
        fprintf(stderr, "symbol_create >%s< ... ", name);
    for (;;) {
        Symbol *s = symtab_probe(name);
        if (s)
            return s;
    }
}

const char *symtab_name(const Symbol *symbol)
{
    return symbol->name;
}

void *symtab_value(const Symbol *symbol)
{
    return symbol->binding ? symbol->binding->value : nullptr;
}

static Binding *symtab_take_binding()
{
    if (!free_bindings) {
        // A batch at a time; bindings are never given back to the heap.
        Binding *batch = (Binding *)alloc_zeroed(sizeof(Binding) * 100);
        binding_batches.push_back(batch);
        for (int i = 0; i < 100; i++) {
            batch[i].shadowed = free_bindings;
            free_bindings = &batch[i];
        }
    }
    Binding *b = free_bindings;
    free_bindings = b->shadowed;
    return b;
}

static void symtab_bind(Block *block, Symbol *symbol, void *value, int16_t kind, int32_t level)
{
    Binding *b = symtab_take_binding();
    b->value = value;
    b->kind = kind;
    b->level = level;
    b->shadowed = symbol->binding;
    symbol->binding = b;
    if (block->symbols.size() == block->symbols.capacity())
        block->symbols.reserve(block->symbols.empty() ? 25 : block->symbols.size() * 2);
    block->symbols.push_back(symbol);
}

int symtab_define_global(Symbol *symbol, void *value, int16_t kind)
{
    VELK_ASSERT(global_block);
    if (symbol->binding)
        return 0;
    if (symtab_debug)
        printf("symtab: Globally defining '%s' to %lx\n", symtab_name(symbol),
               (unsigned long)(uintptr_t)value);
    symtab_bind(global_block, symbol, value, kind, 0);
    return 1;
}

int symtab_define_local(Symbol *symbol, void *value, int16_t kind)
{
    VELK_ASSERT(current_block);
    if (current_block == global_block)
        return symtab_define_global(symbol, value, kind);
    if (symbol->binding && symbol->binding->level == current_level)
        return 0;
    if (symtab_debug)
        printf("symtab: Locally defining '%s' to %lx\n", symtab_name(symbol),
               (unsigned long)(uintptr_t)value);
    symtab_bind(current_block, symbol, value, kind, current_level);
    return 1;
}

void symtab_set_owned_release(void (*release)(void *value))
{
    owned_release = release ? release : alloc_free;
}

static Block *symtab_take_block()
{
    Block *b = free_blocks;
    if (!b)
        return new Block;
    free_blocks = b->enclosing;
    return b;
}

static void symtab_give_block(Block *b)
{
    if (b->symbols.capacity() > KEPT_BLOCK_CAPACITY) {
        delete b;
        return;
    }
    b->symbols.clear();
    b->enclosing = free_blocks;
    free_blocks = b;
}

void symtab_begin_block()
{
    Block *b = symtab_take_block();
    b->enclosing = current_block;
    current_block = b;
    current_level++;
    if (symtab_debug)
        printf("symtab: Begin block: level now %lx\n", (unsigned long)(uintptr_t)b);
}

static void symtab_free_binding(Symbol *symbol)
{
    Binding *b = symbol->binding;
    if (symtab_debug > 1)
        printf("freeing binding for symbol %s\n", symtab_name(symbol));
    symbol->binding = b->shadowed;
    if (b->kind == BIND_OWNED) {
        if (symtab_debug > 1)
            printf("(freeing value)\n");
        owned_release(b->value);
    } else if (symtab_debug > 1) {
        printf("(not freeing type)\n");
    }
    b->value = nullptr;
    b->shadowed = free_bindings;
    free_bindings = b;
}

// Drops the current block (the global one too) with all its bindings.
static void symtab_pop_block()
{
    Block *b = current_block;
    for (Symbol *s : b->symbols)
        symtab_free_binding(s);
    current_block = b->enclosing;
    current_level--;
    if (symtab_debug)
        printf("freeing block %lx, back to block %lx\n", (unsigned long)(uintptr_t)b,
               (unsigned long)(uintptr_t)current_block);
    if (b == global_block)
        global_block = nullptr;
    symtab_give_block(b);
}

void symtab_end_block()
{
    if (!current_block || current_block == global_block)
        fatal_error("symtab:  too many end blocks\n");
    symtab_pop_block();
    if (symtab_debug)
        printf("symtab: End block: level now %lx\n", (unsigned long)(uintptr_t)current_block);
}

void symtab_end_to_global()
{
    while (current_block && current_block != global_block)
        symtab_end_block();
}

int32_t symtab_level()
{
    return current_level;
}

static Symbol *symtab_iter(void **value)
{
    if (!iter_block || iter_pos >= iter_block->symbols.size()) {
        if (value)
            *value = nullptr;
        return nullptr;
    }
    Symbol *s = iter_block->symbols[iter_pos++];
    if (value)
        *value = symtab_value(s);
    return s;
}

Symbol *symtab_first(void **value)
{
    iter_pos = 0;
    iter_block = current_block;
    return symtab_iter(value);
}

Symbol *symtab_global_first(void **value)
{
    iter_pos = 0;
    iter_block = global_block;
    return symtab_iter(value);
}

Symbol *symtab_next(void **value)
{
    return symtab_iter(value);
}

void symtab_init()
{
    if (symtab_debug)
        printf("symtab: symtab initializing\n");
    if (!table)
        symtab_new_table(0);
    while (current_block)
        symtab_pop_block();
    global_block = symtab_take_block();
    global_block->enclosing = nullptr;
    current_block = global_block;
    current_level = 0;
    symtab_set_label_prefix("temp");
    bindings_stale = false;
    if (symtab_debug)
        printf("symtab: global level is %lx\n", (unsigned long)(uintptr_t)global_block);
}

void symtab_mark_bindings_stale()
{
    bindings_stale = true;
}

bool symtab_bindings_disposable()
{
    if (bindings_stale)
        return current_block == global_block;
    return current_block == global_block && global_block && global_block->symbols.empty();
}

static void symtab_free_chunks(char *chunk)
{
    while (chunk) {
        char *before;
        memcpy(&before, chunk, sizeof before);
        alloc_free(chunk);
        chunk = before;
    }
}

void symtab_rebuild_begin()
{
    VELK_ASSERT(!rebuilding && symtab_bindings_disposable());
    // A rebuild is no build: it leaves no trace. Every binding goes, and
    // with them every batch of the pool.
    debug_before_rebuild = symtab_debug;
    symtab_debug = 0;
    std::string prefix = label_prefix;
    symtab_init();
    label_prefix = prefix;
    for (Binding *batch : binding_batches)
        alloc_free(batch);
    std::vector<Binding *>().swap(binding_batches);
    free_bindings = nullptr;
    old_table = table;
    old_chunks = arena_chunks;
    arena_chunks = arena_pos = arena_end = nullptr;
    arena_bytes = 0;
    symbol_count = 0;
    collision_count = 0;
    symtab_new_table(0);
    rebuilding = true;
}

Symbol *symtab_rebuild_symbol(Symbol *old)
{
    VELK_ASSERT(rebuilding);
    if (old->binding)
        return (Symbol *)old->binding;
    Symbol *s = symbol_create(old->name);
    if (s != old)  // one already carried stays as it is
        old->binding = (Binding *)s;
    return s;
}

void symtab_rebuild_end()
{
    VELK_ASSERT(rebuilding);
    alloc_free(old_table);
    old_table = nullptr;
    symtab_free_chunks(old_chunks);
    old_chunks = nullptr;
    rebuilding = false;
    symtab_debug = debug_before_rebuild;
    rebuilds_ended++;
    symtab_forget_labels_made();
}

int32_t symtab_rebuilds()
{
    return rebuilds_ended;
}

int64_t symtab_bytes()
{
    int64_t bytes = (int64_t)table_size * (int64_t)sizeof(Symbol *);
    bytes += (int64_t)binding_batches.size() * 100 * (int64_t)sizeof(Binding);
    return bytes + arena_bytes;
}

static Symbol *symtab_make_label();

Symbol *symtab_new_label()
{
    label_counter++;
    if (labels_made_rebuilds != rebuilds_ended) {
        symtab_forget_labels_made();
        labels_made_rebuilds = rebuilds_ended;
    }
    size_t at = (size_t)label_counter - 1;
    if (label_counter > 0 && at < labels_made.size() && !symtab_debug)  // traces show the look-up
        return labels_made[at];
    Symbol *label = symtab_make_label();
    if (label_counter > 0 && at == labels_made.size())
        labels_made.push_back(label);
    return label;
}

static Symbol *symtab_make_label()
{
    // Formatted by hand: a build makes a label for every loop, test and
    // call, and a formatted print costs more than the lookup.
    char name[48];
    name[0] = '.';
    memcpy(name + 1, label_prefix.data(), label_prefix.size());
    char digits[12];
    int n = 0;
    for (uint32_t v = (uint32_t)label_counter; n == 0 || v != 0; v /= 10)
        digits[n++] = (char)('0' + v % 10);
    char *out = name + 1 + label_prefix.size();
    while (n)
        *out++ = digits[--n];
    *out = '\0';
    return symbol_create(name);
}

void symtab_set_label_prefix(const char *prefix)
{
    size_t length = strnlen(prefix, 19);
    if (label_prefix.compare(0, std::string::npos, prefix, length) != 0)
        symtab_forget_labels_made();
    label_prefix.assign(prefix, length);
}

void symtab_reset_label_counter()
{
    label_counter = 0;
}

SymtabCounts symtab_counts()
{
    return {table_size, symbol_count, collision_count, symbols_limit, collisions_limit};
}

void symtab_limit_size(int32_t slots)
{
    max_slots = slots;
}
