// Token numbers.
//
// One numbering is shared by the lexer, the stored token streams of the
// module registry and the parser; grammar.y declares its tokens with the
// same numbers. The names that are not given by the language itself carry
// the prefix TOK_, so this header and bison's generated header can use
// different names for the same numbers without clashing. 267, 291 and 292
// are not assigned.
#pragma once
#include <cstdint>

enum Token : int32_t {
    TOK_END = 0,  // end of input

    TOK_ASSIGN = 257,      // =
    TOK_ADD_ASSIGN = 258,  // +=
    TOK_SUB_ASSIGN = 259,  // -=
    TOK_MUL_ASSIGN = 260,  // *=
    TOK_DIV_ASSIGN = 261,  // /=
    TOK_AND_ASSIGN = 262,  // &=
    TOK_OR_ASSIGN = 263,   // |=
    TOK_XOR_ASSIGN = 264,  // ^=
    TOK_SHL_ASSIGN = 265,  // <<=
    TOK_SHR_ASSIGN = 266,  // >>=

    TOK_COLON = 268,  // :  (no rule uses it)
    TOK_OROR = 269,   // ||
    TOK_ANDAND = 270, // &&
    TOK_OR = 271,     // |
    TOK_XOR = 272,    // ^
    TOK_AND = 273,    // &

    TOK_LT = 274,  // <
    TOK_GT = 275,  // >
    TOK_LE = 276,  // <=
    TOK_GE = 277,  // >=
    TOK_EQ = 278,  // ==
    TOK_NE = 279,  // !=

    TOK_SHL = 280,  // <<
    TOK_SHR = 281,  // >>

    TOK_PLUS = 282,   // +
    TOK_MINUS = 283,  // -
    TOK_STAR = 284,   // *
    TOK_SLASH = 285,  // /
    TOK_PERCENT = 286,// %

    TOK_INC = 287,  // ++
    TOK_DEC = 288,  // --

    TOK_NOT = 289,    // !
    TOK_TILDE = 290,  // ~

    TOK_LPAREN = 293,    // (
    TOK_RPAREN = 294,    // )
    TOK_LBRACKET = 295,  // [

    LINE_MARK = 296,   // stored streams only: one source line advanced
    MODULE_END = 297,  // stored streams only: last token of a module

    TOK_SET_GLOBAL_ADDRESS = 298,  // _set_global_address
    TOK_SET_CODE_ADDRESS = 299,    // _set_code_address
    TOK_VK_STATEMENT = 300,        // __vk_statement

    BINARY_MODULE = 301,    // binary modules only
    SUBROUTINE = 302,       // binary modules only
    BINARY_VARIABLE = 303,  // binary modules only

    TOK_EXECUTE_ON_STARTUP = 304,
    TOK_PERSISTENT = 305,
    TOK_START_PROCESS = 306,
    TOK_KILL_PROCESS = 307,
    TOK_DEFER = 308,
    TOK_INIT_INTERRUPTS = 309,  // _init_interrupts

    TOK_PEEK = 310,
    TOK_ARRAY_SIZE = 311,  // _array_size
    TOK_PEEKWORD = 312,
    TOK_POKE = 313,
    TOK_BENCHMARK = 314,   // _benchmark
    TOK_BIT_SET = 315,
    TOK_BIT_CLEAR = 316,
    TOK_POKEWORD = 317,
    TOK_PRINTF = 318,
    TOK_MSECONDS = 319,

    TOK_EXCLUSIVE = 320,
    TOK_WHENEVER = 321,
    TOK_DONE_WHENEVER = 322,
    TOK_BEHAVIOR = 323,
    TOK_CONNECT = 324,

    TOK_SIN = 325,
    TOK_COS = 326,
    TOK_TAN = 327,
    TOK_SQRT = 328,
    TOK_ATAN = 329,
    TOK_LOG10 = 330,
    TOK_LOG = 331,
    TOK_EXP10 = 332,
    TOK_EXP = 333,

    TOK_CONST = 334,  // no rule uses it

    TOK_VOID = 335,
    TOK_CHAR = 336,
    TOK_INT = 337,
    TOK_LONG = 338,
    TOK_FLOAT = 339,

    STRING_CONSTANT = 340,  // value: heap text, quotes included

    TOK_WHILE = 341,
    TOK_FOR = 342,
    TOK_IF = 343,
    TOK_ELSE = 344,
    TOK_RETURN = 345,
    TOK_BREAK = 346,

    IDENTIFIER = 347,      // value: Symbol *
    FLOAT_CONSTANT = 348,  // value: double
    INT_CONSTANT = 349,    // value: 32-bit integer
    LONG_CONSTANT = 350,   // value: 32-bit integer

    TOK_COMMA = 351,      // ,
    TOK_SEMICOLON = 352,  // ;
    TOK_LBRACE = 353,     // {
    TOK_RBRACE = 354,     // }
    TOK_RBRACKET = 355,   // ]
};

// The token's name for traces and test listings ("while", "IDENTIFIER",
// "<<="); "?" for a number that is no token.
const char *token_name(int32_t token);
