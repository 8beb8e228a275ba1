#include "codegen/control.h"

#include <cstdio>
#include <cstring>

#include "codegen/define_code.h"
#include "codegen/expr.h"
#include "codegen/init.h"
#include "codegen/ref.h"
#include "codegen/spew.h"
#include "semantic/define.h"
#include "semantic/suggest.h"
#include "semantic/symtab.h"
#include "semantic/type.h"
#include "support/diag.h"

namespace {

// Address of the current procedure's checkstack operand (-1: none).
int32_t checkstack_operand = -1;
// Stack size below the current procedure's parameters: depths of returns
// are counted from here.
int32_t frame_base = 0;

Symbol *reserved(const char *name) { return symbol_create(name); }

// A reserved name used at every block, looked up again only after the
// symbol table was rebuilt.
struct ReservedName {
    const char *text;
    Symbol *symbol = nullptr;
    int32_t rebuilds = -1;
};
ReservedName block_name{"current block"};
ReservedName breakable_name{"current breakable block"};
ReservedName breakable_exit_name{"current breakable block exit"};

Symbol *reserved(ReservedName &name) {
    if (name.rebuilds != symtab_rebuilds()) {
        name.symbol = symbol_create(name.text);
        name.rebuilds = symtab_rebuilds();
    }
    return name.symbol;
}

Type *function_type(Symbol *name) {
    Location *loc = define_location(name);
    if (!loc || type_id(loc->type) != TYPE_FUNCTION)
        return nullptr;
    return loc->type;
}

// Items above the innermost block marker, and their total size.
int32_t items_above_marker() {
    int32_t n = 0;
    while (n < define_depth() && type_id(define_peek(n)) != TYPE_BLOCK)
        n++;
    return n;
}

void emit_word_op(Op op, int32_t value) {
    spew_op(op);
    spew_word(value);
}

void emit_byte_op(Op op, int32_t value) {
    spew_op(op);
    spew_byte(value);
}

// The argument check of a call: the result type of the call.
Type *check_arguments(Symbol *name) {
    if (define_pass() != 1)
        return type_undefined();
    Location *loc = define_location(name);
    if (!loc) {
        expr_error("Function %s undefined", symtab_name(name));
        define_print_suggestion(name, true);
        return type_undefined();
    }
    if (type_id(loc->type) != TYPE_FUNCTION) {
        expr_error("%s is not a function", symtab_name(name));
        return type_undefined();
    }
    Type *f = loc->type;
    int32_t given = items_above_marker();
    int32_t wanted = type_function_arg_count(f);
    if (given > wanted) {
        expr_error("Too many arguments given to %s", symtab_name(name));
    } else if (given < wanted) {
        expr_error("Too few arguments given to %s", symtab_name(name));
    } else {
        for (int32_t i = 1; i <= given; i++) {
            Type *param = type_function_arg_type(f, i - 1);
            Type *arg = define_peek(given - i);
            if (!type_compatible(param, arg))
                expr_error("Argument %ld incompatible (expected %s, given %s)", (long)i,
                           type_name(param), type_name(arg));
        }
    }
    return type_function_return(f);
}

}  // namespace

// --- Labels and jumps ---

void control_define_label(Symbol *label) {
    spew_clear_last_op();
    spew_enable();
    if (spew_debug)
        printf("\n[label %s:]", symtab_name(label));
    define_set_symbol_addr(label, spew_address());
}

void control_reference_word(Symbol *label) {
    if (define_pass() == 1 && spew_enabled())
        ref_record(label, spew_address(), REF_ABSOLUTE);
    spew_word(0);
}

void control_jump(Symbol *label) {
    spew_op(Op::jumpi);
    control_reference_word(label);
}

void control_conditional_jump(Op op, Symbol *label) {
    Type *t = define_pop();
    int16_t id = type_id(t);
    if (define_pass() == 1 && id != TYPE_INT && id != TYPE_POINTER && id != TYPE_UNDEFINED)
        compile_error_report("Type %s cannot be used in a conditional", type_name(t));
    spew_op(op);
    control_reference_word(label);
}

// --- Blocks ---

void control_begin_block() {
    symtab_begin_block();
    define_push(type_block());
    define_local(reserved(block_name));
}

void control_begin_breakable_block() {
    symtab_begin_block();
    Symbol *exit = define_new_label();
    symtab_define_local(reserved(breakable_exit_name), exit, BIND_SYMBOL);
    define_push(type_block());
    define_local(reserved(breakable_name));
}

namespace {
void close_items(bool with_code) {
    while (type_id(define_peek(0)) != TYPE_BLOCK) {
        if (with_code)
            expr_pop();
        else
            define_pop();
    }
    define_pop();
}
}  // namespace

void control_end_block(bool with_code) {
    symtab_end_block();
    close_items(with_code);
}

void control_end_breakable_block() {
    auto *exit = (Symbol *)symtab_value(reserved(breakable_exit_name));
    VELK_ASSERT(exit);
    control_define_label(exit);
    symtab_end_block();
    close_items(true);
}

void control_break(int32_t level) {
    Location *block = define_location(reserved(breakable_name));
    if (level != 0)
        compile_error_report("Exit through multiple levels not yet supported");
    if (block) {
        expr_discard_bytes(define_size() - block->address);
        control_jump((Symbol *)symtab_value(reserved(breakable_exit_name)));
    } else if (define_pass() == 1) {
        compile_error_report("Attempt to use 'break' not inside a loop");
    }
}

// --- Procedures ---

