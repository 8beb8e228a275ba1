#include "codegen/expr.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "codegen/control.h"
#include "codegen/spew.h"
#include "frontend/tokens.h"
#include "semantic/define.h"
#include "semantic/type.h"
#include "support/diag.h"

int32_t expr_read_global_rewrite = 1;
int32_t expr_read_local_rewrite = 1;

namespace {

// Offset of the last sprel emitted, for the read-local rewrite.
int32_t last_sprel_offset = 0;

bool is_undefined(Type *t) { return type_id(t) == TYPE_UNDEFINED; }
bool is_pointer(Type *t) { return type_id(t) == TYPE_POINTER; }
bool points_to(Type *t, int16_t id) {
    return is_pointer(t) && type_id(type_pointer_target(t)) == id;
}

// The type class whose operator table serves values of type t.
int32_t operator_class(Type *t) {
    switch (type_id(t)) {
    case TYPE_INT:
    case TYPE_UNDEFINED: return TYPE_INT;
    case TYPE_LONG: return TYPE_LONG;
    case TYPE_FLOAT: return TYPE_FLOAT;
    default: return 0;
    }
}

void emit_push_word(int32_t value) {
    spew_op(Op::push2);
    spew_word(value);
}

// The rewrites apply only to code that is really emitted.
bool try_read_global(int32_t size) {
    if (!expr_read_global_rewrite || spew_last_op() != op_num(Op::push2))
        return false;
    if (spew_address() != spew_last_op_address() + 3)
        fatal_error("Problem with read global optimization");
    Op op = size == 1 ? Op::peeki1 : size == 2 ? Op::peeki2 : Op::peeki4;
    spew_patch_byte(spew_last_op_address(), op_byte(op));
    spew_clear_last_op();
    return true;
}

bool try_read_local(int32_t size) {
    if (!expr_read_local_rewrite || spew_last_op() != op_num(Op::sprel) ||
        last_sprel_offset >= 256)
        return false;
    if (spew_address() != spew_last_op_address() + 3)
        fatal_error("Problem with read local optimization");
    // No one-byte stack-relative read: a char read stays sprel + peek1.
    if (size == 1)
        return false;
    int32_t at = spew_last_op_address();
    spew_patch_byte(at, op_byte(size == 2 ? Op::speek2 : Op::speek4));
    spew_patch_byte(at + 1, last_sprel_offset & 0xFF);
    spew_set_address(spew_address() - 1);
    spew_clear_last_op();
    return true;
}

bool try_poke_pop(int32_t size) {
    int32_t last = spew_last_op();
    Op popping;
    if (size == 2 && last == op_num(Op::poke2nopop))
        popping = Op::poke2;
    else if (size == 2 && last == op_num(Op::poke1nopop))
        popping = Op::poke1;  // a char store leaves an int value
    else if (size == 4 && last == op_num(Op::poke4nopop))
        popping = Op::poke4;
    else
        return false;
    if (spew_address() != spew_last_op_address() + 1)
        fatal_error(size == 2 ? "problem with poke_nopop optimization 2"
                              : "problem with poke_nopop optimization 4");
    spew_patch_byte(spew_last_op_address(), op_byte(popping));
    spew_set_last_op(popping);
    return true;
}

}  // namespace

