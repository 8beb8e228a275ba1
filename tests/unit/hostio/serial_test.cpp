#include <gtest/gtest.h>

#include <cstdlib>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "hostio/iob.h"
#include "hostio/serial.h"
#include "stream_free.h"

TEST(Serial, PortNamesSelectTheClassicBases)
{
    struct {
        const char *name;
        int32_t base;
    } cases[] = {
        {"COM1", 0x3F8}, {"com1", 0x3F8}, {"Com1", 0x3F8}, {"1", 0x3F8}, {"com2", 0x2F8},
        {"COM2", 0x2F8}, {"com2x", 0x2F8}, {"2", 0x2F8}, {"com3", 0x3E8}, {"cOm4", 0x2E8},
        {"/dev/ttyUSB0", 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.base, serial_port_base(c.name)) << c.name;
}

TEST(SerialDeathTest, IllegalNamesShowTheTextFromTheSelectingCharacter)
{
    EXPECT_EXIT(serial_port_base("com5"), testing::ExitedWithCode(255),
                "^Illegal serial port: 5.  Try com1, com2, com3, or com4\n$");
    EXPECT_EXIT(serial_port_base("lpt1"), testing::ExitedWithCode(255), "^Illegal serial port: lpt1.  Try");
    EXPECT_EXIT(serial_port_base("com"), testing::ExitedWithCode(255), "^Illegal serial port: .  Try");
}

TEST(Serial, NamesMapToDevicesWithOverrides)
{
    unsetenv("VELK_COM3");
    EXPECT_EQ("/dev/ttyS0", serial_port_device("com1"));
    EXPECT_EQ("/dev/ttyS2", serial_port_device("COM3"));
    EXPECT_EQ("/dev/ttyS3", serial_port_device("4"));
    setenv("VELK_COM3", "/dev/ttyUSB0", 1);
    EXPECT_EQ("/dev/ttyUSB0", serial_port_device("com3"));
    unsetenv("VELK_COM3");
    EXPECT_EQ("/dev/pts/7", serial_port_device("/dev/pts/7"));
}

TEST(SerialDeathTest, DeviceThatCannotBeOpenedSaysWhichAndWhy)
{
    EXPECT_EXIT(uart_open("/dev/velk-no-such-port"), testing::ExitedWithCode(255),
                "^Could not open serial device /dev/velk-no-such-port: No such file or directory\n$");
    EXPECT_EXIT(uart_open("/dev/null"), testing::ExitedWithCode(255),
                "^Could not open serial device /dev/null: not a serial device\n$");
}

namespace {

struct Pty {
    int master = -1, slave = -1;
    char name[128] = {};
    Pty()
    {
        EXPECT_EQ(0, openpty(&master, &slave, name, nullptr, nullptr));
        close(slave); // velk opens the device by name
    }
    ~Pty() { close(master); }
};

} // namespace

TEST(SerialDeathTest, SecondOpenOfAPortIsRefusedAsBusy)
{
    Pty pty;
    int fd = uart_open(pty.name);
    ASSERT_GE(fd, 0);
    EXPECT_EXIT(uart_open(pty.name), testing::ExitedWithCode(255),
                "another program holds it");
}

TEST(Serial, LineSettingsAndBaudFromTheDivisor)
{
    Pty pty;
    int fd = uart_open(pty.name);
    uart_init(fd);
    io_debug = 1;
    testing::internal::CaptureStdout();
    uart_set_baud(fd, 9600);
    std::string trace9600 = testing::internal::GetCapturedStdout();
    struct termios t;
    tcgetattr(fd, &t);
    EXPECT_EQ(B9600, cfgetospeed(&t));
    EXPECT_EQ((tcflag_t)CS8, t.c_cflag & CSIZE);
    EXPECT_EQ(0u, t.c_cflag & (PARENB | CSTOPB | CRTSCTS));
    EXPECT_EQ(0u, t.c_iflag & (IXON | IXOFF));
    EXPECT_EQ(0u, t.c_lflag & (ICANON | ECHO));
    testing::internal::CaptureStdout();
    uart_set_baud(fd, 1200);
    std::string trace1200 = testing::internal::GetCapturedStdout();
    io_debug = 0;
    tcgetattr(fd, &t);
    EXPECT_EQ(B1200, cfgetospeed(&t));
    EXPECT_EQ("uart_set_baud 9600: divisor 12 (low 0C, high 00), 9600 baud\n", trace9600);
    EXPECT_EQ("uart_set_baud 1200: divisor 96 (low 60, high 00), 1200 baud\n", trace1200);
    close(fd);
}

TEST(Serial, StreamMovesBytesBothWays)
{
    Pty pty;
    iob_stream *s = iob_open_serial(pty.name);
    EXPECT_EQ(1020, s->input.size);
    EXPECT_EQ(1021, s->output.size);
    EXPECT_STREQ(pty.name, s->name);
    iob_configure(s, 9600);
    EXPECT_FALSE(uart_data_ready(s->serial_fd));
    EXPECT_TRUE(uart_tx_ready(s->serial_fd));
    iob_puts(s, "s>");
    iob_flush(s);
    char got[2];
    ASSERT_EQ(2, read(pty.master, got, 2));
    EXPECT_EQ('s', got[0]);
    EXPECT_EQ(-1, iob_getc(s, 0));
    ASSERT_EQ(1, write(pty.master, "r", 1));
    EXPECT_EQ('r', iob_getc(s, 1000));
    ASSERT_EQ(1, write(pty.master, "!", 1));
    EXPECT_EQ('!', uart_read_byte(s->serial_fd));
    EXPECT_TRUE(uart_write_byte(s->serial_fd, 'w'));
    ASSERT_EQ(1, read(pty.master, got, 1));
    EXPECT_EQ('w', got[0]);
    test_free_stream(s);
}

// The peer answers while the host is still sending more than the line
// buffers hold: every byte arrives and every answer is kept.
TEST(Serial, SendCapturingKeepsRepliesWhileTheLineIsFull)
{
    Pty pty;
    iob_stream *s = iob_open_serial(pty.name);
    iob_configure(s, 9600);
    const int total = 200000;
    int answered = 0;
    std::thread board([&] {
        char buf[1000];
        int seen = 0;
        while (seen < total) {
            ssize_t n = read(pty.master, buf, sizeof buf);
            if (n <= 0)
                break;
            seen += (int)n;
            if (answered < 500) { // fewer than the input queue holds
                ASSERT_EQ(1, write(pty.master, "a", 1));
                answered++;
            }
        }
        EXPECT_EQ(total, seen);
    });
    std::string data(total, 'x');
    EXPECT_EQ(total, uart_send_capturing(s, (const uint8_t *)data.data(), total));
    board.join();
    int replies = 0;
    while (iob_getc(s, 200) == 'a')
        replies++;
    EXPECT_GT(answered, 0);
    EXPECT_EQ(answered, replies);
    EXPECT_FALSE(s->faulted);
    test_free_stream(s);
}

TEST(Serial, EndlessWaitEndsWhenTheDeviceHangsUp)
{
    // The wait for a statement's end watches the console and the board; an
    // unplugged board must end it, not leave it to the next key.
    Pty *pty = new Pty;
    iob_stream *s = iob_open_serial(pty->name);
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    iob_stream *console = iob_open_files("console", fdopen(keys[0], "r"), nullptr);
    std::thread unplug([pty] {
        usleep(100000);
        delete pty;
    });
    iob_stream *list[2] = {console, s};
    EXPECT_EQ(iob_wait_ready(list, 2, -1), -1);
    unplug.join();
    EXPECT_TRUE(s->faulted);
    close(keys[1]);
    test_free_stream(console);
    test_free_stream(s);
}

TEST(Serial, HungUpDeviceReadsAsSilenceWithoutSpinning)
{
    Pty *pty = new Pty;
    iob_stream *s = iob_open_serial(pty->name);
    delete pty; // the peer goes away, like an unplugged adapter
    int64_t t0 = iob_now_ms();
    EXPECT_EQ(-1, iob_getc(s, 150));
    EXPECT_EQ(-1, iob_getc(s, 150));
    EXPECT_GE(iob_now_ms() - t0, 300); // the time-out is slept, not cut short
    EXPECT_TRUE(s->faulted);
    test_free_stream(s);
}
