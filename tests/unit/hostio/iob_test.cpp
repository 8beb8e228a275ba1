#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "hostio/iob.h"
#include "hostio/terminal.h"
#include "stream_free.h"

namespace {

// A stream reading the far end of one pipe and writing into another.
struct PipeStream {
    int to_stream[2];
    int from_stream[2];
    iob_stream *s;
    PipeStream()
    {
        EXPECT_EQ(0, pipe(to_stream));
        EXPECT_EQ(0, pipe(from_stream));
        s = iob_open_files("pipe", fdopen(to_stream[0], "r"), fdopen(from_stream[1], "w"));
    }
    ~PipeStream()
    {
        test_free_stream(s);
        close(to_stream[1]);
        close(from_stream[0]);
    }
    void type(const std::string &bytes) { ASSERT_EQ((ssize_t)bytes.size(), write(to_stream[1], bytes.data(), bytes.size())); }
    void close_input()
    {
        close(to_stream[1]);
        to_stream[1] = -1;
    }
    std::string sent()
    {
        std::string got;
        fcntl(from_stream[0], F_SETFL, O_NONBLOCK);
        char buf[8192];
        ssize_t n;
        while ((n = read(from_stream[0], buf, sizeof buf)) > 0)
            got.append(buf, (size_t)n);
        return got;
    }
};

} // namespace

TEST(Iob, GetcTimesOutThenReadsWhatArrives)
{
    PipeStream p;
    int64_t t0 = iob_now_ms();
    EXPECT_EQ(-1, iob_getc(p.s, 0));
    EXPECT_EQ(-1, iob_getc(p.s, 100));
    int64_t waited = iob_now_ms() - t0;
    EXPECT_GE(waited, 100);
    EXPECT_LT(waited, 2000);
    p.type("hi");
    EXPECT_EQ('h', iob_getc(p.s, -1));
    EXPECT_EQ('i', iob_getc(p.s, 0)); // already queued by the first read
    EXPECT_FALSE(iob_at_end(p.s));
}

TEST(Iob, EndOfInputIsLatched)
{
    PipeStream p;
    p.type("x");
    p.close_input();
    EXPECT_EQ('x', iob_getc(p.s, -1));
    // A wait for ever must not hang once the writer has gone.
    EXPECT_EQ(-1, iob_getc(p.s, -1));
    EXPECT_TRUE(iob_at_end(p.s));
    EXPECT_EQ(-1, iob_peek(p.s, -1));
    EXPECT_EQ(-1, iob_wait_ready(&p.s, 1, -1));
}

TEST(Iob, PeekLeavesTheByteForTheNextRead)
{
    PipeStream p;
    p.type("\nq");
    EXPECT_EQ('\n', iob_peek(p.s, 100));
    EXPECT_EQ('\n', iob_peek(p.s, 0));
    EXPECT_EQ(0, iob_wait_ready(&p.s, 1, 0));
    EXPECT_EQ('\n', iob_getc(p.s, 0));
    EXPECT_EQ('q', iob_getc(p.s, 0));
}

TEST(Iob, SelectPrefersQueuedBytesInListOrder)
{
    PipeStream a, b;
    a.type("A");                       // ready in the kernel on the first stream
    bytequeue_put(&b.s->input, 'B');   // already queued on the second
    iob_stream *list[] = {a.s, b.s, nullptr};
    int32_t index = 7;
    EXPECT_EQ('B', iob_select(list, -1, 0, &index));
    EXPECT_EQ(1, index);
    EXPECT_EQ('A', iob_select(list, 2, 100, &index));
    EXPECT_EQ(0, index);
    EXPECT_EQ(-1, iob_select(list, 2, 0, &index));
    EXPECT_EQ(-1, index);
}

TEST(Iob, SelectWaitsOnTheLiveStreamWhenOneHasEnded)
{
    PipeStream console, board;
    console.close_input();
    EXPECT_EQ(-1, iob_getc(console.s, 0));
    board.type("Z");
    iob_stream *list[] = {console.s, board.s};
    int32_t index;
    EXPECT_EQ('Z', iob_select(list, 2, -1, &index));
    EXPECT_EQ(1, index);
}

