// Expression code.
//
// The parser's actions call these in source order. Each emits pcode and
// keeps the type stack in step with the board stack: operands' types are
// popped, the result's type pushed, so the stack size always equals the
// bytes the code has pushed. Type errors are reported in the code pass
// only, and code is emitted whether or not an error was found, with a
// substitute type or opcode, so the stack model stays consistent.
//
// Three peephole rewrites read the last-op record: push2 A + peekN becomes
// peekiN A, sprel k + peek2/4 becomes speek2/4 k, and an assignment whose
// value is discarded stores with the popping form.
#pragma once
#include <cstdint>

struct Type;

// Rewrite settings, on by default (the poke-pop rewrite is always on).
extern int32_t expr_read_global_rewrite;
extern int32_t expr_read_local_rewrite;

// A compile error in the code pass (silent in pass 0): the module and line
// prefix, the message and "\n", counted.
void expr_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// --- Constants and addresses ---
void expr_push_int(int32_t value);
void expr_push_long(int32_t value);
void expr_push_float(double value);
// text is the string constant's token text, quotes included.
void expr_string(const char *text);
void expr_sprel(int32_t offset);

// --- Loads and stores ---
void expr_dereference();
// Each returns false (after a counted compile error) for a size it has no
// instruction for; then nothing is emitted.
bool spew_peek_op(int32_t size);
bool spew_push_op(int32_t size);
bool spew_poke_op(int32_t size, bool pop);
bool spew_aref_op(int32_t size);
void expr_assign(bool pop);
// Discards the top value (the "spew pop"), with the poke-pop rewrite.
void expr_pop();
// Discards size bytes: pop2, pop4 or addsp.
void expr_discard_bytes(int32_t size);
void spew_speek(int32_t k);

// --- Operators ---
void expr_binary(char op);
void expr_unary(char op);
void expr_index();
void expr_increment_constant();
// bit_set (set) or bit_clear.
void expr_bit_op(bool set);
// The conversion code for a coercion from -> to (see define_coerce).
void expr_convert(Type *from, Type *to);

// C operators lowered to the pcode operators.
void expr_modulo();       // %
void expr_shift_right();  // >>
void expr_not_equal();    // !=
void expr_less_equal();   // <=
void expr_greater_equal();// >=
// The operator of a compound assignment or ++/-- (token number).
void expr_operator_token(int32_t token);
// After the right operand of && and ||.
void expr_logical_end();
// ++x / --x (after the lvalue), x++ / x-- (after the lvalue).
void expr_pre_increment(bool increment);
void expr_post_increment(bool increment);
// op= : after the lvalue, before the right operand.
void expr_compound_load();
