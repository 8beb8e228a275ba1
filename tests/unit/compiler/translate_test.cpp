// Translated blocks against the plain interpreter: the same compiled
// programs run plainly, in the uop interpreter and as machine code must
// leave the same board memory, registers of the scheduler and instruction
// count after every single slice.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pcode/board_map.h"
#include "pcode/opcodes.h"
#include "pcodesim/pcodesim.h"
#include "tests/unit/compiler/harness.h"

namespace {

struct Trace {
    std::vector<std::vector<uint8_t>> images;  // memory after each call
    std::vector<uint64_t> counts;              // instructions after each call
    std::vector<size_t> slices;                // slices run by the end of each call
    std::string printed;
    uint8_t status = 0;
    size_t blocks = 0;  // translations made by the end
    size_t coded = 0;   // of them with machine code
};

std::string printed;
void sink(void *, const char *text, size_t n) { printed.append(text, n); }

// Builds the program, initialises its globals and runs the statement, up
// to `batch` slices a call, recording everything after each call.
Trace run(const std::string &source, const std::string &statement, bool translate,
          int32_t max_slices, uint32_t batch = 1, bool machine_code = true, uint16_t sp = 0)
{
    Trace t;
    pcodesim_set_machine_code(machine_code);
    sim_load_program(source);
    pcodesim_set_translate(translate);
    pcodesim_set_sink(sink, nullptr);
    printed.clear();
    Compiled c = compile_statement(statement);
    EXPECT_EQ(c.errors, 0) << c.output;
    uint16_t end = (uint16_t)(BOARD_STATEMENT_AREA + c.code.size());
    pcodesim_load(BOARD_STATEMENT_AREA, c.code.data(), c.code.size());
    pcodesim_poke_byte(end, op_byte(Op::haltnotify));
    uint16_t slot = BOARD_PROC_TABLE;
    pcodesim_poke_word(slot + SLOT_PC, BOARD_STATEMENT_AREA);
    if (sp)
        pcodesim_poke_word(slot + SLOT_SP, sp);
    pcodesim_poke_byte(slot + SLOT_STAT, PROC_RUNNING);
    pcodesim_poke_byte(BOARD_CONTROL, 0);
    pcodesim_select_first();
    uint64_t start = pcodesim_instructions();
    size_t slices = 0;
    while ((int32_t)slices < max_slices &&
           pcodesim_peek_byte(slot + SLOT_STAT) == PROC_RUNNING) {
        uint32_t ran = 1;
        pcodesim_run_slices(batch, &ran);
        EXPECT_LE(ran, batch) << "more slices than the call allows";
        slices += ran;
        const uint8_t *m = pcodesim_memory();
        t.images.emplace_back(m, m + 65536);
        t.counts.push_back(pcodesim_instructions() - start);
        t.slices.push_back(slices);
    }
    t.status = pcodesim_peek_byte(slot + SLOT_STAT);
    t.printed = printed;
    t.blocks = pcodesim_translated_blocks();
    t.coded = pcodesim_machine_code_blocks();
    pcodesim_set_translate(true);
    pcodesim_set_machine_code(true);
    return t;
}

std::string first_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i]) {
            char text[80];
            snprintf(text, sizeof text, "byte %04zX: %02X plain, %02X translated", i, a[i], b[i]);
            return text;
        }
    return "";
}

// Compares a translated run with the plain one at every point it recorded.
bool same_as_plain(const Trace &plain, const Trace &fast)
{
    size_t i = 0;
    for (size_t k = 0; k < fast.slices.size(); k++) {
        while (i < plain.slices.size() && plain.slices[i] < fast.slices[k])
            i++;
        EXPECT_LT(i, plain.slices.size()) << "more slices than the plain run";
        if (i == plain.slices.size())
            return false;
        EXPECT_EQ(plain.slices[i], fast.slices[k]);
        EXPECT_EQ(plain.counts[i], fast.counts[k]) << "slice " << fast.slices[k];
        std::string difference = first_difference(plain.images[i], fast.images[k]);
        EXPECT_EQ(difference, "") << "slice " << fast.slices[k];
        if (plain.slices[i] != fast.slices[k] || plain.counts[i] != fast.counts[k] ||
            !difference.empty())
            return false;
    }
    EXPECT_EQ(plain.slices.back(), fast.slices.back());
    EXPECT_EQ(plain.status, fast.status);
    EXPECT_EQ(plain.printed, fast.printed);
    EXPECT_GT(fast.blocks, 0u) << "nothing ran translated";
    return true;
}