void expr_error(const char *format, ...) {
    if (define_pass() != 1)
        return;
    char small[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    if (n >= (int)sizeof small) {
        text.resize((size_t)n + 1);
        va_start(args, format);
        vsnprintf(text.data(), text.size(), format, args);
        va_end(args);
        text.resize((size_t)n);
    } else {
        text = small;
    }
    compile_error_report("%s", text.c_str());
}

// --- Constants and addresses ---

void expr_push_int(int32_t value) {
    emit_push_word(value);
    define_push(type_int());
}

void expr_push_long(int32_t value) {
    spew_op(Op::push4);
    spew_long(value);
    define_push(type_long());
}

void expr_push_float(double value) {
    spew_op(Op::push4);
    spew_float(value);
    define_push(type_float());
}

void expr_string(const char *text) {
    // The token keeps its quotes.
    size_t length = strlen(text);
    const char *chars = text;
    if (length >= 2 && text[0] == '"' && text[length - 1] == '"') {
        chars = text + 1;
        length -= 2;
    }
    Symbol *skip = define_new_label();
    Symbol *data = define_new_label();
    control_jump(skip);
    control_define_label(data);
    spew_word((int32_t)length + 1);
    for (size_t i = 0; i < length; i++)
        spew_byte((unsigned char)chars[i]);
    spew_byte(0);
    control_define_label(skip);
    spew_op(Op::push2);
    control_reference_word(data);
    define_push(type_make_pointer(type_make_array(type_char(), (int32_t)length + 1)));
}

void expr_sprel(int32_t offset) {
    last_sprel_offset = offset;
    spew_op(Op::sprel);
    spew_word(offset);
}

// --- Loads and stores ---

bool spew_peek_op(int32_t size) {
    if (size != 1 && size != 2 && size != 4) {
        expr_error("Illegal size to spew_peek_op");
        return false;
    }
    if (spew_enabled() && (try_read_global(size) || try_read_local(size)))
        return true;
    spew_op(size == 1 ? Op::peek1 : size == 2 ? Op::peek2 : Op::peek4);
    return true;
}

bool spew_push_op(int32_t size) {
    if (size != 2 && size != 4) {
        expr_error("Illegal size to spew_push_op");
        return false;
    }
    spew_op(size == 2 ? Op::push2 : Op::push4);
    return true;
}

bool spew_poke_op(int32_t size, bool pop) {
    switch (size) {
    case 1: spew_op(pop ? Op::poke1 : Op::poke1nopop); return true;
    case 2: spew_op(pop ? Op::poke2 : Op::poke2nopop); return true;
    case 4: spew_op(pop ? Op::poke4 : Op::poke4nopop); return true;
    default: expr_error("Illegal size to spew_poke_op"); return false;
    }
}

bool spew_aref_op(int32_t size) {
    switch (size) {
    case 1: spew_op(Op::aref1); return true;
    case 2: spew_op(Op::aref2); return true;
    case 4: spew_op(Op::aref4); return true;
    default: expr_error("Illegal size %ld to spew_aref_op", (long)size); return false;
    }
}

void expr_dereference() {
    Type *p = define_pop();
    if (points_to(p, TYPE_FUNCTION)) {
        expr_error("Attempt to use type <function> in expression\n");
        define_push(type_undefined());
    } else if (is_pointer(p)) {
        Type *target = type_pointer_target(p);
        if (!spew_peek_op(type_size(target)))
            define_push(type_undefined());
        else
            define_push(type_id(target) == TYPE_CHAR ? type_int() : target);
    } else {
        if (!is_undefined(p))
            expr_error("Attempt to dereference a non-pointer type %s\n", type_name(p));
        define_push(type_undefined());
    }
}

void expr_assign(bool pop) {
    Type *value = define_pop();
    Type *target = define_pop();
    int32_t store_size = 2;
    if (!is_pointer(target) || points_to(target, TYPE_FUNCTION)) {
        if (!is_undefined(target))
            expr_error("Cannot assign type %s\n", type_name(target));
    } else {
        Type *t = type_pointer_target(target);
        // A char target takes an int value but stores only its low byte.
        if (type_id(t) == TYPE_CHAR) {
            t = type_int();
            store_size = 1;
        } else {
            store_size = type_size(t);
        }
        if (!type_compatible(value, t))
            expr_error("Types not compatible in assignment: %s = %s\n", type_name(t),
                       type_name(value));
    }
    spew_poke_op(store_size, pop);
    if (!pop)
        define_push(value);
}

void expr_discard_bytes(int32_t size) {
    switch (size) {
    case 0: return;
    case 2:
    case 4:
        if (spew_enabled() && try_poke_pop(size))
            return;
        spew_op(size == 2 ? Op::pop2 : Op::pop4);
        return;
    default:
        spew_op(Op::addsp);
        spew_word(size);
    }
}

void expr_pop() { expr_discard_bytes(type_size(define_pop())); }

void spew_speek(int32_t k) {
    int32_t offset = define_offset(k);
    if (offset < 0)
        assert_failed("spew", 1314);
    if (offset > 255)
        assert_failed("spew", 1315);
    Type *item = define_peek(k);
    switch (type_size(item)) {
    case 2:
        spew_op(Op::speek2);
        spew_byte(offset);
        define_push(item);
        return;
    case 4:
        spew_op(Op::speek4);
        spew_byte(offset);
        define_push(item);
        return;
    default:
        expr_error("Illegal type size in spew_speek");
        define_push(type_undefined());
    }
}

// --- Operators ---

void expr_binary(char op) {
    Type *right = define_pop();
    Type *left = define_pop();
    if (!type_compatible(left, right))
        expr_error("Different type arguments given to %c:  %s %c %s\n", op, type_name(left), op,
                   type_name(right));
    int32_t number = spew_binary_operator(operator_class(right), op);
    if (number == opcode_no_operator()) {
        expr_error("Illegal type given to %c: %s %c %s\n", op, type_name(left), op,
                   type_name(right));
        number = op_num(Op::add2);
    }
    spew_op_number(number);
    define_push(op == '<' || op == '>' || op == '=' ? type_int() : right);
}

void expr_unary(char op) {
    Type *t = define_pop();
    int32_t number = spew_unary_operator(operator_class(t), op);
    if (number == opcode_no_operator()) {
        expr_error("Illegal type given to %c:  %c %s\n", op, op, type_name(t));
        number = op_num(Op::neg2);
    }
    spew_op_number(number);
    define_push(t);
}

void expr_index() {
    Type *index = define_pop();
    Type *array = define_pop();
    Type *element = type_undefined();
    bool ok = true;
    if (!points_to(array, TYPE_ARRAY)) {
        if (!is_undefined(array))
            expr_error("Attempt to use type %s as an array\n", type_name(array));
        ok = false;
    }
    if (type_id(index) != TYPE_INT) {
        if (!is_undefined(index))
            expr_error("Array index must be an integer (type %s attempted)\n", type_name(index));
        ok = false;
    }
    if (ok)
        element = type_array_element(type_pointer_target(array));
    if (!spew_aref_op(type_size(element)))
        element = type_undefined();
    define_push(type_make_pointer(element));
}

void expr_increment_constant() {
    Type *t = define_peek(0);
    switch (type_id(t)) {
    case TYPE_INT:
    case TYPE_UNDEFINED: expr_push_int(1); break;
    case TYPE_LONG: expr_push_long(1); break;
    case TYPE_FLOAT: expr_push_float(1.0); break;
    default:
        expr_error("Attempt to increment or decrement type %s\n", type_name(t));
        // Keeps the operator that follows balanced on the type stack.
        define_push(type_undefined());
    }
}

void expr_bit_op(bool set) {
    const char *name = set ? "bit_set" : "bit_clear";
    Type *mask = define_pop();
    Type *address = define_pop();
    if (type_id(address) != TYPE_INT && !is_undefined(address))
        expr_error("First argument to %s must be integer (%s given)", name, type_name(address));
    if (type_id(mask) != TYPE_INT && !is_undefined(mask))
        expr_error("Second argument to %s must be integer (%s given)", name, type_name(mask));
    spew_op(set ? Op::bitset : Op::bitclear);
}

void expr_convert(Type *from, Type *to) {
    int16_t f = type_id(from), t = type_id(to);
    if (f == TYPE_INT && t == TYPE_FLOAT)
        spew_op(Op::int2fl);
    else if (f == TYPE_FLOAT && t == TYPE_INT)
        spew_op(Op::fl2int);
    else if (f == TYPE_LONG && t == TYPE_FLOAT)
        spew_op(Op::lng2fl);
    else if (f == TYPE_FLOAT && t == TYPE_LONG)
        spew_op(Op::fl2lng);
    else if (f == TYPE_LONG && t == TYPE_INT)
        spew_op(Op::pop2);  // the high word is on top
    else if (f == TYPE_INT && t == TYPE_LONG)
        emit_push_word(0);  // a zero high word
}

void expr_modulo() {
    if (type_id(define_peek(1)) == TYPE_FLOAT)
        expr_error("The operator %% is not an floating point operator\n");
    spew_speek(1);
    spew_speek(1);
    expr_binary('/');
    expr_binary('*');
    expr_binary('-');
}

void expr_shift_right() {
    expr_unary('-');
    expr_binary('l');
}

void expr_not_equal() {
    expr_binary('=');
    expr_unary('!');
}

void expr_less_equal() {
    expr_binary('>');
    expr_unary('!');
}

void expr_greater_equal() {
    expr_binary('<');
    expr_unary('!');
}

void expr_operator_token(int32_t token) {
    switch (token) {
    case TOK_ADD_ASSIGN: expr_binary('+'); break;
    case TOK_SUB_ASSIGN: expr_binary('-'); break;
    case TOK_MUL_ASSIGN: expr_binary('*'); break;
    case TOK_DIV_ASSIGN: expr_binary('/'); break;
    case TOK_AND_ASSIGN: expr_binary('&'); break;
    case TOK_OR_ASSIGN: expr_binary('|'); break;
    case TOK_XOR_ASSIGN: expr_binary('^'); break;
    case TOK_SHL_ASSIGN: expr_binary('l'); break;
    case TOK_SHR_ASSIGN: expr_shift_right(); break;
    default: fatal_error("Illegal assignment operator %ld", (long)token);
    }
}

void expr_logical_end() { expr_unary('='); }

void expr_compound_load() {
    spew_speek(0);
    expr_dereference();
}

void expr_pre_increment(bool increment) {
    expr_compound_load();
    expr_increment_constant();
    expr_binary(increment ? '+' : '-');
    expr_assign(false);
}

void expr_post_increment(bool increment) {
    expr_pre_increment(increment);
    expr_increment_constant();
    expr_binary(increment ? '-' : '+');
}
