// Machine code for translated blocks on x86-64 hosts; elsewhere there is
// none and blocks run in the uop interpreter.
#include "pcodesim/jit.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "pcode/board_map.h"
#include "pcodesim/pcodesim.h"
#include "pcodesim/sim_internal.h"

bool sim_jit_enabled = true;

#if defined(__x86_64__) && defined(__linux__)

#include <sys/mman.h>
#include <unistd.h>

namespace {

// ---------------------------------------------------------------- memory
// Code lives in chunks mapped twice, writable and executable, so that no
// protection changes per block; where the system refuses that, a chunk is
// executable only and the pages of a block are made writable while it is
// written. Pieces are packed in granules and freed pieces go back to lists
// by size.
constexpr size_t CHUNK = 1 << 20;
constexpr int CLASSES = 10;  // 256 bytes .. 128 KB
constexpr size_t SMALLEST = 256;

struct Chunk {
    uint8_t *rx;
    uint8_t *rw;  // rx where there is no second mapping
    size_t used;
};
struct Piece {
    uint8_t *rx;
    uint8_t *rw;
};
// Never destroyed: blocks kept to the end free their code while the
// program's statics go.
struct CodeSpace {
    std::vector<Chunk> chunks;
    std::vector<Piece> free_lists[CLASSES];
    bool single = false;  // no second mapping on this system
};
CodeSpace &space()
{
    static CodeSpace *s = new CodeSpace;
    return *s;
}
uint32_t live_blocks = 0;

int size_class(size_t n)
{
    size_t s = SMALLEST;
    for (int c = 0; c < CLASSES; c++, s <<= 1)
        if (n <= s)
            return c;
    return -1;
}

// Only the pages of [p, p + n).
bool set_writable(void *p, size_t n, bool w)
{
    uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    uintptr_t lo = (uintptr_t)p & ~(page - 1), hi = ((uintptr_t)p + n + page - 1) & ~(page - 1);
    return mprotect((void *)lo, hi - lo, w ? PROT_READ | PROT_WRITE : PROT_READ | PROT_EXEC) == 0;
}

bool map_twice(Chunk *c)
{
    int fd = memfd_create("velk-code", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    void *rx = MAP_FAILED, *rw = MAP_FAILED;
    if (ftruncate(fd, CHUNK) == 0) {
        rx = mmap(nullptr, CHUNK, PROT_READ | PROT_EXEC, MAP_SHARED, fd, 0);
        rw = mmap(nullptr, CHUNK, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    close(fd);
    if (rx == MAP_FAILED || rw == MAP_FAILED) {
        if (rx != MAP_FAILED)
            munmap(rx, CHUNK);
        if (rw != MAP_FAILED)
            munmap(rw, CHUNK);
        return false;
    }
    *c = {(uint8_t *)rx, (uint8_t *)rw, 0};
    return true;
}

bool new_chunk()
{
    CodeSpace &cs = space();
    Chunk c;
    if (cs.single || !map_twice(&c)) {
        cs.single = true;
        void *p = mmap(nullptr, CHUNK, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return false;
        c = {(uint8_t *)p, (uint8_t *)p, 0};
    }
    cs.chunks.push_back(c);
    return true;
}

bool code_alloc(size_t n, Piece *out)
{
    int c = size_class(n);
    if (c < 0)
        return false;
    std::vector<Piece> &free_list = space().free_lists[c];
    if (!free_list.empty()) {
        *out = free_list.back();
        free_list.pop_back();
        return true;
    }
    std::vector<Chunk> &chunks = space().chunks;
    size_t s = SMALLEST << c;
    if ((chunks.empty() || chunks.back().used + s > CHUNK) && !new_chunk())
        return false;
    Chunk &last = chunks.back();
    *out = {last.rx + last.used, last.rw + last.used};
    last.used += s;
    return true;
}

void code_free(void *rx, size_t n)
{
    int c = size_class(n);
    if (c < 0)
        return;
    for (const Chunk &ch : space().chunks)
        if ((uint8_t *)rx >= ch.rx && (uint8_t *)rx < ch.rx + CHUNK) {
            space().free_lists[c].push_back({(uint8_t *)rx, ch.rw + ((uint8_t *)rx - ch.rx)});
            return;
        }
}

// Copies n bytes of code to the piece.
bool code_write(const Piece &p, const uint8_t *code, size_t n)
{
    if (!space().single) {
        memcpy(p.rw, code, n);
        return true;
    }
    if (!set_writable(p.rx, n, true))
        return false;
    memcpy(p.rx, code, n);
    return set_writable(p.rx, n, false);
}

// ---------------------------------------------------------------- encoding
enum Reg : int {
    RAX = 0, RCX, RDX, RBX, RSP, RBP, RSI, RDI, R8, R9, R10, R11, R12, R13, R14, R15
};
constexpr int NO_REG = -1;

// [base + index * (1 << scale) + disp]
struct Mem {
    int base;
    int index;
    int32_t disp;
    int scale = 0;
};

enum Cond : uint8_t {
    C_B = 2, C_AE = 3, C_E = 4, C_NE = 5, C_BE = 6, C_A = 7, C_P = 0xA, C_NP = 0xB,
    C_L = 0xC, C_GE = 0xD, C_LE = 0xE, C_G = 0xF
};
// Conditions come in pairs that differ in the lowest bit.
constexpr Cond negate(Cond c) { return (Cond)(c ^ 1); }
// When a word or long compare gives 1 (lt and gt are signed).
constexpr Cond compare_cond(Op op)
{
    return op == Op::lt2 || op == Op::lt4 ? C_L : op == Op::gt2 || op == Op::gt4 ? C_G : C_E;
}

// The group-1 ALU operations, by their number in the encoding.
enum class Alu : uint8_t { add = 0, or_ = 1, and_ = 4, sub = 5, xor_ = 6, cmp = 7 };
// Scalar single-precision SSE operations (F3 0F op).
enum class Sse : uint8_t { addss = 0x58, mulss = 0x59, subss = 0x5C, divss = 0x5E };

// Code is written into a scratch buffer taken for the compile (one per
// compiler alive: the block's and a trial's), never grown: a block that does
// not fit gets no code.
constexpr size_t SCRATCH = 256 * 1024;
std::vector<uint8_t *> &scratch_pool()
{
    static auto *pool = new std::vector<uint8_t *>;
    return *pool;
}

struct Asm {
    uint8_t *p;
    size_t n = 0;
    Asm()
    {
        std::vector<uint8_t *> &pool = scratch_pool();
        if (pool.empty()) {
            p = new uint8_t[SCRATCH];
        } else {
            p = pool.back();
            pool.pop_back();
        }
    }
    ~Asm() { scratch_pool().push_back(p); }
    Asm(const Asm &) = delete;
    Asm &operator=(const Asm &) = delete;
    size_t size() const { return n; }
    bool overflowed() const { return n > SCRATCH - 16; }
    void byte(uint32_t v)
    {
        if (n < SCRATCH) [[likely]]
            p[n] = (uint8_t)v;
        n++;
    }
    void d32(uint32_t v)
    {
        if (n + 4 <= SCRATCH) [[likely]]
            memcpy(p + n, &v, 4);
        n += 4;
    }
    void rex(bool w, int reg, int index, int base, bool force = false)
    {
        uint8_t r = (uint8_t)(0x40 | (w ? 8 : 0) | ((reg >> 3) & 1) << 2 |
                              ((index >= 0 ? index >> 3 : 0) & 1) << 1 | ((base >> 3) & 1));
        if (r != 0x40 || force)
            byte(r);
    }
    // prefix bytes, REX, opcode bytes, then the operand
    void op_m(std::initializer_list<uint8_t> pre, std::initializer_list<uint8_t> opc, int reg,
              Mem m, bool w = false, bool force_rex = false)
    {
        for (uint8_t p : pre)
            byte(p);
        rex(w, reg, m.index, m.base, force_rex);
        for (uint8_t o : opc)
            byte(o);
        if (m.index >= 0 || (m.base & 7) == 4) {
            byte(0x80 | (reg & 7) << 3 | 4);
            byte(m.scale << 6 | (m.index >= 0 ? (m.index & 7) : 4) << 3 | (m.base & 7));
        } else {
            byte(0x80 | (reg & 7) << 3 | (m.base & 7));
        }
        d32((uint32_t)m.disp);
    }
    void op_r(std::initializer_list<uint8_t> pre, std::initializer_list<uint8_t> opc, int reg,
              int rm, bool w = false, bool force_rex = false)
    {
        for (uint8_t p : pre)
            byte(p);
        rex(w, reg, -1, rm, force_rex);
        for (uint8_t o : opc)
            byte(o);
        byte(0xC0 | (reg & 7) << 3 | (rm & 7));
    }

    void movzx16(int r, Mem m) { op_m({}, {0x0F, 0xB7}, r, m); }
    void movzx8(int r, Mem m) { op_m({}, {0x0F, 0xB6}, r, m); }
    void load32(int r, Mem m) { op_m({}, {0x8B}, r, m); }
    void store32(Mem m, int r) { op_m({}, {0x89}, r, m); }
    void store16(Mem m, int r) { op_m({0x66}, {0x89}, r, m); }
    void store8(Mem m, int r) { op_m({}, {0x88}, r, m, false, r >= 4); }
    void store16i(Mem m, uint16_t v)
    {
        op_m({0x66}, {0xC7}, 0, m);
        byte(v);
        byte(v >> 8);
    }
    void store8i(Mem m, uint8_t v)
    {
        op_m({}, {0xC6}, 0, m);
        byte(v);
    }
    void store32i(Mem m, uint32_t v)
    {
        op_m({}, {0xC7}, 0, m);
        d32(v);
    }
    void lea(int r, Mem m) { op_m({}, {0x8D}, r, m); }
    void rol16_8(int r)
    {
        op_r({0x66}, {0xC1}, 0, r);
        byte(8);
    }
    void bswap(int r)
    {
        rex(false, 0, -1, r);
        byte(0x0F);
        byte(0xC8 + (r & 7));
    }
    void mov(int dst, int src)
    {
        if (dst != src)
            op_r({}, {0x89}, src, dst);
    }
    void movi(int r, uint32_t v)
    {
        rex(false, 0, -1, r);
        byte(0xB8 + (r & 7));
        d32(v);
    }
    void movi64(int r, uint64_t v)
    {
        rex(true, 0, -1, r);
        byte(0xB8 + (r & 7));
        d32((uint32_t)v);
        d32((uint32_t)(v >> 32));
    }
    void mov64(int dst, int src) { op_r({}, {0x89}, src, dst, true); }
    void alu(Alu op, int dst, int src) { op_r({}, {(uint8_t)((int)op * 8 + 1)}, src, dst); }
    void alui(Alu op, int dst, uint32_t v, bool w = false)
    {
        op_r({}, {0x81}, (int)op, dst, w);
        d32(v);
    }
    void alui_m(Alu op, Mem m, uint32_t v)
    {
        op_m({}, {0x81}, (int)op, m);
        d32(v);
    }
    // dst -= [m], 32 bits
    void sub_m(int dst, Mem m) { op_m({}, {0x2B}, dst, m); }
    // byte [m] -= src
    void sub8_to_m(Mem m, int src) { op_m({}, {0x28}, src, m); }
    // dst |= byte [m]
    void or8_m(int dst, Mem m) { op_m({}, {0x0A}, dst, m); }
    void test8(int a, int b) { op_r({}, {0x84}, b, a); }
    void test64(int a, int b) { op_r({}, {0x85}, b, a, true); }
    void test_i(int r, uint32_t v)
    {
        op_r({}, {0xF7}, 0, r);
        d32(v);
    }
    void movsx8(int r, Mem m) { op_m({}, {0x0F, 0xBE}, r, m); }
    void movsx16(int r, Mem m) { op_m({}, {0x0F, 0xBF}, r, m); }
    void load64(int r, Mem m) { op_m({}, {0x8B}, r, m, true); }
    void store64(Mem m, int r) { op_m({}, {0x89}, r, m, true); }
    void add64(int dst, int src) { op_r({}, {0x01}, src, dst, true); }
    void jmp_r(int r) { op_r({}, {0xFF}, 4, r); }
    void cmp16(int a, int b) { op_r({0x66}, {0x39}, b, a); }
    void cmp16i(int a, uint16_t v)
    {
        op_r({0x66}, {0x81}, 7, a);
        byte(v);
        byte(v >> 8);
    }
    void cmp8i_m(Mem m, uint8_t v)
    {
        op_m({}, {0x80}, 7, m);
        byte(v);
    }
    void imul(int dst, int src) { op_r({}, {0x0F, 0xAF}, dst, src); }
    void movzx16r(int dst, int src) { op_r({}, {0x0F, 0xB7}, dst, src); }
    void movsx16r(int dst, int src) { op_r({}, {0x0F, 0xBF}, dst, src); }
    void movzx8r(int dst, int src) { op_r({}, {0x0F, 0xB6}, dst, src, false, src >= 4); }
    void setcc(Cond c, int r) { op_r({}, {0x0F, (uint8_t)(0x90 + c)}, 0, r, false, r >= 4); }
    void shri(int r, uint8_t n)
    {
        op_r({}, {0xC1}, 5, r);
        byte(n);
    }
    void shli(int r, uint8_t n)
    {
        op_r({}, {0xC1}, 4, r);
        byte(n);
    }
    void cdq() { byte(0x99); }
    void add64_m(Mem m, int r) { op_m({}, {0x01}, r, m, true); }
    void inc_m(Mem m) { op_m({}, {0xFF}, 0, m); }
    void dec_m(Mem m) { op_m({}, {0xFF}, 1, m); }
    void cmp16i_m(Mem m, uint16_t v)
    {
        op_m({0x66}, {0x81}, 7, m);
        byte(v);
        byte(v >> 8);
    }
    void test8i_m(Mem m, uint8_t v)
    {
        op_m({}, {0xF6}, 0, m);
        byte(v);
    }
    void idiv(int r) { op_r({}, {0xF7}, 7, r); }
    void test(int a, int b) { op_r({}, {0x85}, b, a); }
    void push(int r)
    {
        rex(false, 0, -1, r);
        byte(0x50 + (r & 7));
    }
    void pop(int r)
    {
        rex(false, 0, -1, r);
        byte(0x58 + (r & 7));
    }
    void call(int r) { op_r({}, {0xFF}, 2, r); }
    void ret() { byte(0xC3); }
    // SSE, on XMM register numbers
    void movd_to_x(int x, int r) { op_r({0x66}, {0x0F, 0x6E}, x, r); }
    void movd_from_x(int r, int x) { op_r({0x66}, {0x0F, 0x7E}, x, r); }
    void sse(Sse op, int dst, int src) { op_r({0xF3}, {0x0F, (uint8_t)op}, dst, src); }
    void ucomiss(int a, int b) { op_r({}, {0x0F, 0x2E}, a, b); }
    void movaps(int dst, int src) { op_r({}, {0x0F, 0x28}, dst, src); }
    void xorps(int dst, int src) { op_r({}, {0x0F, 0x57}, dst, src); }
    void movdqu_store(Mem m, int x) { op_m({0xF3}, {0x0F, 0x7F}, x, m); }
    void movdqu_load(int x, Mem m) { op_m({0xF3}, {0x0F, 0x6F}, x, m); }
    void cvtsi2ss(int x, int r) { op_r({0xF3}, {0x0F, 0x2A}, x, r); }

    // jumps to labels, patched at the end
    std::vector<std::pair<size_t, int>> fixups;
    std::vector<int64_t> labels;
    int label()
    {
        labels.push_back(-1);
        return (int)labels.size() - 1;
    }
    void bind(int l) { labels[(size_t)l] = (int64_t)n; }
    void jcc(Cond c, int l)
    {
        byte(0x0F);
        byte(0x80 + c);
        fixups.push_back({n, l});
        d32(0);
    }
    void jmp(int l)
    {
        byte(0xE9);
        fixups.push_back({n, l});
        d32(0);
    }
    void call_label(int l)
    {
        byte(0xE8);
        fixups.push_back({n, l});
        d32(0);
    }
    bool resolve()
    {
        if (overflowed())
            return false;
        for (auto [at, l] : fixups) {
            if (labels[(size_t)l] < 0)
                return false;
            int32_t rel = (int32_t)(labels[(size_t)l] - (int64_t)(at + 4));
            memcpy(p + at, &rel, 4);
        }
        return true;
    }
};

// ---------------------------------------------------------------- compiler
constexpr int BASE = RBX;   // board memory
constexpr int SP0 = R12;    // SP at the block's entry
constexpr int LEFT = R13;   // ctx->left
constexpr int CTX = R14;
constexpr int COUNT = R15;  // ctx->count
// Registers that hold stack values between uops; RAX, RCX, RDX are scratch.
constexpr int POOL[] = {RSI, RDI, R8, R9, R10, R11, RBP};
// Caller-saved pool registers, kept across the slice-end call.
constexpr int SAVED[] = {RSI, RDI, R8, R9, R10, R11};

constexpr int32_t CTX_LEFT = offsetof(SimJitCtx, left);
constexpr int32_t CTX_COUNT = offsetof(SimJitCtx, count);
constexpr int32_t CTX_ORIGIN = offsetof(SimJitCtx, origin);
constexpr int32_t CTX_SP = offsetof(SimJitCtx, sp);
constexpr int32_t CTX_STAT = offsetof(SimJitCtx, stat);
constexpr int32_t CTX_K = offsetof(SimJitCtx, k);

// At most this many values in registers at a loop's head: the body needs
// some for its own.
constexpr size_t HEAD_VALUES = 5;

// XMM registers that hold float values the code also has as bits in a
// general register; the helper call keeps them.
constexpr int XFIRST = 2, XLAST = 7;

// A stack value the code knows: `size` bytes at SP0 + off, as a host number
// in a register, or a constant.
struct Cached {
    int32_t off;
    int32_t size;
    int reg;         // NO_REG for a constant
    uint32_t value;  // the constant
    bool addr;       // the word is the address SP0 + target
    int32_t target;
    // At a loop's head: the store of this value is still owed to memory
    // (it is made on the way out, or dropped when written again).
    bool owed = false;
    // The word is the address of an element of a global array: a store
    // through it is taken to miss the stack (and checked).
    bool element = false;
};

// A store not yet made: stack bytes overwritten before anyone can look at
// them are never written. Every way out of the code makes the rest.
struct Pending {
    int32_t off;
    int32_t size;
    int reg;  // NO_REG: the constant
    uint32_t value;
    bool addr = false;  // the constant is the offset of a stack byte from SP0
};

// Offset of a field of SimBlock, which offsetof does not take.
template <typename T>
int32_t block_field(T SimBlock::*field)
{
    static SimBlock probe;
    return (int32_t)((const uint8_t *)&(probe.*field) - (const uint8_t *)&probe);
}

// The slice-end routine every block calls (Compiler::emit_shared_slice).
void *slice_code = nullptr;

struct Compiler {
    const SimBlock *b;
    SimJitSliceEnd slice_end;
    Asm a;
    std::vector<Cached> cache;
    std::vector<Pending> pending;
    bool checked = true;  // whether uops check the slice's budget
    int32_t d = 0;     // SP minus SP0 as the current uop goes
    int32_t d0 = 0;    // the same before it
    uint32_t k = 0;    // the current uop
    uint32_t pinned = 0;  // pool registers the current uop still needs
    // shadow[r]: an XMM register with the float whose bits r holds, or -1
    std::array<int8_t, 16> shadow{};
    int next_x = XFIRST;
    void no_shadows() { shadow.fill(-1); }
    int alloc_x(int avoid1, int avoid2)
    {
        for (;;) {
            int x = next_x;
            next_x = next_x == XLAST ? XFIRST : next_x + 1;
            if (x == avoid1 || x == avoid2)
                continue;
            for (int8_t &s : shadow)
                if (s == x)
                    s = -1;
            return x;
        }
    }
    // The float in general register r, in an XMM register (scratch xs if it
    // has to be moved there).
    int as_x(int r, int xs)
    {
        if (shadow[r] >= 0)
            return shadow[r];
        a.movd_to_x(xs, r);
        return xs;
    }
    int head = -1;
    int reload = -1;  // the head, with the values it keeps read from memory
    int epilogue = -1;
    struct Stub {
        int label;
        uint32_t k;
        int32_t d;
        bool slice;
        int back;  // where the slice-end stub goes on
        std::vector<Pending> stores;
        // Leaving the block for another pc, with the uop's instructions
        // through `end` done (a branch taken, a return, the block's end).
        bool leave = false;
        uint16_t target = 0;
        int target_reg = NO_REG;  // or the pc is in this register
        uint32_t end = 0;
        bool checked = true;  // from the copy that checks the budget
    };
    bool block_left = false;  // the current uop leaves the block in any case
    std::vector<Stub> stubs;
    int exit_label = -1;  // of the current uop

    Mem stack(int32_t off) const { return Mem{BASE, SP0, off}; }
    bool in_range(int32_t off, int32_t size) const
    {
        return off >= b->sp_lo && off + size <= b->sp_hi;
    }

    // ---- stores
    void emit_store(const Pending &p)
    {
        if (p.addr) {
            a.lea(RAX, Mem{SP0, -1, (int32_t)p.value});
            a.rol16_8(RAX);
            a.store16(stack(p.off), RAX);
        } else if (p.reg == NO_REG) {
            if (p.size == 2)
                a.store16i(stack(p.off), (uint16_t)(p.value >> 8 | p.value << 8));
            else
                a.store32i(stack(p.off), __builtin_bswap32(p.value));
        } else if (p.size == 2) {
            a.mov(RAX, p.reg);
            a.rol16_8(RAX);
            a.store16(stack(p.off), RAX);
        } else {
            a.mov(RAX, p.reg);
            a.bswap(RAX);
            a.store32(stack(p.off), RAX);
        }
    }
    void flush_if(auto pred)
    {
        for (const Pending &p : pending)
            if (pred(p))
                emit_store(p);
        std::erase_if(pending, pred);
    }
    void flush_all() { flush_if([](const Pending &) { return true; }); }
    // before memory at [off, off + size) is read or written another way
    void flush_over(int32_t off, int32_t size)
    {
        flush_if([&](const Pending &p) { return p.off < off + size && off < p.off + p.size; });
    }
    void defer(Pending n)
    {
        // a store it covers is dead; a long whose high word it covers
        // still owes its low word; one it covers in part otherwise is made
        // first
        std::erase_if(pending, [&](const Pending &p) { return p.off >= n.off && p.off + p.size <= n.off + n.size; });
        for (Pending &p : pending)
            if (p.size == 4 && !p.addr && p.off >= n.off && p.off + 2 <= n.off + n.size &&
                n.off + n.size <= p.off + 2)
                p = {p.off + 2, 2, p.reg, p.value & 0xFFFF};
        flush_over(n.off, n.size);
        pending.push_back(n);
    }

    // ---- the register cache
    bool used(int r) const
    {
        for (const Cached &c : cache)
            if (c.reg == r)
                return true;
        for (const Pending &p : pending)
            if (p.reg == r)
                return true;
        return false;
    }
    // A register for a new value. Making room may write a pending store,
    // which goes through RAX: scratch values must not be live across it.
    int fresh()
    {
        for (int r : POOL)
            if (!used(r) && !(pinned >> r & 1)) {
                pinned |= 1u << r;
                shadow[r] = -1;
                return r;
            }
        // the oldest value not in use by this uop gives way
        for (size_t i = 0; i < pending.size() + cache.size(); i++) {
            int r = i < pending.size() ? pending[i].reg : cache[i - pending.size()].reg;
            if (r == NO_REG || (pinned >> r & 1))
                continue;
            flush_if([&](const Pending &p) { return p.reg == r; });
            std::erase_if(cache, [&](const Cached &c) { return c.reg == r; });
            pinned |= 1u << r;
            shadow[r] = -1;
            return r;
        }
        return NO_REG;  // not reached: a uop pins at most five
    }
    Cached *find(int32_t off, int32_t size)
    {
        for (Cached &c : cache)
            if (c.off == off && c.size == size)
                return &c;
        return nullptr;
    }
    void forget(int32_t off, int32_t size)
    {
        std::erase_if(cache, [&](const Cached &c) { return c.off < off + size && off < c.off + c.size; });
    }
    void remember(int32_t off, int32_t size, int r, bool addr = false, int32_t target = 0)
    {
        forget(off, size);
        cache.push_back({off, size, r, 0, addr, target});
    }
    // a register for a known value, or NO_REG
    int known(int32_t off, int32_t size)
    {
        Cached *c = find(off, size);
        if (!c)
            return NO_REG;
        if (c->reg == NO_REG) {
            uint32_t v = c->value;
            bool addr = c->addr;
            int32_t target = c->target;
            int r = fresh();
            if (addr) {
                a.lea(r, Mem{SP0, -1, target});
                a.movzx16r(r, r);
            } else {
                a.movi(r, v);
            }
            c = find(off, size);  // fresh() may have moved the list
            if (!c) {
                remember(off, size, r);
                return r;
            }
            c->reg = r;
        }
        pinned |= 1u << c->reg;
        return c->reg;
    }

    // ---- stack access (offsets relative to SP0)
    int ld16(int32_t off)
    {
        int r = known(off, 2);
        if (r != NO_REG)
            return r;
        flush_over(off, 2);
        r = fresh();
        a.movzx16(r, stack(off));
        a.rol16_8(r);
        remember(off, 2, r);
        return r;
    }
    int ld32(int32_t off)
    {
        int r = known(off, 4);
        if (r != NO_REG)
            return r;
        flush_over(off, 4);
        r = fresh();
        a.load32(r, stack(off));
        a.bswap(r);
        remember(off, 4, r);
        return r;
    }
    void st16(int32_t off, int r)
    {
        defer({off, 2, r, 0});
        remember(off, 2, r);
    }
    void st32(int32_t off, int r)
    {
        defer({off, 4, r, 0});
        remember(off, 4, r);
    }
    void st16k(int32_t off, uint16_t v)
    {
        defer({off, 2, NO_REG, v});
        forget(off, 2);
        cache.push_back({off, 2, NO_REG, v, false, 0});
    }
    void st32k(int32_t off, uint32_t v)
    {
        defer({off, 4, NO_REG, v});
        forget(off, 4);
        cache.push_back({off, 4, NO_REG, v, false, 0});
    }
    // a byte of the stack, written at once
    void st8(int32_t off, int r)
    {
        flush_over(off, 1);
        a.mov(RAX, r);
        a.store8(stack(off), RAX);
        forget(off, 1);
    }
    void st8k(int32_t off, uint8_t v)
    {
        flush_over(off, 1);
        a.store8i(stack(off), v);
        forget(off, 1);
    }
    int ld8(int32_t off)
    {
        flush_over(off, 1);
        int r = fresh();
        a.movzx8(r, stack(off));
        return r;
    }
    int konst(uint32_t v)
    {
        int r = fresh();
        a.movi(r, v);
        return r;
    }
    // Stores the address SP0 + target as a board word: made only when the
    // store is, and put in a register only when the word is read.
    void st16addr(int32_t off, int32_t target)
    {
        defer({off, 2, NO_REG, (uint32_t)target, true});
        forget(off, 2);
        cache.push_back({off, 2, NO_REG, 0, true, target});
    }
    // Whether the word at off is known to be the address of a stack byte.
    bool addr_at(int32_t off, int32_t *target)
    {
        const Cached *c = find(off, 2);
        if (!c || !c->addr)
            return false;
        *target = c->target;
        return true;
    }
    // Before memory outside the known stack is read or written: it may be
    // the stack all the same.
    void leave_stack()
    {
        flush_all();
    }
    // Stack bytes the code knows something of: [lo, hi) relative to SP0;
    // false when nothing.
    bool known_span(bool with_cache, int32_t *lo, int32_t *hi) const
    {
        bool any = false;
        auto add = [&](int32_t off, int32_t size) {
            *lo = any ? std::min(*lo, off) : off;
            *hi = any ? std::max(*hi, off + size) : off + size;
            any = true;
        };
        for (const Pending &p : pending)
            add(p.off, p.size);
        if (with_cache)
            for (const Cached &c : cache)
                add(c.off, c.size);
        return any;
    }
    // Jumps to `hit` when `size` bytes at the board address in r (not RAX
    // or RCX) meet the stack bytes [SP0 + lo, SP0 + hi).
    void jump_if_meets(int r, int32_t size, int32_t lo, int32_t hi, int hit)
    {
        int miss = a.label();
        a.lea(RAX, Mem{SP0, -1, hi});
        a.alu(Alu::cmp, r, RAX);
        a.jcc(C_AE, miss);
        a.lea(RCX, Mem{r, -1, size});
        a.lea(RAX, Mem{SP0, -1, lo});
        a.alu(Alu::cmp, RCX, RAX);
        a.jcc(C_G, hit);
        a.bind(miss);
    }
    // Whether a store of `size` bytes through the address in rx, the word
    // at off, can leave every stack value the code knows where it is:
    // when the word is an element's address, with a check that leaves the
    // code (before the uop) where the store would meet those values.
    bool store_misses_stack(int32_t off, int rx, int32_t size)
    {
        const Cached *c = find(off, 2);
        if (!c || !c->element)
            return false;
        int32_t lo, hi;
        if (known_span(true, &lo, &hi))
            jump_if_meets(rx, size, lo, hi, exit_here());
        return true;
    }
    // Before `size` bytes at the board address in r (or at `at` when r is
    // NO_REG) are read: the stores still owed are made first when the
    // bytes may be among them, and stay owed (making them again writes
    // the same bytes), so that the code goes on alike either way.
    void before_read(int r, uint32_t at, int32_t size)
    {
        int32_t lo, hi;
        if (!known_span(false, &lo, &hi))
            return;
        if (r == NO_REG) {
            a.movi(RDX, at);
            r = RDX;
        }
        int hit = a.label(), back = a.label();
        jump_if_meets(r, size, lo, hi, hit);
        a.bind(back);
        sides.push_back({hit, back, pending});
    }
    // Where before_read makes the stores, out of the way.
    struct Side {
        int label;
        int back;
        std::vector<Pending> stores;
    };
    std::vector<Side> sides;
    // Globals read by the block, found apart from its stack on entry.
    std::vector<uint32_t> entry_checked;
    void check_globals_on_entry();
    // Before a read of `size` bytes at the address in r (or at `at`) that
    // is taken to miss the stack (a global, an element of a global array):
    // leaves the code (before the uop) where it would meet a store still
    // owed.
    void read_misses_stack(int r, uint32_t at, int32_t size)
    {
        int32_t lo, hi;
        if (!known_span(false, &lo, &hi))
            return;
        if (r == NO_REG && size == 2 &&
            std::find(entry_checked.begin(), entry_checked.end(), at) != entry_checked.end())
            return;
        if (r == NO_REG) {
            a.movi(RDX, at);
            r = RDX;
        }
        jump_if_meets(r, size, lo, hi, exit_here());
    }

    // ---- leaving
    bool same_stores(const std::vector<Pending> &x) const
    {
        if (x.size() != pending.size())
            return false;
        for (size_t i = 0; i < x.size(); i++)
            if (x[i].off != pending[i].off || x[i].size != pending[i].size ||
                x[i].reg != pending[i].reg || x[i].value != pending[i].value ||
                x[i].addr != pending[i].addr)
                return false;
        return true;
    }
    int exit_here()
    {
        if (exit_label < 0 || !same_stores(stubs[(size_t)exit_stub].stores)) {
            exit_label = a.label();
            exit_stub = (int)stubs.size();
            stubs.push_back({exit_label, k, d0, false, -1, pending});
        }
        return exit_label;
    }
    int exit_stub = -1;
    int32_t off_inner = 0, off_sp_lo = 0, off_sp_hi = 0;
    size_t inner_offset = 0;  // where a chained block's code goes on
    // A way out to `target` (or the pc in target_reg) with SP at d_after,
    // making the pending stores and then `extra`.
    int leave_here(uint16_t target, int target_reg, int32_t d_after,
                   std::initializer_list<Pending> extra, uint32_t end)
    {
        int l = a.label();
        Stub st{l, k, d_after, false, -1, pending};
        st.stores.insert(st.stores.end(), extra.begin(), extra.end());
        st.leave = true;
        st.target = target;
        st.target_reg = target_reg;
        st.end = end;
        st.checked = checked;
        stubs.push_back(st);
        return l;
    }

    // ---- operators on host numbers (zero-extended words, longs, float bits)
    // r = x op y into a fresh register
    int word_op(Op op, int x, int y)
    {
        int r = fresh();
        switch (op) {
        case Op::add2: a.mov(r, x); a.alu(Alu::add, r, y); a.movzx16r(r, r); break;
        case Op::sub2: a.mov(r, x); a.alu(Alu::sub, r, y); a.movzx16r(r, r); break;
        case Op::mult2: a.mov(r, x); a.imul(r, y); a.movzx16r(r, r); break;
        case Op::bitand2: a.mov(r, x); a.alu(Alu::and_, r, y); break;
        case Op::bitor2: a.mov(r, x); a.alu(Alu::or_, r, y); break;
        case Op::bitxor2: a.mov(r, x); a.alu(Alu::xor_, r, y); break;
        default:
            a.cmp16(x, y);
            a.setcc(compare_cond(op), RAX);
            a.movzx8r(r, RAX);
        }
        return r;
    }
    int long_op(Op op, int x, int y)
    {
        int r = fresh();
        switch (op) {
        case Op::add4: a.mov(r, x); a.alu(Alu::add, r, y); break;
        case Op::sub4: a.mov(r, x); a.alu(Alu::sub, r, y); break;
        case Op::mult4: a.mov(r, x); a.imul(r, y); break;
        default:
            a.alu(Alu::cmp, x, y);
            a.setcc(compare_cond(op), RAX);
            a.movzx8r(r, RAX);
        }
        return r;
    }
    // Float x op y (bits in registers) into a fresh register; leaves the
    // block for a zero divisor or a result that is not finite.
    int float_op(Op op, int x, int y)
    {
        if (op == Op::fdiv) {
            a.test_i(y, 0x7FFFFFFF);  // a zero of either sign
            a.jcc(C_E, exit_here());
        }
        int xa = as_x(x, 0), xb = as_x(y, 1);
        int xr = alloc_x(xa, xb);
        a.movaps(xr, xa);
        a.sse(sse_of(op), xr, xb);
        int r = fresh();
        a.movd_from_x(r, xr);
        shadow[r] = (int8_t)xr;
        // the exponent all ones (infinite or NaN): twice the bits, unsigned
        a.lea(RAX, Mem{r, r, 0});
        a.alui(Alu::cmp, RAX, 0xFF000000);
        a.jcc(C_AE, exit_here());
        return r;
    }
    static Sse sse_of(Op op)
    {
        switch (op) {
        case Op::fadd: return Sse::addss;
        case Op::fsub: return Sse::subss;
        case Op::fmult: return Sse::mulss;
        default: return Sse::divss;
        }
    }
    // 1 or 0 for a float compare
    int float_cmp(Op op, int x, int y)
    {
        int xa = as_x(x, 0), xb = as_x(y, 1);
        int r = fresh();
        if (op == Op::fequal) {
            a.ucomiss(xa, xb);
            a.setcc(C_E, RAX);
            a.setcc(C_NP, RCX);
            a.alu(Alu::and_, RAX, RCX);
        } else if (op == Op::flt) {
            a.ucomiss(xb, xa);
            a.setcc(C_A, RAX);
        } else {
            a.ucomiss(xa, xb);
            a.setcc(C_A, RAX);
        }
        a.movzx8r(r, RAX);
        return r;
    }

    // Leaves unless the board address in r (a word) may be read as `size`
    // bytes.
    void read_check(int r, int32_t size)
    {
        a.alui(Alu::cmp, r, 64);
        a.jcc(C_B, exit_here());
        a.alui(Alu::cmp, r, 65536u - (uint32_t)size);
        a.jcc(C_A, exit_here());
    }
    // Leaves unless `size` bytes at the address in r may be written by a
    // block: in memory and on no flagged line. The store may hit any stack
    // value the code knows: the caller makes the pending stores before it
    // and forgets every value after it.
    void write_check(int r, int32_t size)
    {
        a.alui(Alu::cmp, r, 65536u - (uint32_t)size);
        a.jcc(C_A, exit_here());
        a.movi64(RDX, (uint64_t)(uintptr_t)sim_line_flags);
        a.mov(RCX, r);
        a.shri(RCX, SIM_LINE_SHIFT);
        if (size == 1) {
            // one byte is on one line
            a.cmp8i_m(Mem{RDX, RCX, 0}, 0);
            a.jcc(C_NE, exit_here());
            return;
        }
        a.movzx8(RAX, Mem{RDX, RCX, 0});
        a.lea(RCX, Mem{r, -1, size - 1});
        a.shri(RCX, SIM_LINE_SHIFT);
        a.or8_m(RAX, Mem{RDX, RCX, 0});
        a.test8(RAX, RAX);
        a.jcc(C_NE, exit_here());
    }

    // The system time and the slice cell, brought up to the instructions
    // counted since ctx->count was last stored; RCX and RDX are used.
    void settle()
    {
        a.mov(RCX, COUNT);
        a.sub_m(RCX, Mem{CTX, -1, CTX_COUNT});
        a.load32(RDX, Mem{BASE, -1, BOARD_SYSTIME});
        a.bswap(RDX);
        a.alu(Alu::add, RDX, RCX);
        a.bswap(RDX);
        a.store32(Mem{BASE, -1, BOARD_SYSTIME}, RDX);
        a.load32(RCX, Mem{CTX, -1, CTX_COUNT});
        a.shri(RCX, 4);
        a.mov(RDX, COUNT);
        a.shri(RDX, 4);
        a.alu(Alu::sub, RDX, RCX);
        a.sub8_to_m(Mem{BASE, -1, BOARD_SLICE_CELL}, RDX);
        a.store32(Mem{CTX, -1, CTX_COUNT}, COUNT);
    }

    // Called with the uop's index in EAX where the slice ends inside it:
    // settles the count, and when slot 0 runs alone its next slice follows
    // at once, as the interpreter's slice_goes_on does it (AL 1), or nothing
    // else changes (AL 0). Keeps the pool registers. One routine for all
    // blocks: the running block's table comes from the context.
    int shared_slice = -1;
    size_t table_offset = 0;
    std::vector<int32_t> uop_d;  // SP offset at each uop's start
    void emit_shared_slice()
    {
        a.bind(shared_slice);
        int fail = a.label();
        a.store32(Mem{CTX, -1, CTX_K}, RAX);
        for (int r : {RSI, RDI, R8})
            a.push(r);
        a.mov(RSI, RAX);
        settle();
        slice_check_alone(fail);
        slice_find_boundary(fail);
        slice_commit();
        slice_start_next();
        for (int r : {R8, RDI, RSI})
            a.pop(r);
        a.movi(RAX, 1);
        a.ret();
        a.bind(fail);
        for (int r : {R8, RDI, RSI})
            a.pop(r);
        slice_call_interpreter();
        a.ret();
    }
    static constexpr uint16_t SLOT0 = BOARD_PROC_TABLE;
    // Whether slot 0 runs alone and may go on (as slice_goes_on asks); RCX
    // gets the next slice's instructions.
    void slice_check_alone(int fail)
    {
        constexpr uint16_t slot = SLOT0;
        a.movi64(RDX, (uint64_t)(uintptr_t)&sim);
        a.alui_m(Alu::cmp, Mem{RDX, -1, (int32_t)offsetof(SimState, extra_slices)}, 0);
        a.jcc(C_E, fail);
        a.cmp8i_m(Mem{RDX, -1, (int32_t)offsetof(SimState, status_changed)}, 0);
        a.jcc(C_NE, fail);
        a.cmp16i_m(Mem{CTX, -1, CTX_STAT}, slot + SLOT_STAT);
        a.jcc(C_NE, fail);
        a.cmp8i_m(Mem{BASE, -1, slot + SLOT_STAT}, PROC_RUNNING);
        a.jcc(C_NE, fail);
        a.test8i_m(Mem{BASE, -1, BOARD_CONTROL}, CONTROL_ERROR);
        a.jcc(C_NE, fail);
        a.movzx16(RCX, Mem{BASE, -1, slot + SLOT_NEXT});
        a.rol16_8(RCX);
        a.alui(Alu::cmp, RCX, slot);
        a.jcc(C_NE, fail);
        a.movsx8(RCX, Mem{BASE, -1, slot + SLOT_TICK});
        a.alui(Alu::cmp, RCX, 0);
        a.jcc(C_LE, fail);
        a.shli(RCX, 4);  // the next slice's instructions
    }
    // From the uop's entry in the table (its index in RSI): the rest of it
    // must fit in the next slice; RSI and RDI get the PC and SP of the
    // instruction boundary where the slice ends.
    void slice_find_boundary(int fail)
    {
        // the uop's entry: end, begin, pc, SP offset, first bound
        a.load64(RDX, Mem{CTX, -1, (int32_t)offsetof(SimJitCtx, block)});
        a.load64(RDX, Mem{RDX, -1, block_field(&SimBlock::code_table)});
        a.shli(RSI, 4);
        a.add64(RDX, RSI);
        // the rest of the uop must fit in the next slice
        a.load32(RAX, Mem{RDX, -1, 0});
        a.alu(Alu::sub, RAX, LEFT);
        a.alu(Alu::cmp, RAX, RCX);
        a.jcc(C_A, fail);
        a.mov(RAX, LEFT);
        a.sub_m(RAX, Mem{RDX, -1, 4});  // of its instructions, those in this slice
        a.movzx16(RSI, Mem{RDX, -1, 8});
        a.movsx16(RDI, Mem{RDX, -1, 10});
        a.alu(Alu::add, RDI, SP0);
        a.load32(R8, Mem{RDX, -1, 12});
        int at_start = a.label();
        a.test(RAX, RAX);
        a.jcc(C_E, at_start);
        a.alui(Alu::cmp, R8, SIM_NO_BOUNDS);
        a.jcc(C_E, fail);
        a.alu(Alu::add, R8, RAX);
        a.load64(RDX, Mem{CTX, -1, (int32_t)offsetof(SimJitCtx, block)});
        a.load64(RDX, Mem{RDX, -1, block_field(&SimBlock::bounds_at)});
        a.movzx16(RSI, Mem{RDX, R8, -4, 2});
        a.movsx16(RDX, Mem{RDX, R8, -2, 2});
        a.alu(Alu::add, RDI, RDX);
        a.bind(at_start);
    }
    // The slice's instructions through its end, and slot 0's PC and SP.
    void slice_commit()
    {
        constexpr uint16_t slot = SLOT0;
        a.mov(RAX, LEFT);
        a.sub_m(RAX, Mem{CTX, -1, CTX_ORIGIN});
        a.load32(RDX, Mem{BASE, -1, BOARD_SYSTIME});
        a.bswap(RDX);
        a.alu(Alu::add, RDX, RAX);
        a.bswap(RDX);
        a.store32(Mem{BASE, -1, BOARD_SYSTIME}, RDX);
        a.lea(RDX, Mem{COUNT, RAX, 0});
        a.movi64(RAX, (uint64_t)(uintptr_t)&sim.instructions);
        a.add64_m(Mem{RAX, -1, 0}, RDX);
        a.mov(RAX, RSI);
        a.rol16_8(RAX);
        a.store16(Mem{BASE, -1, slot + SLOT_PC}, RAX);
        a.mov(RAX, RDI);
        a.rol16_8(RAX);
        a.store16(Mem{BASE, -1, slot + SLOT_SP}, RAX);
    }
    // The new slice: its cell, count and budget (the commit's change to the
    // cell is overwritten here, so it is not made).
    void slice_start_next()
    {
        a.movi64(RDX, (uint64_t)(uintptr_t)&sim);
        a.dec_m(Mem{RDX, -1, (int32_t)offsetof(SimState, extra_slices)});
        a.inc_m(Mem{RDX, -1, (int32_t)offsetof(SimState, slices_run)});
        a.mov(RAX, RCX);
        a.shri(RAX, 4);
        a.store8(Mem{BASE, -1, BOARD_SLICE_CELL}, RAX);
        a.movi(COUNT, 0);
        a.store32i(Mem{CTX, -1, CTX_COUNT}, 0);
        a.store32(Mem{CTX, -1, CTX_ORIGIN}, LEFT);
        a.alu(Alu::add, LEFT, RCX);
    }
    // The interpreter's own slice_goes_on decides the rest: the pool
    // registers and the float shadows are kept across the call.
    void slice_call_interpreter()
    {
        for (int r : SAVED)
            a.push(r);
        constexpr int32_t XSAVE = 16 * (XLAST - XFIRST + 1);
        a.alui(Alu::sub, RSP, XSAVE + 8, true);
        for (int x = XFIRST; x <= XLAST; x++)
            a.movdqu_store(Mem{RSP, -1, 16 * (x - XFIRST)}, x);
        a.mov64(RDI, CTX);
        a.load32(RSI, Mem{CTX, -1, CTX_K});
        a.movi64(RAX, (uint64_t)(uintptr_t)slice_end);
        a.call(RAX);
        for (int x = XFIRST; x <= XLAST; x++)
            a.movdqu_load(x, Mem{RSP, -1, 16 * (x - XFIRST)});
        a.alui(Alu::add, RSP, XSAVE + 8, true);
        for (int j = (int)(sizeof SAVED / sizeof SAVED[0]) - 1; j >= 0; j--)
            a.pop(SAVED[j]);
        a.load32(LEFT, Mem{CTX, -1, CTX_LEFT});
        a.load32(COUNT, Mem{CTX, -1, CTX_COUNT});
    }
    // The table, one entry of 16 bytes a uop.
    void slice_table()
    {
        while (a.size() % 16 && !a.overflowed())
            a.byte(0xCC);
        table_offset = a.size();
        for (size_t j = 0; j < b->uops.size(); j++) {
            const SimUop &u = b->uops[j];
            a.d32(u.end);
            a.d32(u.begin);
            a.byte(u.pc);
            a.byte(u.pc >> 8);
            a.byte((uint32_t)uop_d[j]);
            a.byte((uint32_t)uop_d[j] >> 8);
            a.d32(u.bounds);
        }
    }

    // Goes straight on into the machine code of the block at the target,
    // when there is one and the interpreter would enter it now: the slice
    // goes on there, its SP's stack bytes are on no flagged line. Falls
    // through otherwise, with the target in RDI. Every store has been made,
    // so the pool registers are free (the target's is read first).
    void chain(const Stub &st)
    {
        int no = a.label();
        int near = a.label();
        if (st.target_reg != NO_REG)
            a.mov(RDI, st.target_reg);
        else
            a.movi(RDI, st.target);
        a.mov(RCX, LEFT);
        a.alui(Alu::sub, RCX, st.end);  // what is left of the slice
        a.jcc(C_E, no);
        a.movi64(RDX, (uint64_t)(uintptr_t)sim_block_at);
        a.load64(RDX, Mem{RDX, RDI, 0, 3});
        a.test64(RDX, RDX);
        a.jcc(C_E, no);
        a.load64(RSI, Mem{RDX, -1, off_inner});
        a.test64(RSI, RSI);
        a.jcc(C_E, no);
        a.lea(R8, Mem{SP0, -1, st.d});
        a.movzx16r(R8, R8);  // its SP
        a.load32(R9, Mem{RDX, -1, off_sp_lo});
        a.alu(Alu::add, R9, R8);
        a.jcc(C_L, no);  // below address 0
        a.load32(R10, Mem{RDX, -1, off_sp_hi});
        a.alu(Alu::add, R10, R8);
        a.alui(Alu::cmp, R10, 65536);
        a.jcc(C_G, no);
        a.alu(Alu::cmp, R10, R9);
        a.jcc(C_LE, near);
        a.movi64(R11, (uint64_t)(uintptr_t)sim_line_prefix);
        a.alui(Alu::sub, R10, 1);
        a.shri(R10, SIM_LINE_SHIFT);
        a.movzx16(R10, Mem{R11, R10, 2, 1});
        a.shri(R9, SIM_LINE_SHIFT);
        a.movzx16(R9, Mem{R11, R9, 0, 1});
        a.alu(Alu::cmp, R10, R9);
        a.jcc(C_NE, no);
        a.bind(near);
        a.store64(Mem{CTX, -1, (int32_t)offsetof(SimJitCtx, block)}, RDX);  // the block now
        if (st.checked)
            a.store32i(Mem{CTX, -1, CTX_ORIGIN}, 0);
        a.mov(SP0, R8);
        a.mov(LEFT, RCX);
        a.jmp_r(RSI);
        a.bind(no);
    }

    bool uop(const SimUop &u);
    static int32_t sx(uint16_t v) { return (int16_t)v; }
    bool ok16(int32_t off) const { return in_range(off, 2); }
    bool ok32(int32_t off) const { return in_range(off, 4); }
    static bool host_floats() { return sim.float_format != SIM_FLOAT_BOARD; }
    bool uop_one(const SimUop &u, Op op);
    bool uop_stack(const SimUop &u, Op op);
    bool uop_word_binary(Op op);
    bool uop_long_binary(Op op);
    bool uop_div2();
    bool uop_truth(Op op);
    bool uop_peeki2(const SimUop &u);
    bool uop_peek(Op op);
    bool uop_jump_if(const SimUop &u, Op op);
    bool uop_return(const SimUop &u, Op op);
    bool uop_checkstack(const SimUop &u);
    bool uop_aref(const SimUop &u);
    void element_address(int r, int rx, int ri, uint32_t size);
    bool uop_global_aref(const SimUop &u);
    bool uop_const_poke(const SimUop &u, Op op);
    bool uop_poke(Op op);
    bool uop_poke4();
    bool uop_special(const SimUop &u);
    bool uop_postinc2(const SimUop &u);
    bool uop_postinc4(const SimUop &u);
    bool uop_address_value(const SimUop &u);
    bool uop_known(const SimUop &u, Op op);
    int int_to_float(int ra);
    bool uop_assign_int2fl(const SimUop &u);
    bool uop_int2fl(const SimUop &u);
    bool uop_word_operand(const SimUop &u, Op op);
    static Cond leave_cond(const SimUop &u, Op op);
    static bool jumps_if_true(const SimUop &u);
    bool uop_local_branch(const SimUop &u, Op op);
    bool uop_branch(const SimUop &u, Op op);
    bool uop_local_const(const SimUop &u, Op op);
    bool uop_local_local(const SimUop &u, Op op);
    bool uop_store_word(const SimUop &u, Op op);
    bool uop_assign_const(const SimUop &u, Op op);
    bool uop_assign_local(const SimUop &u, Op op);
    bool uop_float(const SimUop &u, Op op);
    bool uop_float_operand(const SimUop &u, Op op);
    bool uop_store_float(const SimUop &u, Op op);
    bool uop_local_floats(const SimUop &u, Op op);
    void body(uint32_t limit, uint32_t *covered, bool *looped);
    void end_block(const SimUop &u);
    void check_budget(const SimUop &u);
    void close_loop(const SimUop &u);
    // What a uop that is not covered takes back.
    struct Snapshot {
        size_t code, stubs, labels, fixups, sides;
        std::vector<Cached> cache;
        std::vector<Pending> pending;
        std::array<int8_t, 16> shadow;
        int next_x;
        int32_t d;
    };
    Snapshot snapshot() const;
    void restore(const Snapshot &s);
    void prologue();
    void load_start();
    void emit_stub(const Stub &st);
    void emit_leave(const Stub &st);
    bool loop_settled(bool first, std::vector<Cached> *next) const;
    size_t open_copy(int with_checks);
    std::vector<Cached> start;  // what the body starts with
    // Moves the values `want` expects into its registers (from other
    // registers, constants or memory) at the loop's end.
    void conform(const std::vector<Cached> &want)
    {
        struct Move {
            int dst;
            int src;  // NO_REG: a constant or memory
            const Cached *known;
            const Cached *h;
        };
        std::vector<Move> moves;
        // a constant still owed: its value, as the cache would give it
        std::vector<Cached> owed_constants;
        owed_constants.reserve(want.size());
        for (const Cached &h : want) {
            int src = NO_REG;
            const Cached *e = nullptr;
            bool from_pending = false;
            for (const Pending &p : pending)
                if (p.off == h.off && p.size == h.size) {
                    from_pending = true;
                    src = p.reg;
                    e = nullptr;
                    if (p.reg == NO_REG) {
                        owed_constants.push_back({p.off, p.size, NO_REG, p.addr ? 0 : p.value,
                                                  p.addr, p.addr ? (int32_t)p.value : 0});
                        e = &owed_constants.back();
                    }
                }
            if (!from_pending) {
                e = find(h.off, h.size);
                if (e)
                    src = e->reg;
            }
            if (src == h.reg && src != NO_REG)
                continue;
            moves.push_back({h.reg, src, src == NO_REG ? e : nullptr, &h});
        }
        // register to register, never writing one still to be read
        for (;;) {
            bool any = false, moved = false;
            for (size_t i = 0; i < moves.size(); i++) {
                if (moves[i].src == NO_REG)
                    continue;
                any = true;
                bool read_later = false;
                for (size_t j = 0; j < moves.size(); j++)
                    read_later |= j != i && moves[j].src == moves[i].dst;
                if (read_later)
                    continue;
                a.mov(moves[i].dst, moves[i].src);
                moves.erase(moves.begin() + (ptrdiff_t)i);
                moved = true;
                break;
            }
            if (!any)
                break;
            if (!moved) {
                // a cycle: one register waits in RAX
                for (Move &m : moves)
                    if (m.src != NO_REG) {
                        int r = m.dst;
                        a.mov(RAX, r);
                        for (Move &o : moves)
                            if (o.src == r)
                                o.src = RAX;
                        break;
                    }
            }
        }
        for (const Move &m : moves) {
            if (m.known && m.known->addr) {
                a.lea(m.dst, Mem{SP0, -1, m.known->target});
                a.movzx16r(m.dst, m.dst);
            } else if (m.known) {
                a.movi(m.dst, m.known->value);
            } else if (m.h->size == 2) {
                a.movzx16(m.dst, stack(m.h->off));
                a.rol16_8(m.dst);
            } else {
                a.load32(m.dst, stack(m.h->off));
                a.bswap(m.dst);
            }
        }
    }
    std::vector<Cached> at_back_edge;  // what it held there
    std::vector<Pending> owed_at_back_edge;  // and the stores it owed
    bool compile();
};

// ---------------------------------------------------------------- uops
// One method per family of uops (pcodesim/uops.def); false when the uop is
// not covered, and the uop interpreter runs it instead.

bool Compiler::uop(const SimUop &u)
{
    const Op op = sim_uop_opcode(u.kind);
    switch (sim_uop_family(u.kind)) {
    case SimFamily::control: return u.kind == U_nop;
    case SimFamily::one: return uop_one(u, op);
    case SimFamily::onef: return op == Op::int2fl ? uop_int2fl(u) : host_floats() && uop_float(u, op);
    case SimFamily::aref: return uop_aref(u);
    case SimFamily::c2:
    case SimFamily::l2: return uop_word_operand(u, op);
    case SimFamily::br_false:
    case SimFamily::br_true: return uop_branch(u, op);
    case SimFamily::lcbr_false:
    case SimFamily::lcbr_true: return uop_local_branch(u, op);
    case SimFamily::lf:
    case SimFamily::cf: return host_floats() && uop_float_operand(u, op);
    case SimFamily::known: return uop_known(u, op);
    case SimFamily::lc2: return uop_local_const(u, op);
    case SimFamily::ll2: return uop_local_local(u, op);
    case SimFamily::s2: return uop_store_word(u, op);
    case SimFamily::sf: return host_floats() && uop_store_float(u, op);
    case SimFamily::llf: return host_floats() && uop_local_floats(u, op);
    case SimFamily::a2: return uop_assign_const(u, op);
    case SimFamily::al2: return uop_assign_local(u, op);
    case SimFamily::c_poke: return uop_const_poke(u, op);
    case SimFamily::special: return uop_special(u);
    }
    return false;
}

bool Compiler::uop_one(const SimUop &u, Op op)
{
    switch (op) {
    case Op::push2: case Op::push4: case Op::addsp: case Op::speek2: case Op::speek4:
    case Op::sprel:
        return uop_stack(u, op);
    case Op::add2: case Op::sub2: case Op::mult2: case Op::bitand2: case Op::bitor2:
    case Op::bitxor2: case Op::equal2: case Op::lt2: case Op::gt2:
        return uop_word_binary(op);
    case Op::add4: case Op::sub4: case Op::mult4: case Op::lt4: case Op::gt4: case Op::equal4:
        return uop_long_binary(op);
    case Op::div2: return uop_div2();
    case Op::lognot2: case Op::logidn2: return uop_truth(op);
    case Op::peeki2: return uop_peeki2(u);
    case Op::peek1: case Op::peek2: return uop_peek(op);
    case Op::jfalse: case Op::jtrue: return uop_jump_if(u, op);
    case Op::mret0: case Op::mret2: case Op::mret4: return uop_return(u, op);
    case Op::checkstack: return uop_checkstack(u);
    case Op::poke1: case Op::poke2: case Op::poke2nopop: return uop_poke(op);
    case Op::poke4: return uop_poke4();
    default: return false;
    }
}

bool Compiler::uop_stack(const SimUop &u, Op op)
{
    const int32_t x = sx(u.x);
    switch (op) {
    case Op::push2:
        if (!ok16(d - 2)) return false;
        d -= 2;
        st16k(d, u.x);
        return true;
    case Op::push4:
        if (!ok32(d - 4)) return false;
        d -= 4;
        st32k(d, u.l);
        return true;
    case Op::addsp:
        d += x;
        return true;
    case Op::speek2: {
        if (!ok16(d + x) || !ok16(d - 2)) return false;
        int32_t t;
        if (addr_at(d + x, &t)) {
            // a copy of a local's address is known as well
            d -= 2;
            st16addr(d, t);
            return true;
        }
        int r = ld16(d + x);
        d -= 2;
        st16(d, r);
        return true;
    }
    case Op::speek4: {
        if (!ok32(d + x) || !ok32(d - 4)) return false;
        int r = ld32(d + x);
        d -= 4;
        st32(d, r);
        return true;
    }
    default:  // sprel
        if (!ok16(d - 2)) return false;
        d -= 2;
        st16addr(d, d + 2 + x);
        return true;
    }
}

bool Compiler::uop_word_binary(Op op)
{
    if (!ok16(d) || !ok16(d + 2)) return false;
    int rb = ld16(d), ra = ld16(d + 2);
    int r = word_op(op, ra, rb);
    d += 2;
    st16(d, r);
    return true;
}

bool Compiler::uop_long_binary(Op op)
{
    bool compare = op == Op::lt4 || op == Op::gt4 || op == Op::equal4;
    if (!ok32(d) || !ok32(d + 4) || (compare && !ok16(d + 6))) return false;
    int rb = ld32(d), ra = ld32(d + 4);
    int r = long_op(op, ra, rb);
    if (compare) {
        d += 6;
        st16(d, r);
    } else {
        d += 4;
        st32(d, r);
    }
    return true;
}

// as a division of ints: -1 as the divisor gives the same low word
bool Compiler::uop_div2()
{
    if (!ok16(d) || !ok16(d + 2)) return false;
    int rb = ld16(d), ra = ld16(d + 2);
    a.test(rb, rb);
    a.jcc(C_E, exit_here());
    int r = fresh();  // first: making room may write a store through RAX
    a.movsx16r(RAX, ra);
    a.movsx16r(RCX, rb);
    a.cdq();
    a.idiv(RCX);
    a.movzx16r(r, RAX);
    d += 2;
    st16(d, r);
    return true;
}

bool Compiler::uop_truth(Op op)
{
    if (!ok16(d)) return false;
    int ra = ld16(d);
    int r = fresh();
    a.test(ra, ra);
    a.setcc(op == Op::lognot2 ? C_E : C_NE, RAX);
    a.movzx8r(r, RAX);
    st16(d, r);
    return true;
}

bool Compiler::uop_peeki2(const SimUop &u)
{
    if (u.x > 65534 || !ok16(d - 2)) return false;
    int r = fresh();
    read_misses_stack(NO_REG, u.x, 2);
    a.movzx16(r, Mem{BASE, -1, u.x});
    a.rol16_8(r);
    d -= 2;
    st16(d, r);
    return true;
}

bool Compiler::uop_peek(Op op)
{
    int32_t size = op == Op::peek1 ? 1 : 2, t;
    if (!ok16(d)) return false;
    int r;
    if (addr_at(d, &t) && in_range(t, size)) {
        r = size == 1 ? ld8(t) : ld16(t);
    } else {
        int ra = ld16(d);
        read_check(ra, size);
        r = fresh();
        before_read(ra, 0, size);
        if (size == 1) {
            a.movzx8(r, Mem{BASE, ra, 0});
        } else {
            a.movzx16(r, Mem{BASE, ra, 0});
            a.rol16_8(r);
        }
    }
    st16(d, r);
    return true;
}

bool Compiler::uop_jump_if(const SimUop &u, Op op)
{
    if (!ok16(d)) return false;
    int ra = ld16(d);
    a.test(ra, ra);
    a.jcc(op == Op::jfalse ? C_E : C_NE, leave_here(u.x, NO_REG, d + 2, {}, u.end));
    d += 2;
    return true;
}

// a return to address 0 ends the process: left to the interpreter
bool Compiler::uop_return(const SimUop &u, Op op)
{
    const int32_t x = sx(u.x);
    int32_t at = d + x + (op == Op::mret4 ? 2 : 0);
    if (!ok16(at) || (op == Op::mret2 && (!ok16(d) || !ok16(d + x))) ||
        (op == Op::mret4 && (!ok32(d) || !ok32(d + x))))
        return false;
    int rv = op == Op::mret2 ? ld16(d) : op == Op::mret4 ? ld32(d) : NO_REG;
    int rt = ld16(at);
    a.test(rt, rt);
    a.jcc(C_E, exit_here());
    if (op == Op::mret2)
        st16(d + x, rv);
    else if (op == Op::mret4)
        st32(d + x, rv);
    a.jmp(leave_here(0, rt, d + x + (op == Op::mret0 ? 2 : 0), {}, u.end));
    block_left = true;
    return true;
}

bool Compiler::uop_checkstack(const SimUop &u)
{
    int ok = a.label();
    a.movzx16(RCX, Mem{CTX, -1, CTX_STAT});
    a.movzx16(RDX, Mem{BASE, RCX, SLOT_LIM - SLOT_STAT});
    a.rol16_8(RDX);
    a.movzx16(RCX, Mem{BASE, RCX, SLOT_ORG - SLOT_STAT});
    a.rol16_8(RCX);
    a.lea(RAX, Mem{SP0, -1, d});
    a.movzx16r(RAX, RAX);
    a.alu(Alu::cmp, RAX, RDX);
    a.jcc(C_B, ok);
    a.alui(Alu::add, RCX, 1);
    a.alu(Alu::cmp, RAX, RCX);
    a.jcc(C_A, ok);
    a.alui(Alu::sub, RAX, u.x);
    a.alu(Alu::cmp, RAX, RDX);
    a.jcc(C_L, exit_here());
    a.bind(ok);
    return true;
}

bool Compiler::uop_aref(const SimUop &u)
{
    if (!ok16(d) || !ok16(d + 2)) return false;
    int ri = ld16(d), rx = ld16(d + 2);
    read_check(rx, 2);
    int r = fresh();
    before_read(rx, 0, 2);
    element_address(r, rx, ri, (uint32_t)sx(u.x));
    d += 2;
    st16(d, r);
    return true;
}

// r = the address of element i (register ri) of the array at rx, of
// elements of `size` bytes; leaves for an index out of bounds.
void Compiler::element_address(int r, int rx, int ri, uint32_t size)
{
    a.movzx16(RCX, Mem{BASE, rx, 0});
    a.rol16_8(RCX);
    a.movsx16r(RAX, ri);
    a.alu(Alu::cmp, RAX, RCX);  // i < 0 reads as a large unsigned number
    a.jcc(C_AE, exit_here());
    if (size == 1 || size == 2 || size == 4 || size == 8) {
        // the scale of an address does the multiply
        int scale = size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3;
        a.lea(r, Mem{rx, RAX, 2, scale});
    } else {
        a.movi(r, size);
        a.imul(r, RAX);
        a.lea(r, Mem{r, rx, 2});
    }
    a.movzx16r(r, r);
}

bool Compiler::uop_global_aref(const SimUop &u)
{
    const int32_t y = sx(u.y), z = sx(u.z);
    if (u.x > 65534 || !ok16(d - 2 + y) || !ok16(d - 4) || !ok16(d - 2)) return false;
    int ri = ld16(d - 2 + y);
    int rx = fresh();
    int r = fresh();
    read_misses_stack(NO_REG, u.x, 2);
    a.movzx16(rx, Mem{BASE, -1, u.x});
    a.rol16_8(rx);
    read_check(rx, 2);
    read_misses_stack(rx, 0, 2);
    element_address(r, rx, ri, (uint32_t)z);
    if (u.kind != U_garef) {
        read_check(r, u.kind == U_garef1_ld ? 1 : 2);
        read_misses_stack(r, 0, u.kind == U_garef1_ld ? 1 : 2);
        if (u.kind == U_garef1_ld) {
            a.movzx8(r, Mem{BASE, r, 0});
        } else {
            a.movzx16(r, Mem{BASE, r, 0});
            a.rol16_8(r);
        }
    }
    st16(d - 4, ri);
    st16(d - 2, r);
    if (u.kind == U_garef)
        find(d - 2, 2)->element = true;
    d -= 2;
    return true;
}

bool Compiler::uop_const_poke(const SimUop &u, Op op)
{
    int32_t size = op == Op::poke1 ? 1 : 2, t;
    if (!ok16(d) || !ok16(d - 2)) return false;
    if (addr_at(d, &t) && in_range(t, size)) {
        st16k(d - 2, u.x);
        if (size == 1)
            st8k(t, (uint8_t)u.x);
        else
            st16k(t, u.x);
    } else {
        int rx = ld16(d);
        write_check(rx, size);
        bool misses = store_misses_stack(d, rx, size);
        st16k(d - 2, u.x);
        if (!misses)
            leave_stack();
        if (size == 1)
            a.store8i(Mem{BASE, rx, 0}, (uint8_t)u.x);
        else
            a.store16i(Mem{BASE, rx, 0}, (uint16_t)(u.x >> 8 | u.x << 8));
        if (!misses)
            cache.clear();
    }
    d += 2;
    return true;
}

bool Compiler::uop_poke(Op op)
{
    int32_t size = op == Op::poke1 ? 1 : 2, t;
    if (!ok16(d) || !ok16(d + 2)) return false;
    int ra = ld16(d);
    if (addr_at(d + 2, &t) && in_range(t, size)) {
        if (size == 1)
            st8(t, ra);
        else
            st16(t, ra);
    } else {
        int rx = ld16(d + 2);
        write_check(rx, size);
        bool misses = store_misses_stack(d + 2, rx, size);
        if (!misses)
            leave_stack();
        a.mov(RAX, ra);
        if (size == 1) {
            a.store8(Mem{BASE, rx, 0}, RAX);
        } else {
            a.rol16_8(RAX);
            a.store16(Mem{BASE, rx, 0}, RAX);
        }
        if (!misses)
            cache.clear();
    }
    if (op == Op::poke2nopop) {
        d += 2;
        st16(d, ra);
    } else {
        d += 4;
    }
    return true;
}

bool Compiler::uop_poke4()
{
    int32_t t;
    if (!ok32(d) || !ok16(d + 4)) return false;
    int ra = ld32(d);
    if (addr_at(d + 4, &t) && in_range(t, 4)) {
        st32(t, ra);
    } else {
        int rx = ld16(d + 4);
        write_check(rx, 4);
        bool misses = store_misses_stack(d + 4, rx, 4);
        if (!misses)
            leave_stack();
        a.mov(RAX, ra);
        a.bswap(RAX);
        a.store32(Mem{BASE, rx, 0}, RAX);
        if (!misses)
            cache.clear();
    }
    d += 6;
    return true;
}

bool Compiler::uop_special(const SimUop &u)
{
    switch (u.kind) {
    case U_postinc2: return uop_postinc2(u);
    case U_postinc4: return uop_postinc4(u);
    case U_sl2: case U_sl4: return uop_address_value(u);
    case U_a_int2fl: return uop_assign_int2fl(u);
    case U_garef: case U_garef1_ld: case U_garef2_ld: return uop_global_aref(u);
    default: return false;
    }
}

bool Compiler::uop_postinc2(const SimUop &u)
{
    int32_t at = d + sx(u.x);
    if (!ok16(at) || !ok16(d - 6) || !ok16(d - 4) || !ok16(d - 2)) return false;
    int ra = ld16(at);
    int w = fresh();
    a.mov(w, ra);
    a.alui(u.l & 1 ? Alu::sub : Alu::add, w, u.y);
    a.movzx16r(w, w);
    // the copy undone by the same step is the value loaded
    bool undone = u.y == u.z && ((u.l & 1) != 0) == ((u.l & 2) != 0);
    int v = ra;
    if (!undone) {
        v = fresh();
        a.mov(v, w);
        a.alui(u.l & 2 ? Alu::add : Alu::sub, v, u.z);
        a.movzx16r(v, v);
    }
    st16k(d - 6, u.y);
    st16k(d - 4, u.z);
    st16(d - 2, v);
    st16(at, w);
    return true;
}

bool Compiler::uop_postinc4(const SimUop &u)
{
    int32_t at = d + sx(u.x);
    if (!ok32(at) || !ok32(d - 10) || !ok32(d - 8) || !ok32(d - 4)) return false;
    int ra = ld32(at);
    int w = fresh();
    a.mov(w, ra);
    a.alui(u.y & 1 ? Alu::sub : Alu::add, w, u.l);
    // the same step both ways: the copy is the value loaded
    int v = ra;
    if (((u.y & 1) != 0) != ((u.y & 2) != 0)) {
        v = fresh();
        a.mov(v, w);
        a.alui(u.y & 2 ? Alu::add : Alu::sub, v, u.l);
    }
    st32k(d - 10, u.l);
    st32k(d - 8, u.l);
    st32(d - 4, v);
    st32(at, w);
    return true;
}

// "sprel w; speek o": an address, then a value
bool Compiler::uop_address_value(const SimUop &u)
{
    const int32_t x = sx(u.x), y = sx(u.y);
    int32_t size = u.kind == U_sl2 ? 2 : 4;
    if (!ok16(d - 2) || !in_range(d - 2 + y, size) || !in_range(d - 2 - size, size)) return false;
    st16addr(d - 2, d + x);
    int v = size == 2 ? ld16(d - 2 + y) : ld32(d - 2 + y);
    if (size == 2)
        st16(d - 4, v);
    else
        st32(d - 6, v);
    d -= 2 + size;
    return true;
}

bool Compiler::uop_known(const SimUop &u, Op op)
{
    const int32_t x = sx(u.x);
    if (op == Op::peek1 || op == Op::peek2 || op == Op::peek4) {
        if (!ok16(d)) return false;
        if (op == Op::peek1) {
            if (!in_range(d + x, 1)) return false;
            st16(d, ld8(d + x));
        } else if (op == Op::peek2) {
            if (!ok16(d + x)) return false;
            st16(d, ld16(d + x));
        } else {
            if (!ok32(d + x) || !ok32(d - 2)) return false;
            int r = ld32(d + x);
            d -= 2;
            st32(d, r);
        }
        return true;
    }
    bool keep = op == Op::poke1nopop || op == Op::poke2nopop || op == Op::poke4nopop;
    int32_t size = op == Op::poke1 || op == Op::poke1nopop ? 1
                   : op == Op::poke2 || op == Op::poke2nopop ? 2 : 4;
    if (!in_range(d + x, size) || !in_range(d, size == 4 ? 4 : 2)) return false;
    int r = size == 4 ? ld32(d) : ld16(d);
    if (size == 1)
        st8(d + x, r);
    else if (size == 2)
        st16(d + x, r);
    else
        st32(d + x, r);
    if (!keep) {
        d += size == 4 ? 6 : 4;
        return true;
    }
    if (!in_range(d + 2, size == 4 ? 4 : 2)) return false;
    d += 2;
    if (size == 4)
        st32(d, r);
    else
        st16(d, r);
    return true;
}

// bits of the float of the word in ra, shadowed in an XMM register
int Compiler::int_to_float(int ra)
{
    int xr = alloc_x(-1, -1);
    a.movsx16r(RAX, ra);
    a.xorps(xr, xr);  // no wait for the register's old value
    a.cvtsi2ss(xr, RAX);
    int bits = fresh();
    a.movd_from_x(bits, xr);
    shadow[bits] = (int8_t)xr;
    return bits;
}

bool Compiler::uop_assign_int2fl(const SimUop &u)
{
    const int32_t x = sx(u.x), y = sx(u.y);
    if (!ok16(d - 2 + y) || !ok16(d - 2) || !ok32(d - 6) || !ok32(d + x)) return false;
    int bits = int_to_float(ld16(d - 2 + y));
    st16addr(d - 2, d + x);
    st32(d - 6, bits);
    st32(d + x, bits);
    return true;
}

bool Compiler::uop_int2fl(const SimUop &)
{
    if (!ok16(d) || !ok32(d - 2)) return false;
    int bits = int_to_float(ld16(d));
    d -= 2;
    st32(d, bits);
    return true;
}

// "push2 c; op" and "speek2 o; op": the operand stays below SP
bool Compiler::uop_word_operand(const SimUop &u, Op op)
{
    bool c_form = sim_uop_family(u.kind) == SimFamily::c2;
    const int32_t x = sx(u.x);
    if (!ok16(d) || !ok16(d - 2) || (!c_form && !ok16(d + x))) return false;
    int rb = c_form ? konst(u.x) : ld16(d + x);
    int ra = ld16(d);
    int r = word_op(op, ra, rb);
    if (c_form)
        st16k(d - 2, u.x);
    else
        st16(d - 2, rb);
    st16(d, r);
    return true;
}

// Where a fused compare and branch leaves: the compare's condition, or its
// opposite for jfalse.
Cond Compiler::leave_cond(const SimUop &u, Op op)
{
    SimFamily f = sim_uop_family(u.kind);
    Cond c = compare_cond(op);
    return f == SimFamily::br_true || f == SimFamily::lcbr_true ? c : negate(c);
}
bool Compiler::jumps_if_true(const SimUop &u)
{
    SimFamily f = sim_uop_family(u.kind);
    return f == SimFamily::br_true || f == SimFamily::lcbr_true;
}

// a loop's test and the like: "speek2 o; push2 c; cmp; jfalse/jtrue"
bool Compiler::uop_local_branch(const SimUop &u, Op op)
{
    const int32_t x = sx(u.x);
    if (!ok16(d + x) || !ok16(d - 2) || !ok16(d - 4)) return false;
    int ra = ld16(d + x);
    a.cmp16i(ra, u.y);
    uint16_t taken = jumps_if_true(u) ? 1 : 0;  // what the compare gave when leaving
    a.jcc(leave_cond(u, op),
          leave_here(u.z, NO_REG, d, {{d - 2, 2, NO_REG, taken}, {d - 4, 2, NO_REG, u.y}}, u.end));
    // staying means the compare came out as the other
    st16k(d - 2, (uint16_t)(1 - taken));
    st16k(d - 4, u.y);
    return true;
}

// "cmp; jfalse/jtrue"
bool Compiler::uop_branch(const SimUop &u, Op op)
{
    if (!ok16(d) || !ok16(d + 2)) return false;
    int rb = ld16(d), ra = ld16(d + 2);
    a.cmp16(ra, rb);
    uint32_t taken = jumps_if_true(u) ? 1 : 0;
    a.jcc(leave_cond(u, op), leave_here(u.x, NO_REG, d + 4, {{d + 2, 2, NO_REG, taken}}, u.end));
    st16k(d + 2, (uint16_t)(1 - taken));
    d += 4;
    return true;
}

// "speek2 o; push2 c; op"
bool Compiler::uop_local_const(const SimUop &u, Op op)
{
    const int32_t x = sx(u.x);
    if (!ok16(d + x) || !ok16(d - 2) || !ok16(d - 4)) return false;
    int ra = ld16(d + x);
    int rb = konst(u.y);
    int r = word_op(op, ra, rb);
    st16k(d - 4, u.y);
    st16(d - 2, r);
    d -= 2;
    return true;
}

// "speek2 o; speek2 p; op"
bool Compiler::uop_local_local(const SimUop &u, Op op)
{
    const int32_t x = sx(u.x), y = sx(u.y);
    if (!ok16(d + x) || !ok16(d - 2) || !ok16(d - 2 + y) || !ok16(d - 4)) return false;
    int ra = ld16(d + x);
    st16(d - 2, ra);
    int rb = ld16(d - 2 + y);
    st16(d - 4, rb);
    int r = word_op(op, ra, rb);
    st16(d - 2, r);
    d -= 2;
    return true;
}

// "op; poke2" into a known local
bool Compiler::uop_store_word(const SimUop &u, Op op)
{
    const int32_t x = sx(u.x);
    if (!ok16(d) || !ok16(d + 2) || !ok16(d + x)) return false;
    int rb = ld16(d), ra = ld16(d + 2);
    int r = word_op(op, ra, rb);
    st16(d + 2, r);
    st16(d + x, r);
    d += 6;
    return true;
}

// x = x op c
bool Compiler::uop_assign_const(const SimUop &u, Op op)
{
    const int32_t x = sx(u.x), y = sx(u.y);
    if (!ok16(d - 2 + y) || !ok16(d - 2) || !ok16(d - 6) || !ok16(d - 4) || !ok16(d + x))
        return false;
    int ra = ld16(d - 2 + y);
    int rb = konst(u.z);
    int r = word_op(op, ra, rb);
    st16addr(d - 2, d + x);
    st16k(d - 6, u.z);
    st16(d - 4, r);
    st16(d + x, r);
    return true;
}

// x = x op y
bool Compiler::uop_assign_local(const SimUop &u, Op op)
{
    const int32_t x = sx(u.x), y = sx(u.y), z = sx(u.z);
    if (!ok16(d - 2) || !ok16(d - 2 + y) || !ok16(d - 4) || !ok16(d - 4 + z) || !ok16(d - 6) ||
        !ok16(d + x))
        return false;
    st16addr(d - 2, d + x);
    int ra = ld16(d - 2 + y);
    st16(d - 4, ra);
    int rb = ld16(d - 4 + z);
    st16(d - 6, rb);
    int r = word_op(op, ra, rb);
    st16(d - 4, r);
    st16(d + x, r);
    return true;
}

bool Compiler::uop_float(const SimUop &, Op op)
{
    bool compare = op == Op::fequal || op == Op::flt || op == Op::fgt;
    if (!compare && !(op == Op::fadd || op == Op::fsub || op == Op::fmult || op == Op::fdiv))
        return false;
    if (!ok32(d) || !ok32(d + 4) || (compare && !ok16(d + 6))) return false;
    int rb = ld32(d), ra = ld32(d + 4);
    if (compare) {
        int r = float_cmp(op, ra, rb);
        d += 6;
        st16(d, r);
    } else {
        int r = float_op(op, ra, rb);
        d += 4;
        st32(d, r);
    }
    return true;
}

// "speek4 o; fop" and "push4 c; fop"
bool Compiler::uop_float_operand(const SimUop &u, Op op)
{
    bool cf = sim_uop_family(u.kind) == SimFamily::cf;
    const int32_t x = sx(u.x);
    if (!ok32(d) || !ok32(d - 4) || (!cf && !ok32(d + x))) return false;
    int rb = cf ? konst(u.l) : ld32(d + x);
    int ra = ld32(d);
    int r = float_op(op, ra, rb);
    if (cf)
        st32k(d - 4, u.l);
    else
        st32(d - 4, rb);
    st32(d, r);
    return true;
}

// "fop; poke4" into a known local
bool Compiler::uop_store_float(const SimUop &u, Op op)
{
    const int32_t x = sx(u.x);
    if (!ok32(d) || !ok32(d + 4) || !ok32(d + x)) return false;
    int rb = ld32(d), ra = ld32(d + 4);
    int r = float_op(op, ra, rb);
    st32(d + 4, r);
    st32(d + x, r);
    d += 10;
    return true;
}

// "speek4 o; speek4 p; fop"
bool Compiler::uop_local_floats(const SimUop &u, Op op)
{
    const int32_t x = sx(u.x), y = sx(u.y);
    if (!ok32(d + x) || !ok32(d - 4 + y) || !ok32(d - 8) || !ok32(d - 4))
        return false;
    int ra = ld32(d + x), rb = ld32(d - 4 + y);
    int r = float_op(op, ra, rb);
    st32(d - 8, rb);
    st32(d - 4, r);
    d -= 4;
    return true;
}

// Emits uops from the first up to `limit` (or as far as they are covered);
// how far that was and whether the block's loop closed.
void Compiler::body(uint32_t limit, uint32_t *covered, bool *looped)
{
    cache = start;
    pending.clear();
    no_shadows();
    for (const Cached &c : start)
        if (c.owed)
            pending.push_back({c.off, c.size, c.reg, 0});
    d = 0;
    *covered = 0;
    *looped = false;
    for (k = 0; k < b->uops.size() && k < limit; k++) {
        const SimUop &u = b->uops[k];
        exit_label = -1;
        pinned = 0;
        d0 = d;
        if (u.kind == U_step)
            break;
        if (u.kind == U_end) {
            end_block(u);
            *covered = k + 1;
            return;
        }
        Snapshot before = snapshot();
        if (uop_d.size() <= k)
            uop_d.resize(k + 1, 0);
        uop_d[k] = d;
        if (checked)
            check_budget(u);
        if (u.kind == U_loop) {
            if (d != 0)
                break;
            close_loop(u);
            *looped = true;
            *covered = k + 1;
            return;
        }
        block_left = false;
        if (!uop(u)) {
            // not covered: undo what was written for it and stop here
            restore(before);
            break;
        }
        *covered = k + 1;
        if (block_left)
            return;
    }
    // the rest runs in the uop interpreter
    exit_label = -1;
    d0 = d;
    a.jmp(exit_here());
}

// Left as the interpreter leaves a block: no budget to check, and a block
// that ran nothing since the count began steps.
void Compiler::end_block(const SimUop &u)
{
    a.alui_m(Alu::cmp, Mem{CTX, -1, CTX_ORIGIN}, u.begin);
    a.jcc(C_E, exit_here());
    a.jmp(leave_here(u.pc, NO_REG, d, {}, u.begin));
}

// the slice's budget: the uop's instructions must fit
void Compiler::check_budget(const SimUop &u)
{
    int go_on = a.label();
    int slice = a.label();
    a.alui(Alu::cmp, LEFT, u.end);
    a.jcc(C_B, slice);
    stubs.push_back({slice, k, d, true, go_on, pending});
    a.bind(go_on);
}

Compiler::Snapshot Compiler::snapshot() const
{
    return {a.size(), stubs.size(), a.labels.size(), a.fixups.size(), sides.size(), cache,
            pending, shadow, next_x, d};
}

void Compiler::restore(const Snapshot &s)
{
    a.n = s.code;
    a.fixups.resize(s.fixups);
    stubs.resize(s.stubs);
    sides.resize(s.sides);
    a.labels.resize(s.labels);
    cache = s.cache;
    pending = s.pending;
    shadow = s.shadow;
    next_x = s.next_x;
    d = s.d;
}

// The block's loop: back to the head with the values it expects.
void Compiler::close_loop(const SimUop &u)
{
    // Stores the head owes too stay owed; the rest are made.
    owed_at_back_edge = pending;
    flush_if([&](const Pending &p) {
        for (const Cached &h : start)
            if (h.owed && h.off == p.off && h.size == p.size)
                return false;
        return true;
    });
    at_back_edge = cache;
    conform(start);
    pending.clear();
    no_shadows();
    // The loop's instructions count from here; the system time and the
    // slice cell follow on the way out. The slice ends exactly here when
    // nothing is left of it.
    if (checked) {
        a.movi(RAX, u.end);
        a.sub_m(RAX, Mem{CTX, -1, CTX_ORIGIN});
        a.alu(Alu::add, COUNT, RAX);
        a.store32i(Mem{CTX, -1, CTX_ORIGIN}, 0);
    } else {
        // only a slice's end in the other copy moves the origin
        a.alui(Alu::add, COUNT, u.end);
    }
    a.alui(Alu::sub, LEFT, u.end);  // both count from the block's first instruction
    a.jcc(C_NE, head);
    for (const Cached &h : start)
        if (h.owed)
            emit_store({h.off, h.size, h.reg, 0});
    a.store16(Mem{CTX, -1, CTX_SP}, SP0);  // a slice's end may have left another
    a.movi(RAX, SIM_JIT_LOOPED);
    a.jmp(epilogue);
    cache.clear();
}

// Values the loop's head may hold in registers: after a body compiled with
// `start`, what its end still holds of them. The first guess (from an
// empty start) is what the end holds in registers; after that, of the
// guess, what the end still knows, owing what it still owes. True when
// `start` is settled; `next` is the guess to try otherwise.
bool Compiler::loop_settled(bool first, std::vector<Cached> *next) const
{
    auto owed_at_end = [&](const Cached &c, bool same_reg) {
        for (const Pending &p : owed_at_back_edge)
            if (p.off == c.off && p.size == c.size && (p.reg != NO_REG || !p.addr) &&
                (!same_reg || p.reg == c.reg))
                return true;
        return false;
    };
    auto known_at_end = [&](const Cached &c) {
        for (const Cached &e : at_back_edge)
            if (e.off == c.off && e.size == c.size)
                return true;
        return owed_at_end(c, false);
    };
    next->clear();
    if (first) {
        // values in registers first, each in its own
        for (const Cached &c : at_back_edge) {
            bool clash = c.reg == NO_REG;
            for (const Cached &u : *next)
                clash |= u.reg == c.reg || (u.off < c.off + c.size && c.off < u.off + u.size);
            if (!clash) {
                next->push_back({c.off, c.size, c.reg, 0, false, 0});
                next->back().owed = owed_at_end(c, true);
            }
        }
        // then stores still owed of values that share a register or are
        // constants (a loop's temporaries), each given a register of its
        // own while some are left: moving a value into it on the back edge
        // costs less than a store each time round
        for (const Cached &c : at_back_edge) {
            if (next->size() >= HEAD_VALUES || c.addr || !owed_at_end(c, false))
                continue;
            bool clash = false;
            uint32_t taken = 0;
            for (const Cached &u : *next) {
                clash |= u.off < c.off + c.size && c.off < u.off + u.size;
                taken |= 1u << u.reg;
            }
            int reg = NO_REG;
            for (int r : POOL)
                if (!(taken >> r & 1)) {
                    reg = r;
                    break;
                }
            if (clash || reg == NO_REG)
                continue;
            next->push_back({c.off, c.size, reg, 0, false, 0});
            next->back().owed = true;
        }
        return next->empty();
    }
    bool same = true;
    for (const Cached &c : start)
        if (known_at_end(c)) {
            next->push_back(c);
            next->back().owed = c.owed && owed_at_end(c, false);
            same &= next->back().owed == c.owed;
        } else {
            same = false;
        }
    return same;
}

// six pushes and eight bytes keep calls aligned
void Compiler::prologue()
{
    for (int r : {RBX, RBP, R12, R13, R14, R15})
        a.push(r);
    a.alui(Alu::sub, RSP, 8, true);
    a.mov64(BASE, RDI);
    a.mov64(CTX, RSI);
    a.movzx16(SP0, Mem{CTX, -1, CTX_SP});
    a.load32(LEFT, Mem{CTX, -1, CTX_LEFT});
    a.load32(COUNT, Mem{CTX, -1, CTX_COUNT});
}

// the values the loop keeps in registers, from memory
void Compiler::load_start()
{
    for (const Cached &c : start) {
        if (c.size == 2) {
            a.movzx16(c.reg, stack(c.off));
            a.rol16_8(c.reg);
        } else {
            a.load32(c.reg, stack(c.off));
            a.bswap(c.reg);
        }
    }
}

// A way out of the code: the slice-end call that may go on, the stores
// owed, SP, and the instructions counted.
void Compiler::emit_stub(const Stub &st)
{
    a.bind(st.label);
    if (st.slice) {
        a.lea(RAX, Mem{SP0, -1, st.d});
        a.store16(Mem{CTX, -1, CTX_SP}, RAX);
        a.store32(Mem{CTX, -1, CTX_LEFT}, LEFT);
        a.movi(RAX, st.k);
        a.movi64(RDX, (uint64_t)(uintptr_t)slice_code);
        a.call(RDX);
        a.test8(RAX, RAX);
        a.jcc(C_NE, st.back);
    }
    for (const Pending &p : st.stores)
        emit_store(p);
    a.lea(RAX, Mem{SP0, -1, st.d});
    a.store16(Mem{CTX, -1, CTX_SP}, RAX);
    if (st.leave)
        emit_leave(st);
    else
        a.movi(RAX, st.k);
    a.jmp(epilogue);
}

void Compiler::emit_leave(const Stub &st)
{
    if (st.checked) {
        a.movi(RAX, st.end);
        a.sub_m(RAX, Mem{CTX, -1, CTX_ORIGIN});
        a.alu(Alu::add, COUNT, RAX);
    } else {
        a.alui(Alu::add, COUNT, st.end);
    }
    bool own_start = st.target_reg == NO_REG && st.target == b->start && st.d == 0;
    if (own_start) {
        // back to this block's start: on at once, as after its loop
        if (st.checked)
            a.store32i(Mem{CTX, -1, CTX_ORIGIN}, 0);
        a.alui(Alu::sub, LEFT, st.end);
        a.jcc(C_NE, reload);
        a.movi(RAX, SIM_JIT_LEFT | st.target);
    } else {
        chain(st);  // which leaves the target in RDI, and little else
        a.mov(RAX, RDI);
        a.alui(Alu::or_, RAX, SIM_JIT_LEFT);
    }
}

// The globals the block reads by their constant address: on entry, where
// one lies among the block's stack bytes, the code leaves before its first
// uop; inside it, their reads need no check.
void Compiler::check_globals_on_entry()
{
    constexpr size_t MOST = 8;
    if (b->sp_hi <= b->sp_lo)
        return;
    for (const SimUop &u : b->uops) {
        bool global = u.kind == U_garef || u.kind == U_garef1_ld || u.kind == U_garef2_ld ||
                      (sim_uop_family(u.kind) == SimFamily::one && sim_uop_opcode(u.kind) == Op::peeki2);
        if (global && u.x <= 65534 && entry_checked.size() < MOST &&
            std::find(entry_checked.begin(), entry_checked.end(), u.x) == entry_checked.end())
            entry_checked.push_back(u.x);
    }
    if (entry_checked.empty())
        return;
    int out = a.label();
    stubs.push_back({out, 0, 0, false, -1, {}});
    for (uint32_t at : entry_checked) {
        a.movi(RDX, at);
        jump_if_meets(RDX, 2, b->sp_lo, b->sp_hi, out);
    }
}

// The head of the copy that does not check the slice's budget: it runs
// when all of the block fits in what is left of the slice. Returns where
// the instruction count it compares with goes.
size_t Compiler::open_copy(int with_checks)
{
    a.bind(reload);
    load_start();
    a.bind(head);
    a.alui(Alu::cmp, LEFT, 0);
    size_t at = a.size() - 4;
    a.jcc(C_B, with_checks);
    return at;
}

bool Compiler::compile()
{
    off_inner = block_field(&SimBlock::code_inner);
    off_sp_lo = block_field(&SimBlock::sp_lo);
    off_sp_hi = block_field(&SimBlock::sp_hi);

    prologue();
    inner_offset = a.size();
    reload = a.label();
    head = a.label();
    epilogue = a.label();
    shared_slice = a.label();
    int with_checks = a.label();
    check_globals_on_entry();
    const Snapshot top = snapshot();
    // The first copy finds how far the uops are covered and whether the
    // loop closes; a loop's copy is made again with the values its head
    // keeps in registers until they settle (no registers kept when they
    // do not).
    constexpr int ROUNDS = 8;
    uint32_t covered = 0, n;
    bool looped = false, l;
    std::vector<Cached> next;
    size_t at = 0;
    for (int round = 0;; round++) {
        if (round > 0)
            restore(top);
        at = open_copy(with_checks);
        checked = false;
        body(round == 0 ? UINT32_MAX : covered, &n, &l);
        if (round == 0) {
            covered = n, looped = l;
            if (covered == 0 || (covered == 1 && !looped))
                return false;
        }
        if (!looped || (start.empty() && round > 0))
            break;
        if (loop_settled(round == 0, &next))
            break;
        start = round + 1 < ROUNDS ? next : std::vector<Cached>{};
    }
    if (a.overflowed())
        return false;
    uint32_t all = b->uops[covered - 1].end;
    memcpy(a.p + at, &all, 4);
    a.bind(with_checks);
    checked = true;
    body(covered, &n, &l);

    for (const Stub &st : stubs)
        emit_stub(st);
    for (const Side &side : sides) {
        a.bind(side.label);
        for (const Pending &p : side.stores)
            emit_store(p);
        a.jmp(side.back);
    }
    a.bind(epilogue);
    a.store32(Mem{CTX, -1, CTX_LEFT}, LEFT);
    settle();
    a.alui(Alu::add, RSP, 8, true);
    for (int r : {R15, R14, R13, R12, RBP, RBX})
        a.pop(r);
    a.ret();
    uop_d.resize(b->uops.size(), 0);
    slice_table();
    return a.resolve();
}

}  // namespace

bool sim_jit_available() { return true; }

// The routine of the slice's end, made once.
bool make_slice_code(SimJitSliceEnd slice_end)
{
    if (slice_code)
        return true;
    Compiler c;
    c.b = nullptr;
    c.slice_end = slice_end;
    c.shared_slice = c.a.label();
    c.emit_shared_slice();
    Piece piece;
    if (!c.a.resolve() || !code_alloc(c.a.size(), &piece))
        return false;
    if (!code_write(piece, c.a.p, c.a.size())) {
        sim_jit_enabled = false;
        return false;
    }
    slice_code = piece.rx;
    return true;
}

void sim_jit_compile(SimBlock *b, SimJitSliceEnd slice_end)
{
    if (!sim_jit_enabled || b->code || !make_slice_code(slice_end))
        return;
    Compiler c;
    c.b = b;
    c.slice_end = slice_end;
    if (!c.compile())
        return;
    Piece piece;
    if (!code_alloc(c.a.size(), &piece))
        return;
    void *p = piece.rx;
    if (!code_write(piece, c.a.p, c.a.size())) {
        // the system no longer lets code be made: go on without
        code_free(p, c.a.size());
        sim_jit_enabled = false;
        return;
    }
    b->code = p;
    b->code_size = (uint32_t)c.a.size();
    b->code_inner = (uint8_t *)p + c.inner_offset;
    b->code_table = (uint8_t *)p + c.table_offset;
    b->bounds_at = b->bounds.data();
    live_blocks++;
}

void sim_jit_release(SimBlock *b)
{
    if (!b->code)
        return;
    code_free(b->code, b->code_size);
    b->code = nullptr;
    b->code_inner = nullptr;
    live_blocks--;
}

uint32_t sim_jit_blocks() { return live_blocks; }

#else

bool sim_jit_available() { return false; }
void sim_jit_compile(SimBlock *, SimJitSliceEnd) {}
void sim_jit_release(SimBlock *) {}
uint32_t sim_jit_blocks() { return 0; }

#endif

void pcodesim_set_machine_code(bool on)
{
    if (on != sim_jit_enabled)
        sim_translations_flush();
    sim_jit_enabled = on;
}
bool pcodesim_machine_code_available() { return sim_jit_available(); }
size_t pcodesim_machine_code_blocks() { return sim_jit_blocks(); }