// Runs the statement plainly, then translated with and without machine
// code, one slice a call and several slices a call (slot 0 then goes on
// across slice ends inside blocks); returns the status it ended with.
uint8_t expect_same(const std::string &source, const std::string &statement,
                    int32_t max_slices = 3000, uint16_t sp = 0)
{
    Trace plain = run(source, statement, false, max_slices, 1, true, sp);
    EXPECT_EQ(plain.blocks, 0u);
    for (bool machine_code : {false, true})
        for (uint32_t batch : {1u, 7u, 300u}) {
            Trace fast = run(source, statement, true, max_slices, batch, machine_code, sp);
            if (!machine_code) {
                EXPECT_EQ(fast.coded, 0u);
            } else if (pcodesim_machine_code_available()) {
                EXPECT_GT(fast.coded, 0u) << "no block got machine code";
            }
            if (!same_as_plain(plain, fast)) {
                ADD_FAILURE() << "translated" << (machine_code ? " to machine code, " : ", ")
                              << batch << " slices a call";
                return 0xFF;
            }
        }
    return plain.status;
}

// Run-time errors the cases end with (the board's status numbers).
constexpr uint8_t PROC_ERROR_ARRAY = 3, PROC_ERROR_STACK = 4, PROC_ERROR_FOVERFLOW = 6,
                  PROC_ERROR_FDIV = 8, PROC_ERROR_DIV = 16;

struct Case {
    const char *name;
    const char *source;
    const char *statement;
    uint8_t status = PROC_HALTED;  // how the statement ends
    uint16_t sp = 0;               // where its stack starts, if not where it always does
};

