#include "codegen/init.h"

#include <vector>

#include "codegen/expr.h"
#include "codegen/spew.h"
#include "semantic/define.h"
#include "semantic/type.h"

namespace {

// Arrays must fit the board's 64 KB address space.
constexpr int64_t ARRAY_BYTES_MAX = 0xFFFF;

struct Value {
    int32_t i = 0;
    double d = 0;
};

// The initialiser list being compiled (one at a time).
struct List {
    Type *array = nullptr;    // the array type (declared count, -1 when none)
    Type *element = nullptr;
    std::vector<Value> values;  // at most INIT_MAX_VALUES stored
    int32_t count = 0;          // values given so far
};
List L;

bool is_pointer(Type *t) { return type_id(t) == TYPE_POINTER; }
bool is_array_reference(Type *t) {
    return is_pointer(t) && type_id(type_pointer_target(t)) == TYPE_ARRAY;
}

// Takes one value; false when the list is already full.
bool room_for_value() {
    if (L.count < INIT_MAX_VALUES)
        return true;
    if (L.count == INIT_MAX_VALUES)
        expr_error("Array initialization too long");
    L.count++;
    return false;
}

void store(Value v, bool accepted, Type *given) {
    if (!accepted) {
        expr_error("Incompatible type in array initialization (expected %s, given %s)",
                   type_name(L.element), type_name(given));
        v = Value{};
    }
    L.values.push_back(v);
    L.count++;
}

Value value_at(int32_t i) { return i < (int32_t)L.values.size() ? L.values[i] : Value{}; }

void push_word(int32_t value) {
    spew_op(Op::push2);
    spew_word(value);
}

void emit_elements(int32_t n) {
    switch (type_id(L.element)) {
    case TYPE_CHAR:
        for (int32_t i = n - 1; i >= 1; i -= 2)
            push_word(((value_at(i - 1).i & 0xFF) << 8) | (value_at(i).i & 0xFF));
        break;
    case TYPE_INT:
    case TYPE_POINTER:
    case TYPE_UNDEFINED:  // after "non-array" was reported: keeps the sizes right
        for (int32_t i = n - 1; i >= 0; i--)
            push_word(value_at(i).i);
        break;
    case TYPE_LONG:
        for (int32_t i = n - 1; i >= 0; i--) {
            spew_op(Op::push4);
            spew_long(value_at(i).i);
        }
        break;
    case TYPE_FLOAT:
        for (int32_t i = n - 1; i >= 0; i--) {
            spew_op(Op::push4);
            spew_float(value_at(i).d);
        }
        break;
    default: expr_error("Don't know how to make %s", type_name(L.element));
    }
}

}  // namespace

void init_push_default(Type *type) {
    if (is_array_reference(type)) {
        init_begin_list(type);
        init_finish(true);
        return;
    }
    int32_t size = type_size(type);
    if (size != 0 && spew_push_op(size))
        spew_garbage(type);
    define_push(type);
}

void init_reserve(Type *type) {
    if (is_array_reference(type)) {
        init_begin_list(type);
        init_finish(false);
        return;
    }
    if (int32_t size = type_size(type)) {
        spew_op(Op::addsp);
        spew_word(-size);
    }
    define_push(type);
}

void init_begin_list(Type *type) {
    if (is_array_reference(type)) {
        L.array = type_pointer_target(type);
        L.element = type_array_element(L.array);
    } else {
        expr_error("Attempt to initialize non-array with multiple elements");
        L.element = type_undefined();
        L.array = type_make_array(L.element, -1);
    }
    L.values.clear();
    L.count = 0;
}

void init_add_int(int32_t value) {
    if (!room_for_value())
        return;
    int16_t id = type_id(L.element);
    bool ok = id == TYPE_CHAR || id == TYPE_INT || id == TYPE_UNDEFINED ||
              (id == TYPE_POINTER && value == 0);
    store(Value{value, (double)value}, ok, type_int());
}

void init_add_long(int32_t value) {
    if (!room_for_value())
        return;
    int16_t id = type_id(L.element);
    bool ok = id == TYPE_CHAR || id == TYPE_INT || id == TYPE_LONG || id == TYPE_UNDEFINED ||
              (id == TYPE_POINTER && value == 0);
    store(Value{value, (double)value}, ok, type_long());
}

void init_add_float(double value) {
    if (!room_for_value())
        return;
    bool ok = type_compatible(L.element, type_float());
    store(Value{(int32_t)0, value}, ok, type_float());
}

void init_finish(bool with_values) {
    int32_t n = type_array_count(L.array);
    if (n == -1)
        n = L.count;
    if (L.count > n)
        expr_error("Specified array size too small to hold all initializers\n");
    if (type_id(L.element) == TYPE_CHAR && n % 2 == 1)
        n++;
    int64_t bytes = (int64_t)n * type_size(L.element) + 2;
    if (n < 0 || bytes > ARRAY_BYTES_MAX) {
        expr_error("Array of %ld elements is too large for the board", (long)n);
        n = 0;
    }
    Type *array = type_make_array(L.element, n);
    if (with_values) {
        emit_elements(n);
    } else {
        spew_op(Op::addsp);
        spew_word(-(n * type_size(L.element)));
    }
    push_word(n);
    define_push(array);
    expr_sprel(0);
    define_push(type_make_pointer(array));
}
