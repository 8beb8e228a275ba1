#include "codegen/spew.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "semantic/type.h"
#include "support/fatal.h"

int32_t spew_debug = 0;

namespace {

// Set by the build: is this a whole program or a typed statement?
int32_t whole_program = 1;

constexpr int32_t BUFFER_FIRST = 8192;
constexpr int32_t BUFFER_STEP = 4096;
// Board addresses are 16 bits: no byte at or above this reaches the board,
// so the buffer never holds one (a build that gets there is refused).
constexpr int32_t ADDRESS_SPACE_END = 0x10000;
constexpr int32_t NO_OP = -1;

// Emission state, reset per build and per pass.
struct Spew {
    int32_t code_base = CODE_BASE_PROGRAM;
    int32_t address = CODE_BASE_PROGRAM;     // next byte
    std::vector<uint8_t> buffer;             // grows up to the end of the address space
    bool disabled = false;                   // after a return
    int32_t last_op = NO_OP;
    int32_t last_op_address = NO_OP;
    int32_t float_format = FLOAT_FORMAT_BOARD;
    // [class 0 int, 1 long, 2 float][0 binary, 1 unary][character]
    std::array<std::array<std::array<int32_t, 128>, 2>, 3> operators{};
};
Spew S;

int class_index(int32_t type_class) {
    switch (type_class) {
    case TYPE_INT: return 0;
    case TYPE_LONG: return 1;
    case TYPE_FLOAT: return 2;
    default: return -1;
    }
}

void build_operator_tables() {
    for (auto &cls : S.operators)
        for (auto &arity : cls)
            arity.fill(opcode_no_operator());
    for (const OpcodeInfo &entry : opcode_table()) {
        int c = class_index(entry.key.type_class);
        if (c < 0 || entry.key.arity == OPKEY_NONE)
            continue;
        int a = entry.key.arity == OPKEY_BINARY ? 0 : 1;
        S.operators[c][a][(unsigned char)entry.key.op & 127] = op_num(entry.op);
    }
}

int32_t lookup_operator(int32_t type_class, int arity, char op) {
    int c = class_index(type_class);
    if (c < 0)
        return opcode_no_operator();
    return S.operators[c][arity][(unsigned char)op & 127];
}

void check_address(int32_t address) {
    if (address < S.code_base || address >= S.code_base + (int32_t)S.buffer.size())
        fatal_error("Illegal address in spew\n");
}

// A patch of code past the address space: the bytes were never kept.
bool beyond_address_space(int32_t address) {
    return address >= ADDRESS_SPACE_END && address >= S.code_base;
}

// Room for the byte at offset, in steps, never past the address space.
void grow_to(size_t offset) {
    size_t bound = (size_t)(ADDRESS_SPACE_END - S.code_base);
    size_t size = S.buffer.size();
    while (offset >= size)  // a moved code address may jump far
        size += BUFFER_STEP;
    size = size < bound ? size : bound;
    S.buffer.reserve(size);  // exactly: the bound is on memory, not just on bytes
    S.buffer.resize(size, 0);
}

}  // namespace

void spew_reset() {
    // Every build starts from the first size: what a big one grew is given back.
    if (S.buffer.size() != (size_t)BUFFER_FIRST) {
        std::vector<uint8_t>().swap(S.buffer);
        S.buffer.assign(BUFFER_FIRST, 0);
    }
    // Cheap, and always in the numbering opcodes_init last selected.
    build_operator_tables();
    S.code_base = CODE_BASE_PROGRAM;
}

void spew_start_pass() {
    S.address = S.code_base;
    spew_clear_last_op();
    if (spew_debug)
        printf("vvvvvvvvvvvv spew_start_pass vvvvvvvvvvv\n");
    S.disabled = false;
}

void spew_set_whole_program(int32_t whole) { whole_program = whole; }
int32_t spew_whole_program() { return whole_program; }

namespace {
// spew_byte's cases other than a byte stored into room the buffer has.
[[gnu::noinline]] void spew_byte_slow(int32_t value) {
    if (S.disabled) {
        if (spew_debug)
            printf("<disabled>");
        return;
    }
    if (spew_debug)
        printf("<%ld>", (long)value);
    // The address is never below the code base (_set_code_address checks).
    // Past the address space only the address counts on, for the size check.
    if (S.address < ADDRESS_SPACE_END) {
        size_t offset = (size_t)(S.address - S.code_base);
        if (offset >= S.buffer.size())
            grow_to(offset);
        S.buffer[offset] = (uint8_t)value;
    }
    S.address++;
}
}  // namespace

void spew_byte(int32_t value) {
    if (S.disabled || spew_debug) {
        spew_byte_slow(value);
        return;
    }
    if (S.address < ADDRESS_SPACE_END) {
        size_t offset = (size_t)(S.address - S.code_base);
        if (offset >= S.buffer.size()) {
            spew_byte_slow(value);
            return;
        }
        S.buffer[offset] = (uint8_t)value;
    }
    S.address++;
}

void spew_op_number(int32_t number) {
    S.last_op = number;
    S.last_op_address = S.address;
    if (spew_debug)
        printf("\n%ld:[%s ", (long)S.address, opcode_name(number));
    spew_byte(number * 2);
    if (spew_debug)
        printf("]");
}

void spew_op(Op op) { spew_op_number(op_num(op)); }

