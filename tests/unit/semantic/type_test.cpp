#include "semantic/type.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "semantic/symtab.h"

using ::testing::ExitedWithCode;

// Fatal errors go to standard output; death tests see the error stream.
#define STDOUT_TO_STDERR() dup2(STDERR_FILENO, STDOUT_FILENO)

TEST(Type, CompositesAreInternedByStructure)
{
    Type *p1 = type_make_pointer(type_int());
    EXPECT_EQ(p1, type_make_pointer(type_int()));
    EXPECT_NE(p1, type_make_pointer(type_char()));
    EXPECT_EQ(type_make_array(type_int(), 3), type_make_array(type_int(), 3));
    EXPECT_NE(type_make_array(type_int(), 3), type_make_array(type_int(), 10));
    Symbol *x = symbol_create("x");
    EXPECT_EQ(type_make_declarator_name(x), type_make_declarator_name(x));
    EXPECT_NE(type_make_declarator_name(x), type_make_declarator_name(symbol_create("y")));
    EXPECT_EQ(type_intern(type_int()), type_int());

    // Two procedures with the same signature share one function record.
    auto make = [](int16_t conv, Type *ret, Type *a0, Type *a1) {
        Type *f = type_make_function(ret, conv, 2);
        type_function_set_arg_type(f, 0, a0);
        type_function_set_arg_type(f, 1, a1);
        return type_intern(f);
    };
    Type *f = make(CALL_PCODE, type_int(), type_int(), p1);
    int32_t count = type_list_count();
    EXPECT_EQ(f, make(CALL_PCODE, type_int(), type_int(), p1));
    EXPECT_EQ(count, type_list_count());
    EXPECT_NE(f, make(CALL_BINARY, type_int(), type_int(), p1));
    EXPECT_NE(f, make(CALL_PCODE, type_long(), type_int(), p1));
    EXPECT_NE(f, make(CALL_PCODE, type_int(), p1, type_int()));
    EXPECT_EQ(type_intern(f), f);
    EXPECT_EQ(type_function_arg_type(f, 1), p1);
    EXPECT_EQ(type_function_arg_count(f), 2);
    EXPECT_EQ(type_function_convention(f), CALL_PCODE);
    EXPECT_EQ(type_function_return(f), type_int());
}

// A pointer type, once made, is found again without a new record; after the
// list is started afresh it is made (and counted) anew.
TEST(Type, PointersAreMadeOnceUntilTheListStartsAgain)
{
    type_list_reset();
    Type *array = type_make_array(type_long(), 7);
    Type *targets[] = {type_int(), type_char(), type_float(), array, type_make_pointer(array)};
    std::vector<Type *> pointers;
    for (Type *t : targets)
        pointers.push_back(type_make_pointer(t));
    // the array, the pointer to it, and four more pointers
    EXPECT_EQ(type_list_count(), 6);
    EXPECT_EQ(pointers[3], targets[4]);
    for (size_t i = 0; i < pointers.size(); i++) {
        EXPECT_EQ(type_make_pointer(targets[i]), pointers[i]);
        EXPECT_EQ(type_pointer_target(pointers[i]), targets[i]);
        EXPECT_EQ(type_size(pointers[i]), 2);
    }
    EXPECT_EQ(type_list_count(), 6);

    type_list_reset();
    Type *fresh = type_make_pointer(type_int());
    EXPECT_EQ(type_list_count(), 1);
    EXPECT_EQ(type_pointer_target(fresh), type_int());
    EXPECT_EQ(type_make_pointer(type_int()), fresh);
    EXPECT_EQ(type_list_count(), 1);
}

TEST(Type, ManyRecordsStayUnique)
{
    int32_t before = type_list_count();
    std::vector<Type *> made;
    for (int i = 0; i < 5000; i++)
        made.push_back(type_make_declarator_name(symbol_create(("d" + std::to_string(i)).c_str())));
    Type *t = type_char();
    for (int i = 0; i < 50; i++)
        t = type_make_array(t, i);
    EXPECT_EQ(type_list_count(), before + 5050);
    for (int i = 0; i < 5000; i++)
        ASSERT_EQ(type_make_declarator_name(symbol_create(("d" + std::to_string(i)).c_str())),
                  made[i]);
    Type *u = type_char();
    for (int i = 0; i < 50; i++)
        u = type_make_array(u, i);
    EXPECT_EQ(u, t);
    EXPECT_EQ(type_list_count(), before + 5050);
    EXPECT_NE(type_make_array(type_char(), 1), type_make_array(type_char(), 2));
}

