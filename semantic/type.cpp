#include "semantic/type.h"

#include <array>
#include <functional>
#include <unordered_set>
#include <vector>

#include "support/fatal.h"

// Accessor checks name this module, as the messages of the compiler do.
#define TYPE_ASSERT(cond)                                                       \
    do {                                                                        \
        if (!(cond))                                                            \
            assert_failed("type", __LINE__);                                    \
    } while (0)

struct Type {
    int16_t id;
    // array
    int32_t count = 0;
    Type *element = nullptr;
    // pointer
    Type *target = nullptr;
    // function
    int16_t convention = 0;
    Type *return_type = nullptr;
    int32_t arg_count = 0;
    std::vector<Type *> args;
    // declarator name
    Symbol *name = nullptr;
    // The interned pointer to this type, once made: the code generator asks
    // for one at almost every operand.
    Type *pointer_to = nullptr;
    // type_size, once asked: the type stack asks at every push.
    bool size_known = false;
    int32_t size = 0;

    explicit Type(int16_t type_id) : id(type_id) {}
};

// The basic and special types exist once each and are never interned.
static Type void_record(TYPE_VOID);
static Type char_record(TYPE_CHAR);
static Type int_record(TYPE_INT);
static Type long_record(TYPE_LONG);
static Type float_record(TYPE_FLOAT);
static Type label_record(TYPE_LABEL);
static Type block_record(TYPE_BLOCK);
static Type undefined_record(TYPE_UNDEFINED);

// Composite records in the order they were first made. Records live for the
// whole run, so the list is never destroyed, not even at exit (a leak check
// at exit must still see every record held).
static std::vector<Type *> &type_list = *new std::vector<Type *>;

// The two name buffers used in turn by type_name, and which one is next.
static std::array<std::string, 2> name_buffers;
static int name_turn;

Type *type_void() { return &void_record; }
Type *type_char() { return &char_record; }
Type *type_int() { return &int_record; }
Type *type_long() { return &long_record; }
Type *type_float() { return &float_record; }
Type *type_label() { return &label_record; }
Type *type_block() { return &block_record; }
Type *type_undefined() { return &undefined_record; }

int16_t type_id(const Type *t)
{
    TYPE_ASSERT(t);
    return t->id;
}

Type *type_array_element(const Type *t)
{
    TYPE_ASSERT(t && t->id == TYPE_ARRAY);
    return t->element;
}

int32_t type_array_count(const Type *t)
{
    TYPE_ASSERT(t && t->id == TYPE_ARRAY);
    return t->count;
}

Type *type_pointer_target(const Type *t)
{
    TYPE_ASSERT(t && t->id == TYPE_POINTER);
    return t->target;
}

int16_t type_function_convention(const Type *t)
{
    TYPE_ASSERT(t && t->id == TYPE_FUNCTION);
    return t->convention;
}

Type *type_function_return(const Type *t)
{
    TYPE_ASSERT(t && t->id == TYPE_FUNCTION);
    return t->return_type;
}

int32_t type_function_arg_count(const Type *t)
{
    TYPE_ASSERT(t && t->id == TYPE_FUNCTION);
    return t->arg_count;
}

Type *type_function_arg_type(const Type *t, int32_t i)
{
    TYPE_ASSERT(t && t->id == TYPE_FUNCTION);
    TYPE_ASSERT(i >= 0 && i < t->arg_count);
    TYPE_ASSERT(t->args[i] != nullptr);
    return t->args[i];
}

void type_function_set_arg_type(Type *t, int32_t i, Type *arg)
{
    TYPE_ASSERT(t && t->id == TYPE_FUNCTION);
    TYPE_ASSERT(i >= 0 && i < t->arg_count);
    t->args[i] = arg;
}

Symbol *type_declarator_symbol(const Type *t)
{
    TYPE_ASSERT(t && t->id == TYPE_DECLARATOR_NAME);
    return t->name;
}

// Equal fields; the parts are interned already, so pointers compare them.
static bool type_equal(const Type *a, const Type *b)
{
    if (a->id != b->id)
        return false;
    switch (a->id) {
    case TYPE_ARRAY:
        return a->count == b->count && a->element == b->element;
    case TYPE_POINTER:
        return a->target == b->target;
    case TYPE_DECLARATOR_NAME:
        return a->name == b->name;
    case TYPE_FUNCTION:
        return a->convention == b->convention && a->return_type == b->return_type &&
               a->arg_count == b->arg_count && a->args == b->args;
    default:
        return false;
    }
}

