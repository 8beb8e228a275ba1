#include "tools/vboard/pty.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <csignal>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static volatile sig_atomic_t pty_stop;
static sigset_t pty_wait_mask; // the signal mask inside waits

// poll() that a stop signal always interrupts (it is blocked elsewhere, so
// it cannot slip in just before the wait); timeout_ms < 0 waits for ever.
static int pty_poll(pollfd* p, int n, long timeout_ms)
{
    timespec ts{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    return ppoll(p, nfds_t(n), timeout_ms < 0 ? nullptr : &ts, &pty_wait_mask);
}

// False when a signal cut the sleep short.
static bool pty_sleep_ms(long ms)
{
    return pty_poll(nullptr, 0, ms) == 0;
}

// Raw mode lives on the slave side; it persists while the master is open.
static bool pty_make_raw(const std::string& path, std::string& error)
{
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        error = path + ": " + strerror(errno);
        return false;
    }
    termios t{};
    bool ok = tcgetattr(fd, &t) == 0;
    if (ok) {
        cfmakeraw(&t);
        // Speed 0 until a host sets one; hosts put it back when they close,
        // so bytes still unread then are not judged by a stale speed.
        cfsetospeed(&t, B0);
        cfsetispeed(&t, B0);
        ok = tcsetattr(fd, TCSANOW, &t) == 0;
    }
    if (!ok)
        error = path + ": " + strerror(errno);
    close(fd);
    return ok;
}

bool pty_open(Pty& pty, std::string& error)
{
    pty.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") + strerror(errno);
        return false;
    }
    const char* name = ptsname(pty.master);
    if (!name) {
        error = std::string("ptsname: ") + strerror(errno);
        return false;
    }
    pty.slave_path = name;
    fcntl(pty.master, F_SETFD, FD_CLOEXEC);
    fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK);
    return pty_make_raw(pty.slave_path, error);
}

void pty_print_path(const Pty& pty)
{
    printf("%s\n", pty.slave_path.c_str());
    fflush(stdout);
}

static long pty_now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

PtyRead pty_read(Pty& pty, uint8_t* buf, size_t cap, size_t* count, int timeout_ms)
{
    *count = 0;
    const long deadline = pty_now_ms() + timeout_ms;
    for (;;) {
        const long left = timeout_ms < 0 ? -1 : deadline - pty_now_ms();
        if (timeout_ms >= 0 && left <= 0)
            return PtyRead::Timeout;
        pollfd p{pty.master, POLLIN, 0};
        int r = pty_poll(&p, 1, left);
        if (r < 0)
            return errno == EINTR ? PtyRead::Interrupted : PtyRead::Error;
        if (r == 0)
            return PtyRead::Timeout;
        // Read even on a bare hang-up: the host's last bytes may still be on
        // their way, and the read waits for them before it reports EIO.
        ssize_t n = read(pty.master, buf, cap);
        if (n > 0) {
            pty.host_open = true;
            *count = size_t(n);
            return PtyRead::Data;
        }
        if (n < 0 && errno == EINTR)
            return PtyRead::Interrupted;
        if (n < 0 && errno != EIO && errno != EAGAIN)
            return PtyRead::Error;
        if (p.revents & (POLLHUP | POLLERR)) {
            // No host on the far end: poll cannot block on a hung-up master,
            // so look again a little later.
            if (pty.host_open) {
                pty.host_open = false;
                return PtyRead::HostClosed;
            }
            if (!pty_sleep_ms(5))
                return PtyRead::Interrupted;
            continue;
        }
        pty.host_open = true;
    }
}

static bool pty_write_all(int fd, const uint8_t* buf, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, buf, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                pty_sleep_ms(1);
                continue;
            }
            return false;
        }
        buf += w;
        n -= size_t(w);
    }
    return true;
}

bool pty_write(Pty& pty, const uint8_t* buf, size_t n)
{
    if (pty.pace_baud <= 0)
        return pty_write_all(pty.master, buf, n);
    long byte_us = 10L * 1000000L / pty.pace_baud;
    for (size_t i = 0; i < n; i++) {
        timespec ts{byte_us / 1000000L, (byte_us % 1000000L) * 1000L};
        nanosleep(&ts, nullptr);
        if (!pty_write_all(pty.master, buf + i, 1))
            return false;
    }
    return true;
}

int pty_host_baud(const Pty& pty)
{
    // On Linux the master reports the termios of its slave, which the host set.
    termios t{};
    if (tcgetattr(pty.master, &t) != 0)
        return 0;
    switch (cfgetospeed(&t)) {
    case B300: return 300;
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
    }
}

void pty_close(Pty& pty)
{
    if (pty.master >= 0)
        close(pty.master);
    pty.master = -1;
}

static void pty_on_signal(int)
{
    pty_stop = 1;
}

void pty_catch_signals()
{
    struct sigaction sa{};
    sa.sa_handler = pty_on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // The signals stay blocked except inside the waits, so one that comes
    // while a byte is handled ends the next wait instead of being missed.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_BLOCK, &stop, &pty_wait_mask);
}

bool pty_stop_requested()
{
    return pty_stop != 0;
}