TEST(Type, Names)
{
    EXPECT_STREQ(type_name(type_make_pointer(type_char())), "<pointer to <char> >");
    EXPECT_STREQ(type_name(type_make_pointer(type_make_array(type_int(), 10))),
                 "<pointer to <array of <int> > >");
    EXPECT_STREQ(type_name(type_make_pointer(type_make_pointer(type_float()))),
                 "<pointer to <pointer to <float> > >");
    const struct {
        Type *t;
        const char *name;
    } basics[] = {{type_void(), "<void>"},           {type_char(), "<char>"},
                  {type_int(), "<int>"},             {type_long(), "<long>"},
                  {type_float(), "<float>"},         {type_label(), "<label>"},
                  {type_undefined(), "<undefined>"}, {type_block(), "<block>"},
                  {type_intern(type_make_function(type_int(), CALL_PCODE, 0)), "<function>"}};
    for (const auto &b : basics)
        EXPECT_STREQ(type_name(b.t), b.name);

    // Two results stand in one message.
    const char *a = type_name(type_int());
    const char *b = type_name(type_make_pointer(type_long()));
    EXPECT_STREQ(a, "<int>");
    EXPECT_STREQ(b, "<pointer to <long> >");
}

TEST(Type, DeeplyNestedNameIsComplete)
{
    Type *t = type_int();
    std::string expected = "<int>";
    for (int i = 0; i < 200; i++) {
        t = type_make_pointer(t);
        expected = "<pointer to " + expected + " >";
    }
    const char *first = type_name(t);
    const char *second = type_name(type_make_array(t, 2));
    EXPECT_EQ(std::string(first), expected);
    EXPECT_EQ(std::string(second), "<array of " + expected + " >");
}

TEST(Type, Sizes)
{
    EXPECT_EQ(type_size(type_void()), 0);
    EXPECT_EQ(type_size(type_char()), 1);
    EXPECT_EQ(type_size(type_int()), 2);
    EXPECT_EQ(type_size(type_long()), 4);
    EXPECT_EQ(type_size(type_float()), 4);
    EXPECT_EQ(type_size(type_label()), 2);
    EXPECT_EQ(type_size(type_undefined()), 2);
    EXPECT_EQ(type_size(type_block()), 0);
    EXPECT_EQ(type_size(type_intern(type_make_function(type_long(), CALL_PCODE, 0))), 0);
    EXPECT_EQ(type_size(type_make_array(type_char(), 5)), 7);
    EXPECT_EQ(type_size(type_make_array(type_long(), 3)), 14);
    EXPECT_EQ(type_size(type_make_pointer(type_make_array(type_long(), 100))), 2);
}

