#include "hostio/terminal.h"

#include <csignal>
#include <initializer_list>
#include <cstdlib>
#include <termios.h>
#include <unistd.h>

// Modes of the console terminal before raw mode; valid while raw is set.
static struct termios terminal_saved;
static int terminal_fd = -1;
static volatile sig_atomic_t terminal_raw = 0;

void terminal_restore()
{
    if (!terminal_raw)
        return;
    terminal_raw = 0;
    tcsetattr(terminal_fd, TCSANOW, &terminal_saved);
}

// Restores, then lets the signal do what it would have done.
static void terminal_on_signal(int sig)
{
    terminal_restore();
    signal(sig, SIG_DFL);
    raise(sig);
}

static void terminal_at_exit()
{
    terminal_restore();
}

bool terminal_raw_begin(int fd)
{
    struct termios raw;
    if (terminal_raw) // already raw: the saved modes are the ones to restore
        return fd == terminal_fd;
    if (!isatty(fd) || tcgetattr(fd, &terminal_saved) != 0)
        return false;
    raw = terminal_saved;
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~(tcflag_t)(IXON | ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &raw) != 0)
        return false;
    terminal_fd = fd;
    terminal_raw = 1;
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        atexit(terminal_at_exit);
        for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGINT})
            signal(sig, terminal_on_signal);
    }
    return true;
}
