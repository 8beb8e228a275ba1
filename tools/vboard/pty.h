#pragma once
// The board's end of a pseudo-terminal. The host (velk, mvload) opens the far
// end, the slave, as if it were a serial device; vboard keeps the master.
//
// The host may close and reopen the slave at any time (mvload does so between
// the bootstrap upload and the monitor), so reading reports whether a host is
// connected instead of treating a hang-up as the end. When a baud rate is
// given, every byte sent is held for its time on a real line (10 bits per
// byte), so a user can watch progress at board speed; tests leave it off.
#include <cstddef>
#include <cstdint>
#include <string>

struct Pty {
    int master = -1;
    std::string slave_path;
    int pace_baud = 0;      // 0: send at once
    bool host_open = false; // last seen state of the far end
};

enum class PtyRead { Data, HostClosed, Interrupted, Timeout, Error };

// Opens a master, puts the slave in raw mode; false with a reason on failure.
bool pty_open(Pty& pty, std::string& error);
// First line on stdout: the device path the host must open.
void pty_print_path(const Pty& pty);
// Waits up to timeout_ms (-1: for ever) for bytes from the host, or a signal.
// On Data, *count bytes are in buf. HostClosed is reported once each time the
// host closes its end.
PtyRead pty_read(Pty& pty, uint8_t* buf, size_t cap, size_t* count, int timeout_ms = -1);
// Sends bytes to the host, paced when pace_baud is set; false on a write error.
bool pty_write(Pty& pty, const uint8_t* buf, size_t n);
// The baud rate the host set on its end (0 if unknown).
int pty_host_baud(const Pty& pty);
void pty_close(Pty& pty);

// SIGTERM and SIGINT end a session in an orderly way (so a dump gets written):
// they interrupt pty_read, and pty_stop_requested() then says true.
void pty_catch_signals();
bool pty_stop_requested();
