#include "semantic/define.h"
#include "semantic/suggest.h"

#include <cstdio>
#include <vector>

#include "semantic/symtab.h"
#include "semantic/type.h"
#include "support/alloc.h"
#include "support/diag.h"

int32_t define_debug = 0;
int32_t wizard = 0;

namespace {

// The type stack holds this many entries (the bottom one included) before a
// push is refused as too complex; the arrays themselves grow, so the model
// stays consistent while the error fails the build.
constexpr int32_t MAXSTACK = 5000;

struct Entry {
    Type *type;
    int32_t size;  // stack size including this entry
};

struct Define {
    std::vector<Entry> stack;    // entry 0: the permanent bottom entry
    int32_t size = 0;            // current stack size
    int32_t procedure_entry = 0; // size at the current procedure's entry
    int32_t procedure_most = 0;  // greatest size reached since
    int32_t pass = 0;
    int32_t global_top = 2;      // lowest address allocated so far
    bool too_complex_reported = false;
};
Define D;

// Location records given back by the symbol table, for the next bindings:
// every block binds its marker and locals anew. Each is a plain record of
// alloc_checked, so one that stays here may still be given to alloc_free.
constexpr int32_t KEPT_LOCATIONS = 1024;
union FreeLocation {
    Location location;
    FreeLocation *next;
};
FreeLocation *free_locations = nullptr;
int32_t free_location_count = 0;

void release_location(void *value) {
    if (free_location_count >= KEPT_LOCATIONS) {
        alloc_free(value);
        return;
    }
    auto *loc = (FreeLocation *)value;
    loc->next = free_locations;
    free_locations = loc;
    free_location_count++;
}

Location *new_location(Type *type, int16_t location_type, int32_t address) {
    Location *loc;
    if (free_locations) {
        loc = &free_locations->location;
        free_locations = free_locations->next;
        free_location_count--;
    } else {
        loc = (Location *)alloc_checked(sizeof(FreeLocation));
    }
    loc->type = type;
    loc->location_type = location_type;
    loc->address = address;
    return loc;
}

// Entries above the nearest block marker: the parameters, deepest first.
int32_t count_above_marker() {
    int32_t n = 0;
    while (n < define_depth() && type_id(define_peek(n)) != TYPE_BLOCK)
        n++;
    return n;
}

}  // namespace

Location *define_location(const Symbol *name) { return (Location *)symtab_value(name); }

// --- Type stack ---

void define_reset() {
    symtab_set_owned_release(release_location);
    D.stack.clear();
    D.stack.reserve(MAXSTACK);
    D.stack.push_back({type_block(), 0});
    D.size = 0;
    D.procedure_entry = D.procedure_most = 0;
    D.global_top = 2;
}

void define_set_global_top(int32_t address) { D.global_top = address; }
int32_t define_global_top() { return D.global_top; }

namespace {
[[gnu::noinline]] void report_too_complex() {
    D.too_complex_reported = true;
    compile_error_report("Expression or function too complex.  (increase MAXSTACK)");
}

[[gnu::noinline]] void push_grown(Entry entry) { D.stack.push_back(entry); }
}  // namespace

void define_push(Type *type) {
    if ((int32_t)D.stack.size() >= MAXSTACK - 1 && !D.too_complex_reported)
        report_too_complex();
    D.size += type_size(type);
    if (D.size > D.procedure_most)
        D.procedure_most = D.size;
    if (D.stack.size() == D.stack.capacity()) [[unlikely]]
        push_grown({type, D.size});
    else
        D.stack.push_back({type, D.size});
    if (define_debug) [[unlikely]]
        printf("define push <%s> to %ld\n", type_name(type), (long)D.size);
}

Type *define_pop() {
    if (D.stack.size() <= 1) [[unlikely]]
        fatal_error("Negative stack item %ld in define_pop", (long)D.stack.size() - 1);
    Type *type = D.stack.back().type;
    D.stack.pop_back();
    D.size = D.stack.back().size;
    if (D.size < 0) [[unlikely]]
        fatal_error("Negative stack size %ld in define_pop", (long)D.size);
    if (define_debug) [[unlikely]]
        printf("define pop to %ld\n", (long)D.size);
    return type;
}

Type *define_peek(int32_t k) {
    VELK_ASSERT(k >= 0 && k < define_depth());
    return D.stack[D.stack.size() - 1 - k].type;
}

int32_t define_offset(int32_t k) {
    VELK_ASSERT(k >= 0 && k < (int32_t)D.stack.size());
    return D.size - D.stack[D.stack.size() - 1 - k].size;
}

int32_t define_depth() { return (int32_t)D.stack.size() - 1; }
int32_t define_size() { return D.size; }