const Case cases[] = {
    {"word loops and increments",
     "int main() { int i; int j; int x; x = 0;"
     " for (i = 0; i < 30; i++) for (j = 10; j > 0; j--) { x = x + (j ^ i) - (j & 7); x = x & 4095; }"
     " return x; }",
     "main();"},
    {"long loops",
     "long main() { long r; long s; long t; s = 0L; t = 1L;"
     " for (r = 0L; r < 300L; r++) { s = s + r; t = t * 3L + s; while (t > 100000L) t = t - 99989L; }"
     " r--; return s + t + r; }",
     "main();"},
    {"a long counted down by a loop",
     "int show(long v) { int hi; hi = 0; while (v >= 10000L) { v = v - 10000L; hi++; } return hi + (int)v; }",
     "show(123456L);"},
    {"recursion and a deep stack",
     "int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }",
     "fib(15);"},
    {"stack overflow stops the process",
     "int down(int n) { return down(n + 1) + 1; }", "down(0);",
     PROC_ERROR_STACK},
    {"arrays and bounds",
     "char flags[300]; int sieve() { int i; int k; int c; c = 0;"
     " for (i = 0; i < 300; i++) flags[i] = 1;"
     " for (i = 0; i < 300; i++) if (flags[i]) { for (k = i + i + 3; k < 300; k += i + i + 3) flags[k] = 0; c++; }"
     " return c; }",
     "sieve();"},
    {"array out of bounds", "int a[4]; int f() { int i; int j; for (i = 0; i < 200; i++) {"
     " j = i & 3; if (i == 150) j = 9; a[j] = i; } return 0; }",
     "f();", PROC_ERROR_ARRAY},
    {"floats and conversions",
     "float s; int main() { int k; float x; s = 0.0;"
     " for (k = 1; k < 400; k++) { x = (float)k; s = s + 1.0 / (x * x) - x * 0.5 + (float)(long)k; }"
     " return (int)(s / 1000.0); }",
     "main();"},
    {"more floats at once than the host keeps",
     "float main() { int k; float a; float b; float c; float d; float e; float f; float g; float h;"
     " float s; s = 0.0; a = 1.5; b = 0.5; for (k = 1; k < 300; k++) {"
     " c = a * b; d = a + b; e = c - d; f = c * d + e; g = (float)k * 0.25; h = g / (f * f + 1.0);"
     " s = s + a + b + c + d + e + f + g + h; a = b * 0.5 + 0.25; b = h + c * 0.125;"
     " c = a * b; d = ((((c + 1.0) * 0.5 + 2.0) * 0.25 + 3.0) * 0.125 + 4.0); s = s + c * d; }"
     " return s; }",
     "main();"},
    {"a stack at the very top of memory, its calls wrapping round to address 0",
     "int g; int add(int a, int b) { return a + b; } int main() { int i; int s; s = 0;"
     " for (i = 0; i < 300; i++) { s = add(s, i) & 4095; g = add(g, 1); } return s; }",
     "main();", PROC_HALTED, 0x0004},
    {"a stack over the cells a block keeps in registers",
     "int add(int a, int b) { return a + b; } int main() { int i; int s; s = 0;"
     " for (i = 0; i < 300; i++) s = add(s, i) & 4095; return s; }",
     "main();", PROC_HALTED, 0x0030},
    {"a stack over the program's own code",
     "int add(int a, int b) { return a + b; } int main() { int i; int s; s = 0;"
     " for (i = 0; i < 300; i++) s = add(s, i) & 4095; return s; }",
     "main();", PROC_HALTED, 0x8040},
    {"float division by zero",
     "float f() { float a; float b; float s; int i; a = 1.0; s = 0.0;"
     " for (i = 0; i < 200; i++) { b = (float)(150 - i); s = s + a / b; } return s; }",
     "f();", PROC_ERROR_FDIV},
    {"float overflow",
     "float f() { float a; int i; a = 10.0; for (i = 0; i < 300; i++) if (i > 150) a = a * 100.0; return a; }",
     "f();", PROC_ERROR_FOVERFLOW},
    {"integer division by zero",
     "int f(int d) { int i; int s; s = 0; for (i = 150; i > -5; i--) s = s + 100 / i; return s; }",
     "f(0);", PROC_ERROR_DIV},
    {"the cells a block keeps in registers, read and written",
     "int g; int main() { int i; long t; for (i = 0; i < 300; i++) {"
     " g = g + peekword(20) + peek(10); pokeword(0x9000, i); poke(11, 0);"
     " if (i == 100) poke(10, 90); } t = mseconds(); printf(\"%d %l\\n\", g, t); return g; }",
     "main();"},
    {"the process table read while the slices go by",
     "int main() { int i; int j; int s; long t; s = 0; t = 0L;"
     " for (i = 0; i < 400; i++) { for (j = 0; j < 3; j++) s = s + (j ^ i);"
     " s = s + peekword(0xC300) + peekword(0xC302) + peek(0xC309); t = t + (long)s; }"
     " printf(\"%d %l\\n\", s, t); return s; }",
     "main();"},
    {"code that rewrites itself",
     "int f() { return 1234; } int main() { int a; int i; int s; s = 0;"
     " for (a = 0x8000; peekword(a) != 1234; a++) ;"
     " for (i = 0; i < 50; i++) { s = s + f(); if (i == 20) pokeword(a, 4321); }"
     " return s; }",
     "main();"},
    {"pointers to locals and globals",
     "int g[10]; int get(int *p) { return *p; }"
     " int main() { int i; int x; int *q; x = 0; for (i = 0; i < 100; i++) { q = &x; g[i % 10] = i * i;"
     " *q = *q + g[i % 10] + get(&i); q = &g[3]; *q = *q + 1; } return x + g[3]; }",
     "main();"},
    {"locals written through pointers between their own uses",
     "void bump(int *p, int n) { *p = *p + n; } int main() { int i; int a; int b; char c[6]; int *p; char *q; a = 1; b = 2;"
     " for (i = 0; i < 300; i++) { p = &a; if (i & 1) p = &b; q = &c[i % 5];"
     " a = a + i; b = b + 1; *p = i + b; a = a + b; c[i % 5] = b; *q = a; c[(i + 1) % 5] = b;"
     " b = b ^ (c[0] + c[1]); *p = *p & 1023; a = a & 4095; bump(&b, i); bump(p, 1); }"
     " return a + b + c[2]; }",
     "main();"},
    {"more values at once than the host has registers",
     "int main() { int i; int a; int b; int c; int d; int e; int f; int g; int h; a = 1; b = 2;"
     " c = 3; d = 4; e = 5; f = 6; g = 7; h = 8; for (i = 1; i < 200; i++) {"
     " a = ((a + b) * (c - d)) ^ ((e | f) & (g + h)) + ((a - h) * (b + g) - (c ^ f) * (d & e));"
     " b = (a + (b + (c + (d + (e + (f + (g + (h + i)))))))) & 4095;"
     " c = (a < b) + (b < c) * 2 + (c < d) * 4 + (d == e) * 8 + (e > f) * 16 + (g < h) * 32;"
     " e = a + (b - (c + (d - (e + (f - (g + h / i)))))) + ((d - e) * (f + g)) / ((a & 7) + 1);"
     " d = d + a - b; e = e ^ c; f = f + (d & 15); g = g - e; h = (h + f + g) & 255; }"
     " return a + b + c + d + e + f + g + h; }",
     "main();"},
    {"every operator on locals, constants and globals",
     "int gi[8]; char gc[8]; long gl; float gf;"
     " int main() { int i; int a; int b; int c; long l; float x; float y; char lc[4];"
     " a = 7; b = 3; l = 5L; x = 1.5; y = 0.25; c = 0;"
     " for (i = 0; i < 40; i++) {"
     "  a = a + 3; a = a - 1; a = a * 3; a = a & 1023; a = a | 5; a = a ^ 9;"
     "  b = b + a; b = b - i; b = b * i; b = b & a; b = b | i; b = b ^ a;"
     "  c = c + (a < b) + (a > b) + (a == b) + (i < 20) + (i > 20) + (i == 20);"
     "  c = c + (a + 1) * (b - 2) + (a & 3) - (b | 4) + (a ^ b) + (a * b);"
     "  if (a < b) c++; if (a > b) c--; if (a == b) c = c + 100; if (!(a < b)) c = c - 2;"
     "  if (a < b || i > 30) c = c + 1; if (a > b && i < 10) c = c - 1;"
     "  gi[i & 7] = a; gc[i & 7] = b; c = c + gi[(i + 3) & 7] + gc[(i + 5) & 7];"
     "  lc[i & 3] = gc[i & 7]; c = c + lc[1]; l++; l--; ++l; l = l + (long)c; gl = gl + l;"
     "  x = x * y + x / 3.0 - y; if (x > 100.0) x = 1.5; if (x < -100.0) x = -1.5; y = (float)i; x = x + (float)a * 0.5; gf = gf + x / (y + 1.0);"
     "  if (x < y) c = c + 3; if (x > y) c = c - 3; if (x == y) c = c + 7;"
     "  x = x - x * y; y = y / (x * x + 1.0); c = c + (int)x; l = l + (long)y; --i; i++; }"
     " printf(\"%d %d %d %l %l %f %f\\n\", a, b, c, l, gl, x, gf); return c; }",
     "main();"},
    {"processes share the board",
     "int n; void count() { while (1) n++; }"
     " int main() { int i; int pid; pid = start_process(count()); for (i = 0; i < 2000; i++) n = n - 1;"
     " kill_process(pid); return n; }",
     "main();"},
};

