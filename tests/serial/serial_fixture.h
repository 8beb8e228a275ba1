#pragma once
// Helpers of the serial tests: a vboard of their own, the host's end of its
// pty, and velk run against it with typed lines on standard input (a pipe)
// or on a terminal of its own.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Monotonic milliseconds.
int64_t now_ms();

// A child process with its standard output on a pipe.
struct Child {
    pid_t pid = -1;
    int out = -1;      // its stdout (and stderr for velk)
    int in = -1;       // its stdin (pipe or pty master), or -1
    std::string seen;  // everything read from `out` so far
    int status = -1;   // exit status once reaped, 128+signal if killed
};

// Reads what the child printed until `text` appears (true) or the time is up.
bool child_wait_for(Child &c, const std::string &text, int timeout_ms);
// Reads until the child's output ends or the time is up; then reaps it.
// False when it had to be killed.
bool child_finish(Child &c, int timeout_ms);
void child_signal(Child &c, int sig);
// CPU time (user + system) the child used so far, in clock ticks.
long child_cpu_ticks(const Child &c);

struct Vboard {
    Child proc;
    std::string path;  // the device path it printed first
};

// Starts vboard with these arguments and reads its device path.
Vboard vboard_start(const std::vector<std::string> &args);
// Ends it with SIGTERM; returns its exit status.
int vboard_stop(Vboard &vb);
// faultycable between `board` (a device path) and a pty of its own, whose
// path it gives; stopped with vboard_stop.
Vboard cable_start(const std::string &board, const std::vector<std::string> &args);

// The host end of the pty, raw, as a serial program would open it.
struct Port {
    int fd = -1;
    explicit Port(const std::string &path);
    ~Port();
    void send(const Bytes &bytes);
    // Bytes arriving within `ms` (the whole window is waited for).
    Bytes recv_for(int ms);
    // Up to n bytes, returning as soon as they are there or the time is up.
    Bytes recv(size_t n, int timeout_ms);
};

Bytes frame(uint8_t letter, uint16_t w1, uint16_t w2);
// r, w and c as a host sends them, and the answers a board must give.
Bytes peek_frame(uint16_t addr);
Bytes poke_frame(uint16_t addr, uint8_t value);

// The source and build trees (fixed at build time; VELK_SOURCE_DIR and
// VELK_BINARY_DIR override them).
std::string source_dir();
std::string binary_dir();
std::string vboard_exe();
std::string cable_exe();   // empty when it is not built
std::string velk_exe();
std::string mvload_exe();  // empty when it is not built

// Any program with stdin from /dev/null and stdout and stderr on the pipe,
// with the NAME=value settings of `env` added.
Child program_start(const std::string &exe, const std::vector<std::string> &args,
                    const std::vector<std::string> &env = {});

// velk -port PATH with the given extra arguments and stdin text (a pipe;
// closed after the text unless keep_open), run in `cwd` (if given) with the
// NAME=value settings of `env` added.
Child velk_start(const std::string &port, const std::vector<std::string> &args,
                 const std::string &input, bool keep_open = false,
                 const std::string &cwd = "", const std::vector<std::string> &env = {});
// velk on a terminal of its own (stdin, stdout and stderr on a pty).
Child velk_start_on_terminal(const std::string &port, const std::vector<std::string> &args);
void child_type(Child &c, const std::string &text);

// velk's output with the board link's trouble reports taken out; they may
// come in the middle of a line (between "Returned " and the value it reads).
std::string without_link_reports(const std::string &out);

// velk's output without the lines that differ by binding by nature: the
// link lines and the download lines (a total against a progress count).
std::string dialogue(const std::string &out);
// The lines of out that start with '|' (printed text), and the rest.
std::pair<std::string, std::string> split_printed(const std::string &out);