int32_t define_procedure_start() {
    D.procedure_entry = D.procedure_most = D.size;
    return D.size;
}

int32_t define_procedure_extent() { return D.procedure_most - D.procedure_entry; }

// --- Passes ---

void define_start_pass() {
    symtab_reset_label_counter();
    D.too_complex_reported = false;
    if (define_debug)
        printf("vvvvvvvvvvvv define_start_pass vvvvvvvvvvv\n");
}

int32_t define_pass() { return D.pass; }
void define_set_pass(int32_t pass) { D.pass = pass; }

// --- Definitions ---

Type *define_procedure_type(Type *return_type, Symbol *name) {
    if (D.pass != 0) {
        Location *loc = define_location(name);
        return loc ? loc->type : nullptr;
    }
    int32_t count = count_above_marker();
    Type *made = type_make_function(return_type, CALL_PCODE, count);
    for (int32_t i = 0; i < count; i++)
        type_function_set_arg_type(made, i, define_peek(count - 1 - i));
    Type *ftype = type_intern(made);
    Location *loc = new_location(ftype, LOC_GLOBAL, 0);
    if (!symtab_define_global(name, loc, BIND_OWNED)) {
        compile_error_report("%s already defined", symtab_name(name));
        release_location(loc);
        return nullptr;
    }
    return ftype;
}

void define_global(Symbol *name) {
    Type *type = define_pop();
    if (D.pass == 1) {
        while (define_depth() > 0)
            define_pop();
        return;
    }
    if (define_debug)
        printf("global %s, ", type_name(type));
    D.global_top -= type_size(type);
    while (define_depth() > 0) {
        Type *also = define_pop();
        D.global_top -= type_size(also);
        if (define_debug)
            printf(", also %s ", type_name(also));
    }
    if (define_debug)
        printf(" to %04lX\n", (long)D.global_top);
    Location *loc = new_location(type, LOC_GLOBAL, D.global_top);
    if (!symtab_define_local(name, loc, BIND_OWNED)) {
        compile_error_report("%s already defined", symtab_name(name));
        release_location(loc);
    }
}

void define_local(Symbol *name) {
    Location *loc = new_location(define_peek(0), LOC_STACK, D.size);
    if (!symtab_define_local(name, loc, BIND_OWNED)) {
        release_location(loc);
        if (D.pass == 0)
            compile_error_report("Attempt to redefine local symbol %s", symtab_name(name));
    }
}

void define_routine(Symbol *name) {
    if (D.pass != 0)
        return;
    Type *made = type_make_function(type_int(), CALL_BINARY, 1);
    type_function_set_arg_type(made, 0, type_int());
    Location *loc = new_location(type_intern(made), LOC_GLOBAL, 0);
    if (!symtab_define_global(name, loc, BIND_OWNED)) {
        compile_error_report("%s already defined", symtab_name(name));
        release_location(loc);
    }
}

void define_binary_variable(Symbol *name) {
    if (D.pass != 0)
        return;
    Location *loc = new_location(type_int(), LOC_GLOBAL, 0);
    if (!symtab_define_global(name, loc, BIND_OWNED)) {
        compile_error_report("%s already defined", symtab_name(name));
        release_location(loc);
    }
}

Symbol *define_new_label() {
    Symbol *label = symtab_new_label();
    if (D.pass == 0) {
        // A label name of an earlier typed statement keeps its record.
        Location *loc = new_location(type_label(), LOC_GLOBAL, 0);
        if (!symtab_define_global(label, loc, BIND_OWNED))
            release_location(loc);
    }
    return label;
}

void define_set_symbol_addr(Symbol *name, int32_t address) {
    if (define_debug) {
        printf("%s: ", "define");
        printf("Defining label %s to location %ld\n", symtab_name(name), (long)address);
    }
    Location *loc = define_location(name);
    if (!loc)
        fatal_error("Tried to assign location to undeclared symbol %s", symtab_name(name));
    switch (loc->location_type) {
    case LOC_GLOBAL: loc->address = address; break;
    case LOC_ZERO_PAGE:
        if (address > 0xFF)
            fatal_error("Symbol %s (%04lX) isn't really in the zero page!", symtab_name(name),
                        (long)address);
        loc->address = address;
        break;
    case LOC_STACK:
        fatal_error("Tried to assign location of a stack variable %s", symtab_name(name));
    default: fatal_error("Illegal location_type in define_set_symbol_addr");
    }
}

// --- Names in expressions and conversions ---

void define_cast(Type *type) {
    Type *from = define_pop();
    // A value of another size cannot be taken as an address: the build fails.
    if (type_size(from) != type_size(type))
        compile_error_report("Attempt to cast type %s to type %s\n", type_name(from),
                             type_name(type));
    define_push(type);
}