void spew_word(int32_t value) {
    // Both bytes inside the room the buffer has: stored at once; both past
    // the address space: only counted.
    if (!S.disabled && !spew_debug) {
        size_t offset = (size_t)(S.address - S.code_base);
        if (S.address + 1 < ADDRESS_SPACE_END && offset + 1 < S.buffer.size()) {
            S.buffer[offset] = (uint8_t)(value >> 8);
            S.buffer[offset + 1] = (uint8_t)value;
            S.address += 2;
            return;
        }
        if (S.address >= ADDRESS_SPACE_END) {
            S.address += 2;
            return;
        }
    }
    if (spew_debug)
        printf("[word %ld ", (long)value);
    spew_byte((value >> 8) & 0xFF);
    spew_byte(value & 0xFF);
    if (spew_debug)
        printf("]");
}

void spew_long(int32_t value) {
    spew_word((int32_t)(((uint32_t)value >> 16) & 0xFFFF));
    spew_word(value & 0xFFFF);
}

void spew_float(double value) { spew_long((int32_t)spew_float_bits(value)); }

void spew_garbage(Type *type) {
    if (spew_debug)
        printf("{garbage ");
    bool array_ref = type_id(type) == TYPE_POINTER &&
                     type_id(type_pointer_target(type)) == TYPE_ARRAY;
    int32_t value = array_ref ? 0xFF02 : 0;
    switch (type_size(type)) {
    case 0: break;
    case 1: spew_byte(value & 0xFF); break;
    case 2: spew_word(value); break;
    case 4: spew_float(0.0); break;
    default: fatal_error("Illegal size in spew_garbage");
    }
}

void spew_patch_word(int32_t address, int32_t value) {
    if (beyond_address_space(address))
        return;
    if (beyond_address_space(address + 1)) {  // the word straddles the end
        spew_patch_byte(address, value >> 8);
        return;
    }
    check_address(address);
    check_address(address + 1);
    S.buffer[address - S.code_base] = (uint8_t)(value >> 8);
    S.buffer[address + 1 - S.code_base] = (uint8_t)value;
}

void spew_patch_byte(int32_t address, int32_t value) {
    if (beyond_address_space(address))
        return;
    check_address(address);
    S.buffer[address - S.code_base] = (uint8_t)value;
}

void spew_set_code_base(int32_t address) { S.code_base = address; }
void spew_set_address(int32_t address) { S.address = address; }
int32_t spew_code_base() { return S.code_base; }
int32_t spew_address() { return S.address; }
const uint8_t *spew_code() { return S.buffer.data(); }
int32_t spew_buffer_size() { return (int32_t)S.buffer.size(); }

void spew_release() { std::vector<uint8_t>().swap(S.buffer); }

void spew_disable() { S.disabled = true; }
void spew_enable() { S.disabled = false; }
bool spew_enabled() { return !S.disabled; }

int32_t spew_last_op() { return S.last_op; }
int32_t spew_last_op_address() { return S.last_op_address; }
void spew_clear_last_op() {
    S.last_op = NO_OP;
    S.last_op_address = NO_OP;
}
void spew_set_last_op(Op op) { S.last_op = op_num(op); }

int32_t spew_binary_operator(int32_t type_class, char op) {
    return lookup_operator(type_class, 0, op);
}
int32_t spew_unary_operator(int32_t type_class, char op) {
    return lookup_operator(type_class, 1, op);
}

void spew_set_float_format(int32_t format) { S.float_format = format; }
int32_t spew_float_format() { return S.float_format; }

uint32_t spew_float_bits(double value) {
    switch (S.float_format) {
    case FLOAT_FORMAT_HOST: {
        float f = (float)value;
        uint32_t bits;
        memcpy(&bits, &f, sizeof bits);
        return bits;
    }
    case FLOAT_FORMAT_BOARD: return spew_board_float_bits(value);
    default: fatal_error("illegal float type %ld\n", (long)S.float_format);
    }
}

double spew_read_float(uint32_t bits) {
    switch (S.float_format) {
    case FLOAT_FORMAT_HOST: {
        float f;
        memcpy(&f, &bits, sizeof f);
        return f;
    }
    case FLOAT_FORMAT_BOARD: return spew_board_float_value(bits);
    default: fatal_error("illegal float type %ld\n", (long)S.float_format);
    }
}

uint32_t spew_board_float_bits(double x) {
    const uint32_t sign = x < 0 ? 0x80000000u : 0;
    double mag = std::fabs(x);
    // No NaN on the board, and below the smallest normal only zero.
    if (x == 0 || std::isnan(x) || mag < std::ldexp(1.0, -126))
        return 0;
    if (mag >= std::ldexp(1.0, 128))
        return sign | 0x7F7FFFFFu;
    int e;
    std::frexp(mag, &e);
    e -= 1;  // 1 <= mag / 2^e < 2
    double t = std::floor(std::ldexp(mag, 23 - e) + 0.5);  // halves round up
    if (t >= 16777216.0) {
        e += 1;
        t = 8388608.0;
    }
    if (e > 127)  // rounded up past the largest float
        return sign | 0x7F7FFFFFu;
    uint32_t mantissa = (uint32_t)t - 0x800000u;
    return sign | ((uint32_t)(e + 127) << 23) | mantissa;
}

double spew_board_float_value(uint32_t bits) {
    if ((bits & 0x7FFFFFFFu) == 0)
        return 0.0;
    uint32_t h = bits >> 16, l = bits & 0xFFFF;
    int32_t exponent = (int32_t)((h & 0x7F80) >> 7);
    double m = 8388608.0 + (double)((h & 0x7F) << 16) + (double)l;
    double value = std::ldexp(m, exponent - 150);
    return (h & 0x8000) ? -value : value;
}
