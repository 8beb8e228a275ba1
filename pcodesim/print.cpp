// The simulated board's console output: the printf routine of the printing
// opcodes. Text collects in a small local buffer and goes to the sink in one
// write per call.
#include <cstdio>
#include <cstring>

#include "pcodesim/sim_internal.h"

namespace {

struct Out {
    char buf[256];
    size_t n = 0;

    void flush()
    {
        if (n)
            sim.sink(sim.sink_context, buf, n);
        n = 0;
    }
    void put(char ch)
    {
        if (n == sizeof buf)
            flush();
        buf[n++] = ch;
    }
    void puts(const char *s)
    {
        while (*s)
            put(*s++);
    }
};

// The text of a string array's characters, up to the NUL; a scan never
// passes more than the whole address space.
void put_board_text(Out &out, uint16_t text)
{
    for (uint32_t i = 0; i < 0x10000; i++) {
        uint8_t ch = sim_rd1((uint16_t)(text + i));
        if (!ch)
            return;
        out.put((char)ch);
    }
}

void put_conversion(Out &out, char conv, uint32_t v)
{
    char num[64];
    switch (conv) {
    case 'b':
        for (int bit = 7; bit >= 0; bit--)
            out.put(v >> bit & 1 ? '1' : '0');
        return;
    case 'c': out.put((char)(uint8_t)v); return;
    case 'd': snprintf(num, sizeof num, "%ld", (long)(int16_t)v); break;
    case 'l': snprintf(num, sizeof num, "%ld", (long)(int32_t)v); break;
    case 'x': snprintf(num, sizeof num, "%04lX", (unsigned long)(uint16_t)v); break;
    case 'f': snprintf(num, sizeof num, "%f", sim_float_value(v)); break;
    case 's': put_board_text(out, (uint16_t)((uint16_t)v + 2)); return;
    default: return;
    }
    out.puts(num);
}

// Bytes of the argument a conversion takes; 0 for none.
int32_t argument_size(char conv)
{
    switch (conv) {
    case 'b':
    case 'c':
    case 'd':
    case 's':
    case 'x': return 2;
    case 'f':
    case 'l': return 4;
    default: return 0;
    }
}

} // namespace

void sim_printf(uint16_t format_text, uint16_t arg_cursor)
{
    Out out;
    for (uint32_t i = 0; i < 0x10000; i++) {
        uint8_t ch = sim_rd1((uint16_t)(format_text + i));
        if (!ch)
            break;
        if (ch != '%') {
            out.put((char)ch);
            continue;
        }
        if (++i >= 0x10000)
            break;
        char conv = (char)sim_rd1((uint16_t)(format_text + i));
        if (!conv)
            break;     // a "%" at the very end
        if (conv == '%') {
            out.put('%');
            continue;
        }
        int32_t size = argument_size(conv);
        if (!size)
            continue;  // unknown conversions print nothing and take nothing
        arg_cursor = (uint16_t)(arg_cursor - size);
        put_conversion(out, conv, size == 2 ? sim_rd2(arg_cursor) : sim_rd4(arg_cursor));
    }
    out.flush();
}

void sim_print_one(char conversion, uint32_t value)
{
    Out out;
    out.puts("  ");
    put_conversion(out, conversion, value);
    out.flush();
}

void sim_fl2ascii(uint16_t addr, double x)
{
    char text[64];
    snprintf(text, sizeof text, "%f", x);
    text[13] = 0;
    for (size_t i = 0; i <= strlen(text); i++)
        sim_wr1((uint16_t)(addr + i), (uint8_t)text[i]);
}