void control_procedure_frame() { frame_base = define_size(); }

void control_procedure_entry(Symbol *name) {
    spew_op(Op::checkstack);
    checkstack_operand = spew_enabled() ? spew_address() : -1;
    spew_word(0);
    if (strcmp(symtab_name(name), "main") == 0) {
        Symbol *init = reserved("_init_globals");
        Symbol *back = define_new_label();
        begin_call(init, back);
        end_call(init, back);
        expr_pop();
    }
    define_procedure_start();
}

void control_procedure_default_return(Type *return_type) {
    if (!spew_enabled())
        return;
    init_push_default(return_type);
    spew_return();
}

void control_procedure_end() {
    if (checkstack_operand >= 0)
        spew_patch_word(checkstack_operand, define_procedure_extent() + 2);
    checkstack_operand = -1;
}

void spew_return() {
    if (define_pass() != 1)
        return;
    auto *procedure = (Type *)symtab_value(reserved("current procedure"));
    if (!procedure) {
        compile_error_report("'return' must be used inside a procedure body.\n");
        define_pop();
        return;
    }
    Type *value = define_peek(0);
    Type *declared = type_function_return(procedure);
    if (!type_compatible(value, declared))
        compile_error_report(
            "Attempt to return type %s from function declared as returning type %s\n",
            type_name(value), type_name(declared));
    int32_t depth = define_size() - frame_base;
    switch (type_size(value)) {
    case 0: emit_word_op(Op::mret0, depth); break;
    case 2: emit_word_op(Op::mret2, depth); break;
    case 4: emit_word_op(Op::mret4, depth - 2); break;
    default: compile_error_report("Illegal type size in spew_return");
    }
    define_pop();
    spew_disable();
}

// --- Calls ---

void begin_call(Symbol *name, Symbol *return_label) {
    if (Type *f = function_type(name)) {
        switch (type_function_convention(f)) {
        case CALL_PCODE:
            spew_op(Op::push2);
            control_reference_word(return_label);
            break;
        case CALL_BINARY:
            spew_op(Op::push2);
            control_reference_word(name);
            break;
        default: fatal_error("Illegal calling convention in begin_call");
        }
    }
    define_push(type_label());
    control_begin_block();
}

void end_call(Symbol *name, Symbol *return_label) {
    Type *result = check_arguments(name);
    if (Type *f = function_type(name)) {
        if (type_function_convention(f) == CALL_PCODE)
            control_jump(name);
        else if (type_function_convention(f) == CALL_BINARY)
            spew_op(Op::callml);
    }
    control_end_block(false);
    define_pop();  // the pushed return address or routine address
    define_push(result);
    control_define_label(return_label);
}

void control_printf() {
    int32_t total = define_offset(items_above_marker());
    emit_word_op(Op::push2, total - 2);
    spew_op(Op::printf);
    control_end_block(false);
    define_push(type_int());
}

void control_start_process_1() {
    expr_push_int(0);
    control_begin_block();
}

void control_start_process_2(Symbol *name) {
    int32_t total = define_offset(items_above_marker());
    check_arguments(name);
    emit_word_op(Op::push2, total + 2);
    spew_op(Op::push2);
    control_reference_word(name);
    // Both words stay on the stack until startproc: operands that follow
    // (time slice, stack size) address locals above them.
    define_push(type_int());
    define_push(type_int());
}

void control_start_process_3() {
    Type *stack = define_pop();
    Type *slice = define_pop();
    int16_t s = type_id(slice), k = type_id(stack);
    if (s != TYPE_INT && s != TYPE_UNDEFINED)
        expr_error("Second argument to start_process (timeslice) must be an integer, but %s "
                   "given\n",
                   type_name(slice));
    if (k != TYPE_INT && k != TYPE_UNDEFINED)
        expr_error("Third argument to start_process (stack size) must be an integer, but %s "
                   "given\n",
                   type_name(stack));
    spew_op(Op::startproc);
    define_pop();
    define_pop();
    control_end_block(false);
    define_pop();  // the new process's return address
    define_push(type_int());
}

void control_kill_process() { spew_op(Op::killproc); }

void control_simple_op(Op op, Type *result) {
    spew_op(op);
    if (result)
        define_push(result);
}

// --- Passes, start-up code and _init_globals ---

void control_start_pass() {
    spew_start_pass();
    if (spew_whole_program())
        control_startup();
}

void control_end_pass() {
    if (spew_whole_program())
        control_init_globals_end();
}

void control_startup() {
    Symbol *init = reserved("_init_globals");
    // Made in both passes, whichever branch follows, so that the label
    // names of the two passes stay in step.
    Symbol *back = define_new_label();
    if (define_pass() == 1) {
        spew_byte(0x01);
        Symbol *main_name = reserved("main");
        if (function_type(main_name)) {
            control_start_process_1();
            control_start_process_2(main_name);
            expr_push_int(5);
            expr_push_int(256);
            control_start_process_3();
        } else {
            begin_call(init, back);
            end_call(init, back);
        }
        expr_pop();
        spew_op(Op::haltnotify);
    }
    control_begin_block();
    define_procedure(type_void(), init);
    control_end_block(true);
    spew_op(Op::initint);
    expr_sprel(0);
    emit_byte_op(Op::loadreg, 0);
    emit_word_op(Op::push2, GLOBALS_TOP);
    spew_op(Op::setsp);
}

void control_init_globals_end() {
    emit_byte_op(Op::fetchreg, 0);
    spew_op(Op::setsp);
    emit_word_op(Op::mret0, 0);
}
