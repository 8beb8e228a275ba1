// Writes the firmware's dispatch table from the one opcode list: for every
// byte value, the handler of the opcode it is in the current numbering
// (`opc_<id>`, entered at the opcode, if the firmware has one; otherwise an
// entry that steps past the opcode into `op_<id>`), op_inline for opcode 0x18
// (byte 0x30; no row: an inline count and that many bytes), op_illegal for odd bytes and
// those past the list. A row without its handler then fails the link.
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Row {
    const char *id;
    int number;
};

constexpr Row rows[] = {
#define PCODE_OP(id, name, current, v26, operand, arity, cls, key, pops, pushes) {#id, current},
#include "pcode/opcodes.def"
#undef PCODE_OP
};

constexpr int INLINE_BYTE = 2 * 0x18;
constexpr int TABLE_SIZE = 256;  // one word per byte value: 512 bytes

std::string handler(int byte)
{
    if (byte & 1)
        return "illegal";
    if (byte == INLINE_BYTE)
        return "inline";
    for (const Row &r : rows)
        if (2 * r.number == byte)
            return r.id;
    return "illegal";
}

} // namespace

int main()
{
    printf("; Made by gen_optable from pcode/opcodes.def: the handler of every\n"
           "; opcode byte in the current numbering, at OPTABLE (regs.inc).\n"
           "        .section .optable,\"a\"\n        .globl  optable\noptable:\n");
    std::vector<std::string> ids;
    for (int b = 0; b < TABLE_SIZE; b++) {
        std::string id = handler(b);
        printf("        .ifdef  opc_%s\n        .word   opc_%s\n        .else\n"
               "        .word   ent_%s\n        .endif          ; %02X\n",
               id.c_str(), id.c_str(), id.c_str(), b);
        bool seen = false;
        for (const std::string &s : ids)
            seen = seen || s == id;
        if (!seen)
            ids.push_back(id);
    }
    printf("\n; Entries of the handlers that take Y just past the opcode.\n        .text\n");
    for (const std::string &id : ids)
        printf("        .ifndef opc_%s\nent_%s:\n        iny\n        jmp     op_%s\n        .endif\n",
               id.c_str(), id.c_str(), id.c_str());
    return 0;
}