// Hash of exactly the fields type_equal compares.
struct TypeKeyHash {
    size_t operator()(const Type *t) const
    {
        size_t h = std::hash<int>()(t->id);
        auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
        switch (t->id) {
        case TYPE_ARRAY:
            mix(std::hash<int32_t>()(t->count));
            mix(std::hash<const void *>()(t->element));
            break;
        case TYPE_POINTER:
            mix(std::hash<const void *>()(t->target));
            break;
        case TYPE_DECLARATOR_NAME:
            mix(std::hash<const void *>()(t->name));
            break;
        case TYPE_FUNCTION:
            mix(std::hash<int>()(t->convention));
            mix(std::hash<const void *>()(t->return_type));
            for (const Type *arg : t->args)
                mix(std::hash<const void *>()(arg));
            break;
        }
        return h;
    }
};

struct TypeKeyEqual {
    bool operator()(const Type *a, const Type *b) const { return a == b || type_equal(a, b); }
};

// The records of type_list by their fields, so interning does not walk the
// list. Equal records never coexist, so the first equal one is the only one.
static auto &type_index = *new std::unordered_set<Type *, TypeKeyHash, TypeKeyEqual>;

static bool type_is_static(const Type *t)
{
    switch (t->id) {
    case TYPE_VOID:
    case TYPE_CHAR:
    case TYPE_INT:
    case TYPE_LONG:
    case TYPE_FLOAT:
    case TYPE_UNDEFINED:
        return true;
    default:
        return false;
    }
}

Type *type_intern(Type *t)
{
    TYPE_ASSERT(t);
    if (t->id == TYPE_LABEL || t->id == TYPE_BLOCK)
        fatal_error("Illegal type id %d to type_host_storage_size", t->id);
    if (type_is_static(t))  // already unique
        return t;
    auto found = type_index.find(t);
    if (found != type_index.end()) {
        Type *entry = *found;
        if (entry != t)
            delete t;
        return entry;
    }
    type_index.insert(t);
    type_list.push_back(t);
    return t;
}

// The interned record equal to key, made as a copy of it when new; the key
// itself is a temporary of the caller.
static Type *type_intern_key(const Type &key)
{
    auto found = type_index.find(const_cast<Type *>(&key));
    if (found != type_index.end())
        return *found;
    return type_intern(new Type(key));
}

Type *type_make_array(Type *element, int32_t count)
{
    Type key(TYPE_ARRAY);
    key.element = element;
    key.count = count;
    return type_intern_key(key);
}

Type *type_make_pointer(Type *target)
{
    if (target && target->pointer_to)
        return target->pointer_to;
    Type key(TYPE_POINTER);
    key.target = target;
    Type *made = type_intern_key(key);
    if (target)
        target->pointer_to = made;
    return made;
}

Type *type_make_declarator_name(Symbol *name)
{
    Type key(TYPE_DECLARATOR_NAME);
    key.name = name;
    return type_intern_key(key);
}

Type *type_make_function(Type *return_type, int16_t convention, int32_t arg_count)
{
    TYPE_ASSERT(arg_count >= 0);
    Type *t = new Type(TYPE_FUNCTION);
    t->return_type = return_type;
    t->convention = convention;
    t->arg_count = arg_count;
    t->args.assign((size_t)arg_count, nullptr);
    return t;
}

Type *type_resolve_declarator(Type *declarator, Type *base, Symbol **name)
{
    TYPE_ASSERT(declarator);
    switch (declarator->id) {
    case TYPE_DECLARATOR_NAME:
        if (name)
            *name = declarator->name;
        return base;
    case TYPE_ARRAY:
        return type_make_array(type_resolve_declarator(declarator->element, base, name),
                               declarator->count);
    case TYPE_POINTER:
        return type_make_pointer(type_resolve_declarator(declarator->target, base, name));
    default:
        fatal_error("Illegal abstract declarator id %d\n", declarator->id);
    }
}