TEST(Iob, WriteFlushesFullQueuesInOrderAndKeepsTheRest)
{
    PipeStream p;
    std::string data;
    for (int i = 0; i < 5000; i++)
        data.push_back((char)('a' + i % 26));
    iob_write(p.s, data.data(), (int32_t)data.size());
    EXPECT_EQ(data.substr(0, 4092), p.sent()); // four flushes of 1023
    EXPECT_EQ(908, bytequeue_count(&p.s->output));
    iob_flush(p.s);
    EXPECT_EQ(data.substr(4092), p.sent());
}

TEST(Iob, PrintfPutsAndPutcShareTheQueue)
{
    PipeStream p;
    iob_putc(p.s, '<');
    iob_printf(p.s, "%ld-%s", 42L, "x");
    iob_puts(p.s, ">");
    EXPECT_EQ("", p.sent());
    iob_flush(p.s);
    EXPECT_EQ("<42-x>", p.sent());
    std::string longer(3000, 'y');
    iob_printf(p.s, "%s!", longer.c_str());
    iob_flush(p.s);
    EXPECT_EQ(longer + "!", p.sent());
}

TEST(Iob, DrainDropsPendingInput)
{
    PipeStream p;
    p.type("old bytes");
    iob_peek(p.s, 100);
    iob_drain(p.s);
    EXPECT_EQ(-1, iob_getc(p.s, 0));
}

TEST(Iob, GetcTraceWithIoDebug)
{
    PipeStream p;
    p.type("A\x01");
    io_debug = 1;
    testing::internal::CaptureStdout();
    iob_getc(p.s, 100);
    iob_getc(p.s, 100);
    iob_getc(p.s, 0);
    std::string trace = testing::internal::GetCapturedStdout();
    io_debug = 0;
    EXPECT_EQ("getchar 65 >A<\ngetchar 1\ngetchar -1\n", trace);
}

TEST(Iob, WaitSleepsAtLeastItsTime)
{
    int64_t t0 = iob_now_ms();
    iob_wait_ms(30);
    EXPECT_GE(iob_now_ms() - t0, 30);
}

// Raw mode on a real terminal: keys arrive one by one, unechoed, Ctrl-C as a byte.
TEST(Terminal, RawModeOnAPtyAndRestore)
{
    int master, slave;
    ASSERT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
    struct termios before;
    tcgetattr(slave, &before);
    ASSERT_TRUE(terminal_raw_begin(slave));
    ASSERT_TRUE(terminal_raw_begin(slave)); // a second start keeps the first saved modes
    struct termios raw;
    tcgetattr(slave, &raw);
    EXPECT_EQ(0u, raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_EQ(0u, raw.c_iflag & IXON);
    EXPECT_NE(0u, raw.c_oflag & OPOST);

    iob_stream *s = iob_open_files("tty", fdopen(slave, "r"), fdopen(dup(slave), "w"));
    ASSERT_EQ(5, write(master, "\x03\x1b[Ax", 5));
    EXPECT_EQ(3, iob_getc(s, 1000));
    EXPECT_EQ(27, iob_getc(s, 1000));
    EXPECT_EQ('[', iob_getc(s, 1000));
    EXPECT_EQ('A', iob_getc(s, 1000));
    EXPECT_EQ('x', iob_getc(s, 1000));
    char echoed[16];
    fcntl(master, F_SETFL, O_NONBLOCK);
    EXPECT_EQ(-1, read(master, echoed, sizeof echoed)); // nothing echoed

    terminal_restore();
    struct termios after;
    tcgetattr(slave, &after);
    EXPECT_EQ(before.c_lflag, after.c_lflag);
    EXPECT_EQ(before.c_iflag, after.c_iflag);
    terminal_restore(); // twice is harmless
    FILE *plain = tmpfile();
    EXPECT_FALSE(terminal_raw_begin(fileno(plain)));
    fclose(plain);
    test_free_stream(s);
    close(master);
}
