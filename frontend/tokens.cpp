#include "frontend/tokens.h"

// Texts of the fixed tokens; the ones with a value print their class name.
static const char *const token_names[] = {
    /* 257 */ "=", "+=", "-=", "*=", "/=", "&=", "|=", "^=", "<<=", ">>=",
    /* 267 */ nullptr, ":", "||", "&&", "|", "^", "&",
    /* 274 */ "<", ">", "<=", ">=", "==", "!=", "<<", ">>",
    /* 282 */ "+", "-", "*", "/", "%", "++", "--", "!", "~",
    /* 291 */ nullptr, nullptr, "(", ")", "[",
    /* 296 */ "LINE_MARK", "MODULE_END", "_set_global_address", "_set_code_address",
    /* 300 */ "__vk_statement", "BINARY_MODULE", "SUBROUTINE", "BINARY_VARIABLE",
    /* 304 */ "execute_on_startup", "persistent", "start_process", "kill_process", "defer",
    /* 309 */ "_init_interrupts", "peek", "_array_size", "peekword", "poke", "_benchmark",
    /* 315 */ "bit_set", "bit_clear", "pokeword", "printf", "mseconds",
    /* 320 */ "exclusive", "whenever", "done_whenever", "behavior", "connect",
    /* 325 */ "sin", "cos", "tan", "sqrt", "atan", "log10", "log", "exp10", "exp",
    /* 334 */ "const", "void", "char", "int", "long", "float", "STRING_CONSTANT",
    /* 341 */ "while", "for", "if", "else", "return", "break",
    /* 347 */ "IDENTIFIER", "FLOAT_CONSTANT", "INT_CONSTANT", "LONG_CONSTANT",
    /* 351 */ ",", ";", "{", "}", "]",
};

const char *token_name(int32_t token)
{
    if (token == TOK_END)
        return "END";
    int32_t i = token - TOK_ASSIGN;
    if (i < 0 || i >= (int32_t)(sizeof token_names / sizeof token_names[0]) || !token_names[i])
        return "?";
    return token_names[i];
}