TEST(Type, Compatibility)
{
    Type *ai3 = type_make_array(type_int(), 3), *ai10 = type_make_array(type_int(), 10);
    Type *ac3 = type_make_array(type_char(), 3);
    Type *pi = type_make_pointer(type_int()), *pc = type_make_pointer(type_char());
    Type *pu = type_make_pointer(type_undefined());
    Type *fn = type_make_function(type_int(), CALL_PCODE, 1);
    type_function_set_arg_type(fn, 0, type_int());
    Type *fn_long = type_make_function(type_int(), CALL_PCODE, 1);
    type_function_set_arg_type(fn_long, 0, type_long());
    Type *fn_bin = type_make_function(type_int(), CALL_BINARY, 1);
    type_function_set_arg_type(fn_bin, 0, type_int());
    Type *fn_void = type_make_function(type_void(), CALL_PCODE, 1);
    type_function_set_arg_type(fn_void, 0, type_int());
    Type *fn0 = type_make_function(type_int(), CALL_PCODE, 0);
    // Interned like every finished function type (and so kept, not lost).
    fn = type_intern(fn);
    fn_long = type_intern(fn_long);
    fn_bin = type_intern(fn_bin);
    fn_void = type_intern(fn_void);
    fn0 = type_intern(fn0);
    const struct {
        Type *a, *b;
        int expected;
    } cases[] = {
        {type_undefined(), type_label(), 1}, {type_block(), type_undefined(), 1},
        {type_undefined(), fn, 1},           {type_int(), type_int(), 1},
        {type_int(), type_long(), 0},        {type_char(), type_int(), 0},
        {type_float(), type_long(), 0},      {type_int(), pi, 0},
        {type_label(), type_int(), 0},       {ai3, ai10, 1},
        {ai3, ac3, 0},                       {pi, pi, 1},
        {pi, pc, 0},                         {pi, pu, 1},
        {fn, fn, 1},                         {fn, fn_long, 0},
        {fn, fn_bin, 0},                     {fn, fn_void, 0},
        {fn, fn0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(type_compatible(c.a, c.b), c.expected)
            << type_name(c.a) << " vs " << type_name(c.b);
}

TEST(Type, ResolveDeclarator)
{
    Symbol *a = symbol_create("a");
    // int *a[4]: the outermost operator becomes the outermost type.
    Type *decl = type_make_pointer(
        type_make_pointer(type_make_array(type_make_declarator_name(a), 4)));
    Symbol *name = nullptr;
    Type *t = type_resolve_declarator(decl, type_int(), &name);
    EXPECT_EQ(name, a);
    EXPECT_STREQ(type_name(t), "<pointer to <pointer to <array of <int> > > >");
    EXPECT_EQ(t, type_make_pointer(type_make_pointer(type_make_array(type_int(), 4))));
    EXPECT_EQ(type_resolve_declarator(type_make_declarator_name(a), type_long(), &name),
              type_long());
}

TEST(TypeDeathTest, InternalErrors)
{
    Type *fn = type_make_function(type_int(), CALL_PCODE, 2);
    Type *decl = type_make_declarator_name(symbol_create("d"));
    EXPECT_EXIT((STDOUT_TO_STDERR(), type_compatible(type_label(), type_label())),
                ExitedWithCode(255), "Fatal internal error:\nIllegal type id 9 to type_compatible");
    EXPECT_EXIT((STDOUT_TO_STDERR(), type_compatible(decl, decl)), ExitedWithCode(255),
                "Illegal type id 15 to type_compatible");
    EXPECT_EXIT((STDOUT_TO_STDERR(), type_size(decl)), ExitedWithCode(255),
                "type_size called with type 15");
    EXPECT_EXIT((STDOUT_TO_STDERR(), type_name(type_make_pointer(decl))), ExitedWithCode(255),
                "Illegal type 15 in type__name");
    EXPECT_EXIT((STDOUT_TO_STDERR(), type_intern(type_block())), ExitedWithCode(255),
                "Illegal type id 14 to type_host_storage_size");
    EXPECT_EXIT((STDOUT_TO_STDERR(), type_resolve_declarator(fn, type_int(), nullptr)),
                ExitedWithCode(255), "Illegal abstract declarator id 8");
    // Accessor preconditions name the module.
    EXPECT_EXIT(type_pointer_target(type_int()), ExitedWithCode(255),
                "type\\([0-9]+\\): Assertion failed");
    EXPECT_EXIT(type_array_count(type_make_pointer(type_int())), ExitedWithCode(255),
                "Assertion failed");
    EXPECT_EXIT(type_function_arg_type(fn, 0), ExitedWithCode(255), "Assertion failed");
    EXPECT_EXIT(type_function_arg_type(fn, 2), ExitedWithCode(255), "Assertion failed");
    EXPECT_EXIT(type_function_set_arg_type(fn, -1, type_int()), ExitedWithCode(255),
                "Assertion failed");
    type_function_set_arg_type(fn, 0, type_int());
    type_function_set_arg_type(fn, 1, type_int());
    type_intern(fn);
}