static int32_t type_size_of(const Type *t)
{
    switch (t->id) {
    case TYPE_VOID:
    case TYPE_FUNCTION:
    case TYPE_BLOCK:
        return 0;
    case TYPE_CHAR:
        return 1;
    case TYPE_INT:
    case TYPE_POINTER:
    case TYPE_LABEL:
    case TYPE_UNDEFINED:
        return 2;
    case TYPE_LONG:
    case TYPE_FLOAT:
        return 4;
    case TYPE_ARRAY:
        // The board computes in 32 bits; wrap like it.
        return (int32_t)((uint32_t)t->count * (uint32_t)type_size(t->element) + 2u);
    default:
        fatal_error("type_size called with type %d\n", t->id);
    }
}

int32_t type_size(const Type *t)
{
    TYPE_ASSERT(t);
    if (!t->size_known) {
        // Records never change once made, so their size does not either.
        Type *record = const_cast<Type *>(t);
        record->size = type_size_of(t);
        record->size_known = true;
    }
    return t->size;
}

static int type_functions_compatible(const Type *a, const Type *b)
{
    if (a->arg_count != b->arg_count)
        return 0;
    for (int32_t i = a->arg_count - 1; i >= 0; i--)
        if (!type_compatible(a->args[i], b->args[i]))
            return 0;
    if (a->convention != b->convention)
        return 0;
    return type_compatible(a->return_type, b->return_type);
}

int type_compatible(const Type *a, const Type *b)
{
    TYPE_ASSERT(a && b);
    // An undeclared name must not cause a cascade of further errors.
    if (a->id == TYPE_UNDEFINED || b->id == TYPE_UNDEFINED)
        return 1;
    if (a->id != b->id)
        return 0;
    switch (a->id) {
    case TYPE_VOID:
    case TYPE_CHAR:
    case TYPE_INT:
    case TYPE_LONG:
    case TYPE_FLOAT:
        return 1;
    case TYPE_ARRAY:
        return type_compatible(a->element, b->element);
    case TYPE_POINTER:
        return type_compatible(a->target, b->target);
    case TYPE_FUNCTION:
        return type_functions_compatible(a, b);
    default:
        fatal_error("Illegal type id %d to type_compatible", a->id);
    }
}

void type__name(std::string &out, const Type *t)
{
    TYPE_ASSERT(t);
    switch (t->id) {
    case TYPE_VOID: out += "<void>"; return;
    case TYPE_CHAR: out += "<char>"; return;
    case TYPE_INT: out += "<int>"; return;
    case TYPE_LONG: out += "<long>"; return;
    case TYPE_FLOAT: out += "<float>"; return;
    case TYPE_FUNCTION: out += "<function>"; return;
    case TYPE_LABEL: out += "<label>"; return;
    case TYPE_UNDEFINED: out += "<undefined>"; return;
    case TYPE_BLOCK: out += "<block>"; return;
    case TYPE_ARRAY:
        out += "<array of ";
        type__name(out, t->element);
        out += " >";
        return;
    case TYPE_POINTER:
        out += "<pointer to ";
        type__name(out, t->target);
        out += " >";
        return;
    default:
        fatal_error("Illegal type %d in type__name", t->id);
    }
}

const char *type_name(const Type *t)
{
    name_turn ^= 1;
    std::string &buffer = name_buffers[name_turn];
    buffer.clear();
    type__name(buffer, t);
    return buffer.c_str();
}

void type_forget_names()
{
    // Records are interned after their parts, so one pass in list order
    // finds every record that holds a name or is built on one.
    std::unordered_set<const Type *> named;
    auto holds = [&named](const Type *part) { return part && named.count(part) != 0; };
    size_t kept = 0;
    for (Type *t : type_list) {
        bool is_named = t->id == TYPE_DECLARATOR_NAME || holds(t->element) || holds(t->target) ||
                        holds(t->return_type);
        for (const Type *arg : t->args)
            is_named = is_named || holds(arg);
        if (is_named) {
            named.insert(t);
            type_index.erase(t);
        } else {
            type_list[kept++] = t;
        }
    }
    type_list.resize(kept);
    type_list.shrink_to_fit();
    for (const Type *t : named)
        delete t;
}

void type_list_reset()
{
    // The records stay, but no longer stand for their types.
    for (Type *t : type_list)
        t->pointer_to = nullptr;
    for (Type *t : {&void_record, &char_record, &int_record, &long_record, &float_record,
                    &label_record, &block_record, &undefined_record})
        t->pointer_to = nullptr;
    type_list.clear();
    type_index.clear();
}

int32_t type_list_count()
{
    return (int32_t)type_list.size();
}