class Translated : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() { harness_setup(); }
};

TEST_P(Translated, SameAsPlainInterpreterAfterEverySlice)
{
    uint8_t status = expect_same(GetParam().source, GetParam().statement, 3000, GetParam().sp);
    EXPECT_EQ(status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Programs, Translated, ::testing::ValuesIn(cases),
                         [](const auto &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p; p++)
                                 name += isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

// Every typed statement is written over the last one: that must not stop
// the statement area, or the program it calls, from being translated.
TEST(TranslatedStatements, StayTranslatedAfterManyStatements)
{
    harness_setup();
    sim_load_program("int f() { int i; int s; s = 0; for (i = 0; i < 50; i++) s = s + i; return s; }");
    for (int i = 0; i < 100; i++) {
        SimRun r = sim_statement("f();");
        ASSERT_EQ(r.word, 1225);
    }
    EXPECT_TRUE(pcodesim_translated_at(BOARD_STATEMENT_AREA));
}

}  // namespace

// A statement written over the last takes back the blocks (with their
// machine code) of an earlier one only where the bytes are the same: one
// constant apart is different code.
TEST(TranslatedStatements, TakeBlocksBackOnlyForTheSameBytes)
{
    harness_setup();
    sim_load_program("int g; int get() { return g; }");
    const std::string add_one = "{ int i; for (i = 0; i < 300; i++) g = g + 1; }";
    const std::string add_two = "{ int i; for (i = 0; i < 300; i++) g = g + 2; }";
    ASSERT_EQ(compile_statement(add_one).code.size(), compile_statement(add_two).code.size());
    struct Step {
        const std::string &statement;
        int32_t g;           // g after it
        bool takes_back;     // blocks of an earlier statement come back
    };
    const Step steps[] = {
        {add_one, 300, false}, {add_two, 900, false}, {add_one, 1200, true},
        {add_one, 1500, true}, {add_two, 2100, true},
    };
    sim_statement("g = 0;");
    for (const Step &s : steps) {
        size_t before = pcodesim_translations_reused();
        SimRun r = sim_statement(s.statement);
        EXPECT_EQ(r.status, PROC_HALTED) << s.statement;
        EXPECT_EQ(sim_statement("get();").word, s.g) << s.statement;
        if (s.takes_back) {
            EXPECT_GT(pcodesim_translations_reused(), before) << s.statement;
        }
    }
    EXPECT_GT(pcodesim_machine_code_blocks(), 0u);
}

// Loading the same program again (without a reset of the board, as a
// second load does) gives the same bytes at the same places: its blocks
// come back, and a changed function is translated anew.
TEST(TranslatedStatements, ProgramLoadedAgainTakesItsBlocksBack)
{
    harness_setup();
    const std::string first =
        "int f() { int i; int s; s = 0; for (i = 0; i < 200; i++) s = s + i; return s; }";
    const std::string changed =
        "int f() { int i; int s; s = 0; for (i = 0; i < 200; i++) s = s - i; return s; }";
    struct Load {
        const std::string &source;
        int32_t result;
        bool takes_back;
    };
    const Load loads[] = {{first, 19900, false}, {first, 19900, true}, {changed, -19900, false},
                          {first, 19900, true}};
    sim_load_program(first);
    for (const Load &l : loads) {
        Compiled program = compile_source(l.source, true);
        ASSERT_EQ(program.errors, 0) << program.output;
        pcodesim_load(BOARD_CODE_BASE, program.code.data(), program.code.size());
        ASSERT_EQ(sim_statement("_init_globals();").status, PROC_HALTED);
        size_t before = pcodesim_translations_reused();
        EXPECT_EQ(sim_statement("f();").word, l.result) << l.source;
        if (l.takes_back) {
            EXPECT_GT(pcodesim_translations_reused(), before) << l.source;
        }
    }
}
