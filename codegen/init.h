// Initialisers.
//
// A variable's storage is what the code of its declaration leaves on the
// stack: a local's on its procedure's stack, a global's on the global
// initialisation stack inside _init_globals, where every push lands on the
// addresses the storage pass allocated. Arrays are built as their elements
// (last first), the count word, and then a word holding the array's
// address, which is the variable's value.
#pragma once
#include <cstdint>

struct Type;

// Largest number of values an initialiser list stores.
constexpr int32_t INIT_MAX_VALUES = 1000;

void init_push_default(Type *type);
// For persistent globals: reserve the space without writing it.
void init_reserve(Type *type);
void init_begin_list(Type *type);
void init_add_int(int32_t value);
void init_add_long(int32_t value);
void init_add_float(double value);
void init_finish(bool with_values);
