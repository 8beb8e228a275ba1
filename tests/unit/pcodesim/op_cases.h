// The opcode cases of the interpreter tests: each opcode's effect on the
// stack, memory and status, as the simulator gives it. The firmware's test
// runs the same table on the emulated chip.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "sim_fixture.h"

namespace simtest {

struct Mem {
    uint16_t addr;
    std::vector<uint8_t> bytes;
};

struct OpCase {
    const char *what;
    Words stack;
    std::vector<Item> code;
    Words expect;
    uint8_t status = PROC_HALTED;
    std::vector<Mem> before = {};
    std::vector<Mem> after = {};
    bool current_only = false;
};

inline const uint16_t ARR = 0x9000;   // a 3-element array lives here
inline const std::vector<Mem> array3 = {{ARR, {0x00, 0x03}}};

inline std::vector<OpCase> cases()
{
    const float nan = std::nanf("");
    return {
        {"add2", {5, 3}, {Op::add2}, {8}},
        {"add2 wraps", {0xFFFF, 2}, {Op::add2}, {1}},
        {"sub2", {5, 7}, {Op::sub2}, {0xFFFE}},
        {"mult2 low bits", {300, 300}, {Op::mult2}, {(uint16_t)90000}},
        {"mult2 -1*-1", {0xFFFF, 0xFFFF}, {Op::mult2}, {1}},
        {"div2 truncates toward zero", {7, (uint16_t)-2}, {Op::div2}, {(uint16_t)-3}},
        {"div2 -32768/-1 wraps", {0x8000, 0xFFFF}, {Op::div2}, {0x8000}},
        {"div2 by zero", {7, 0}, {Op::div2}, {}, ERR_INT_DIV_ZERO},
        {"bitand2", {0x0FF0, 0x3C3C}, {Op::bitand2}, {0x0C30}},
        {"bitor2", {0x0FF0, 0x3C3C}, {Op::bitor2}, {0x3FFC}},
        {"bitxor2", {0x0FF0, 0x3C3C}, {Op::bitxor2}, {0x33CC}},
        {"equal2 true", {4, 4}, {Op::equal2}, {1}},
        {"equal2 false", {4, 5}, {Op::equal2}, {0}},
        {"lt2 signed", {0xFFFF, 0}, {Op::lt2}, {1}},
        {"gt2 signed", {0xFFFF, 1}, {Op::gt2}, {0}},
        {"lshift 1 by 15", {1, 15}, {Op::lshift}, {0x8000}},
        {"lshift -8 by -1", {(uint16_t)-8, (uint16_t)-1}, {Op::lshift}, {(uint16_t)-4}},
        {"lshift by 16 gives 0", {1, 16}, {Op::lshift}, {0}},
        {"lshift right by 20 gives the sign", {0x8000, (uint16_t)-20}, {Op::lshift}, {0xFFFF}},
        {"lshift right by -32768", {0x4000, 0x8000}, {Op::lshift}, {0}},
        {"lognot2 of nonzero", {7}, {Op::lognot2}, {0}},
        {"lognot2 of zero", {0}, {Op::lognot2}, {1}},
        {"logidn2 of nonzero", {0x8000}, {Op::logidn2}, {1}},
        {"logidn2 of zero", {0}, {Op::logidn2}, {0}},
        {"bitnot2", {0x00FF}, {Op::bitnot2}, {0xFF00}},
        {"neg2", {5}, {Op::neg2}, {(uint16_t)-5}},
        {"neg2 of -32768", {0x8000}, {Op::neg2}, {0x8000}},
        {"add4 carries", cat({L(0xFFFF), L(1)}), {Op::add4}, L(0x10000)},
        {"sub4 wraps", cat({L(0), L(1)}), {Op::sub4}, L(0xFFFFFFFF)},
        {"mult4 low bits", cat({L(0x10001), L(0x10001)}), {Op::mult4}, L(0x20001)},
        {"lt4 low word unsigned", cat({L(65535), L(1)}), {Op::lt4}, {0}},
        {"gt4 low word unsigned", cat({L(65535), L(1)}), {Op::gt4}, {1}},
        {"lt4 -1 < 0", cat({L(0xFFFFFFFF), L(0)}), {Op::lt4}, {1}},
        {"equal4", cat({L(0x12345678), L(0x12345678)}), {Op::equal4}, {1}},
        {"equal4 differs in high word", cat({L(0x12345678), L(0x02345678)}), {Op::equal4}, {0}},
        {"neg4", L(1), {Op::neg4}, L(0xFFFFFFFF)},
        {"push2", {}, {Op::push2, W(0x1234)}, {0x1234}},
        {"push4", {}, {Op::push4, LW(0x12345678)}, L(0x12345678)},
        {"pop2", {1, 2}, {Op::pop2}, {1}},
        {"pop4", {1, 2, 3}, {Op::pop4}, {1}},
        {"peeki1 zero-extends", {}, {Op::peeki1, W(0x9000)}, {0x00FF}, PROC_HALTED, {{0x9000, {0xFF}}}},
        {"peeki2", {}, {Op::peeki2, W(0x9000)}, {0x1234}, PROC_HALTED, {{0x9000, {0x12, 0x34}}}},
        {"peeki2 at 0xFFFF wraps", {}, {Op::peeki2, W(0xFFFF)}, {0x1234}, PROC_HALTED,
         {{0xFFFF, {0x12}}, {0x0000, {0x34}}}},
        {"peeki4", {}, {Op::peeki4, W(0x9000)}, L(0x01020304), PROC_HALTED,
         {{0x9000, {1, 2, 3, 4}}}},
        {"peek1 zero-extends", {0x9000}, {Op::peek1}, {0x00FF}, PROC_HALTED, {{0x9000, {0xFF}}}},
        {"peek2", {0x9000}, {Op::peek2}, {0xABCD}, PROC_HALTED, {{0x9000, {0xAB, 0xCD}}}},
        {"peek4", {0x9000}, {Op::peek4}, L(0xA1B2C3D4), PROC_HALTED,
         {{0x9000, {0xA1, 0xB2, 0xC3, 0xD4}}}},
        {"speek2", {0x1111, 0x2222}, {Op::speek2, B(2)}, {0x1111, 0x2222, 0x1111}},
        {"speek4", cat({L(0xAABBCCDD), {7}}), {Op::speek4, B(2)},
         cat({L(0xAABBCCDD), {7}, L(0xAABBCCDD)})},
        {"pokei1", {0x1234}, {Op::pokei1, W(0x9000)}, {}, PROC_HALTED, {}, {{0x9000, {0x34, 0}}}},
        {"pokei2", {0x1234}, {Op::pokei2, W(0x9000)}, {}, PROC_HALTED, {}, {{0x9000, {0x12, 0x34}}}},
        {"pokei4", L(0x01020304), {Op::pokei4, W(0x9000)}, {}, PROC_HALTED, {},
         {{0x9000, {1, 2, 3, 4}}}},
        {"poke1", {0x9000, 0x1234}, {Op::poke1}, {}, PROC_HALTED, {}, {{0x9000, {0x34, 0}}}},
        {"poke2", {0x9000, 0x1234}, {Op::poke2}, {}, PROC_HALTED, {}, {{0x9000, {0x12, 0x34}}}},
        {"poke4", cat({{0x9000}, L(0x01020304)}), {Op::poke4}, {}, PROC_HALTED, {},
         {{0x9000, {1, 2, 3, 4}}}},
        {"poke1nopop", {0x9000, 0x1234}, {Op::poke1nopop}, {0x1234}, PROC_HALTED, {},
         {{0x9000, {0x34, 0}}}},
        {"poke2nopop", {0x9000, 0x1234}, {Op::poke2nopop}, {0x1234}, PROC_HALTED, {},
         {{0x9000, {0x12, 0x34}}}},
        {"poke4nopop", cat({{0x9000}, L(0x01020304)}), {Op::poke4nopop}, L(0x01020304),
         PROC_HALTED, {}, {{0x9000, {1, 2, 3, 4}}}},
        {"bitset sets", {0x9000, 0x01F0}, {Op::bitset}, {}, PROC_HALTED, {{0x9000, {0x0F}}},
         {{0x9000, {0xFF}}}},
        {"bitset twin clears", {0x9000, 0x010F}, {Op::bitclear}, {}, PROC_HALTED,
         {{0x9000, {0xFF}}}, {{0x9000, {0xF0}}}},
        {"spoke2", {0x1111, 0x2222, 0x9999}, {Op::spoke2, B(4)}, {0x9999, 0x2222}},
        {"spoke2 k=0 wraps the offset to 254", {0x1111, 0x9999}, {Op::spoke2, B(0)}, {0x1111},
         PROC_HALTED, {}, {{STACK_BASE - 2 + 254, {0x99, 0x99}}}},
        {"spoke4", cat({L(0), L(0xCAFEBABE)}), {Op::spoke4, B(4)}, L(0xCAFEBABE)},
        {"jumpi", {}, {Op::jumpi, W(0xC206), Op::push2, W(1), Op::push2, W(2)}, {2}},
        {"jump", {0xC204}, {Op::jump, Op::push2, W(1), Op::push2, W(2)}, {2}},
        {"jfalse taken", {0}, {Op::jfalse, W(0xC206), Op::push2, W(1), Op::push2, W(2)}, {2}},
        {"jfalse not taken", {3}, {Op::jfalse, W(0xC206), Op::push2, W(1), Op::push2, W(2)}, {1, 2}},
        {"jtrue taken", {3}, {Op::jtrue, W(0xC206), Op::push2, W(1), Op::push2, W(2)}, {2}},
        {"jtrue not taken", {0}, {Op::jtrue, W(0xC206), Op::push2, W(1), Op::push2, W(2)}, {1, 2}},
        {"jpfalse on 0 jumps and leaves 0", {0},
         {Op::jpfalse, W(0xC206), Op::push2, W(7), Op::push2, W(2)}, {0, 2}},
        {"jpfalse on nonzero leaves nothing", {5},
         {Op::jpfalse, W(0xC206), Op::push2, W(7), Op::push2, W(2)}, {7, 2}},
        {"jptrue on nonzero jumps and leaves 1", {5},
         {Op::jptrue, W(0xC206), Op::push2, W(7), Op::push2, W(2)}, {1, 2}},
        {"jptrue on 0 leaves nothing", {0},
         {Op::jptrue, W(0xC206), Op::push2, W(7), Op::push2, W(2)}, {7, 2}},
        {"mret0", {0xC203, 0x55}, {Op::mret0, W(2), Op::push2, W(9)}, {9}},
        {"mret2 drops the arguments", {0xC203, 0x55, 0x77}, {Op::mret2, W(4)}, {0x77}},
        {"mret2 n=2", {0xC203, 0x77}, {Op::mret2, W(2)}, {0x77}},
        {"mret4", cat({{0xC203}, {0x55}, L(0x11223344)}), {Op::mret4, W(4)}, L(0x11223344)},
        {"aref1", {ARR, 2}, {Op::aref1}, {ARR + 4}, PROC_HALTED, array3},
        {"aref1 index 0", {ARR, 0}, {Op::aref1}, {ARR + 2}, PROC_HALTED, array3},
        {"aref1 index 3", {ARR, 3}, {Op::aref1}, {}, ERR_ARRAY_BOUNDS, array3},
        {"aref1 index -1", {ARR, 0xFFFF}, {Op::aref1}, {}, ERR_ARRAY_BOUNDS, array3},
        {"aref2", {ARR, 2}, {Op::aref2}, {ARR + 6}, PROC_HALTED, array3},
        {"aref4", {ARR, 2}, {Op::aref4}, {ARR + 10}, PROC_HALTED, array3},
        {"aref_arb signed size", {ARR, 2}, {Op::aref_arb, B(0xFA)}, {ARR + 2 - 12}, PROC_HALTED,
         array3, {}, true},
        {"aref_arb out of bounds", {ARR, 3}, {Op::aref_arb, B(6)}, {}, ERR_ARRAY_BOUNDS, array3, {},
         true},
        {"addsp reserves", {}, {Op::addsp, W((uint16_t)-4)}, {0, 0}},
        {"addsp releases", {1, 2, 3}, {Op::addsp, W(4)}, {1}},
        {"sprel", {7}, {Op::sprel, W(2)}, {7, STACK_BASE}},
        {"checkstack", {}, {Op::checkstack, W(100)}, {}},
        // Slot 0's stack area after a reset is 0xFD01 (LIM) up to 0xFE00.
        {"checkstack reaching LIM exactly", {}, {Op::checkstack, W(0xFF)}, {}},
        {"checkstack below LIM stops the process", {}, {Op::checkstack, W(0x100)}, {},
         ERR_STACK_SPACE},
        {"checkstack with the stack moved elsewhere", {0xBFC0},
         {Op::setsp, Op::checkstack, W(0x100), Op::push2, W(STACK_BASE), Op::setsp}, {}},
        {"setsp", {1, 2, STACK_BASE - 2}, {Op::setsp}, {1}},
        {"fl2int truncates", F(-2.7f), {Op::fl2int}, {(uint16_t)-2}},
        {"fl2int out of range", F(40000.0f), {Op::fl2int}, {}, ERR_FLOAT_CONVERSION},
        {"fl2int NaN", F(nan), {Op::fl2int}, {}, ERR_FLOAT_CONVERSION},
        {"int2fl", {(uint16_t)-3}, {Op::int2fl}, F(-3.0f)},
        {"fl2lng", F(-70000.9f), {Op::fl2lng}, L((uint32_t)-70000)},
        {"fl2lng out of range", F(3e9f), {Op::fl2lng}, {}, ERR_FLOAT_CONVERSION},
        {"lng2fl", L((uint32_t)-5), {Op::lng2fl}, F(-5.0f)},
        {"fadd", cat({F(1.5f), F(2.25f)}), {Op::fadd}, F(3.75f)},
        {"fsub", cat({F(1.5f), F(2.25f)}), {Op::fsub}, F(-0.75f)},
        {"fmult", cat({F(1.5f), F(2.0f)}), {Op::fmult}, F(3.0f)},
        {"fmult overflow", cat({F(1e30f), F(1e30f)}), {Op::fmult}, {}, ERR_FLOAT_OVERFLOW},
        {"fdiv", cat({F(1.0f), F(4.0f)}), {Op::fdiv}, F(0.25f)},
        {"fdiv by zero", cat({F(1.0f), F(0.0f)}), {Op::fdiv}, {}, ERR_FLOAT_DIV_ZERO},
        {"fequal", cat({F(2.0f), F(2.0f)}), {Op::fequal}, {1}},
        {"flt", cat({F(-2.0f), F(1.0f)}), {Op::flt}, {1}},
        {"fgt", cat({F(-2.0f), F(1.0f)}), {Op::fgt}, {0}},
        {"fneg", F(2.5f), {Op::fneg}, F(-2.5f)},
        {"fsqrt", F(2.25f), {Op::fsqrt}, F(1.5f)},
        {"fsqrt of negative", F(-1.0f), {Op::fsqrt}, {}, ERR_SQRT_NEGATIVE},
        {"fexp", F(0.0f), {Op::fexp}, F(1.0f)},
        {"fexp overflow", F(100.0f), {Op::fexp}, {}, ERR_FLOAT_OVERFLOW},
        {"f10tx", F(2.0f), {Op::f10tx}, F(100.0f)},
        {"fx2y", cat({F(2.0f), F(10.0f)}), {Op::fx2y}, F(1024.0f)},
        {"fln", F(1.0f), {Op::fln}, F(0.0f)},
        {"fln of negative", F(-1.0f), {Op::fln}, {}, ERR_LOG_NEGATIVE},
        {"flog", F(1000.0f), {Op::flog}, F(3.0f)},
        {"flog of zero", F(0.0f), {Op::flog}, {}, ERR_LOG_NEGATIVE},
        {"fatan", F(1.0f), {Op::fatan}, F((float)std::atan(1.0))},
        {"fsin", F(0.5f), {Op::fsin}, F((float)std::sin(0.5))},
        {"fcos", F(0.0f), {Op::fcos}, F(1.0f)},
        {"ftan", F(0.5f), {Op::ftan}, F((float)std::tan(0.5))},
        {"fl2ascii", F(1.5f), {Op::fl2ascii, W(0x9000)}, {}, PROC_HALTED, {},
         {{0x9000, {'1', '.', '5', '0', '0', '0', '0', '0', 0}}}},
        {"fl2ascii cuts to 13", F(123456789.0f), {Op::fl2ascii, W(0x9000)}, {}, PROC_HALTED, {},
         {{0x9000, {'1', '2', '3', '4', '5', '6', '7', '9', '2', '.', '0', '0', '0', 0}}}},
        {"loadreg and fetchreg", {0x1234}, {Op::loadreg, B(200), Op::fetchreg, B(200),
                                            Op::fetchreg, B(200)}, {0x1234, 0x1234}},
        {"bench", {}, {Op::bench}, {1000}},
        {"callml", {0x8000, 5}, {Op::callml}, {0}},
        {"initint", {3}, {Op::initint}, {3}},
        {"inline bytes", {}, {B(0x30), B(4), B(0xAA), B(0xBB), B(0xCC), B(0xDD)}, {0xCCDD, 0xAABB}},
        {"systime", {}, {Op::systime}, L(0)},
    };
}

} // namespace simtest
