#include "tests/serial/serial_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

int64_t now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Reads whatever is there within `ms`; false at the end of the output.
static bool child_read(Child &c, int ms)
{
    if (c.out < 0)
        return false;
    pollfd p{c.out, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0)
        return true;
    char buf[4096];
    ssize_t n = read(c.out, buf, sizeof buf);
    if (n > 0) {
        c.seen.append(buf, size_t(n));
        return true;
    }
    if (n < 0 && errno == EINTR)
        return true;
    close(c.out);
    c.out = -1;
    return false;
}

bool child_wait_for(Child &c, const std::string &text, int timeout_ms)
{
    int64_t end = now_ms() + timeout_ms;
    while (c.seen.find(text) == std::string::npos) {
        int64_t left = end - now_ms();
        if (left <= 0 || !child_read(c, int(left)))
            return c.seen.find(text) != std::string::npos;
    }
    return true;
}

static void child_reap(Child &c, bool block)
{
    if (c.pid < 0)
        return;
    int st = 0;
    if (waitpid(c.pid, &st, block ? 0 : WNOHANG) != c.pid)
        return;
    c.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    c.pid = -1;
}

bool child_finish(Child &c, int timeout_ms)
{
    int64_t end = now_ms() + timeout_ms;
    while (c.out >= 0 && now_ms() < end)
        child_read(c, int(end - now_ms()));
    bool ended = c.out < 0;
    // The output may end a moment before the process does.
    while (c.pid >= 0 && now_ms() < end + 1000) {
        child_reap(c, false);
        if (c.pid >= 0)
            usleep(10000);
    }
    if (c.pid >= 0) {
        kill(c.pid, SIGKILL);
        child_reap(c, true);
        ended = false;
    }
    if (c.in >= 0)
        close(c.in);
    c.in = -1;
    return ended;
}

void child_signal(Child &c, int sig)
{
    if (c.pid >= 0)
        kill(c.pid, sig);
}

long child_cpu_ticks(const Child &c)
{
    std::ifstream f("/proc/" + std::to_string(c.pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t paren = all.rfind(')');
    if (paren == std::string::npos)
        return -1;
    std::istringstream rest(all.substr(paren + 2));
    std::string field;
    long utime = 0, stime = 0;
    // Fields after the name: state is field 3; utime 14, stime 15.
    for (int i = 3; i <= 15 && rest >> field; i++) {
        if (i == 14)
            utime = atol(field.c_str());
        if (i == 15)
            stime = atol(field.c_str());
    }
    return utime + stime;
}

static std::vector<char *> argv_of(const std::string &exe, const std::vector<std::string> &args)
{
    std::vector<char *> v;
    v.push_back(const_cast<char *>(exe.c_str()));
    for (const std::string &a : args)
        v.push_back(const_cast<char *>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

// fork + exec with stdout (and stderr when merge) on a pipe and stdin on
// `stdin_fd` (-1: /dev/null).
static Child spawn(const std::string &exe, const std::vector<std::string> &args, int stdin_fd,
                   bool merge_stderr, const std::string &cwd = "",
                   const std::vector<std::string> &env = {})
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    std::vector<char *> argv = argv_of(exe, args);
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
        int in = stdin_fd >= 0 ? stdin_fd : open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out[1], 1);
        if (merge_stderr)
            dup2(out[1], 2);
        for (const std::string &e : env)
            putenv(const_cast<char *>(e.c_str()));
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    c.out = out[0];
    return c;
}

// A program that prints the device path it serves as its first line.
static Vboard device_start(const std::string &exe, const std::vector<std::string> &args)
{
    Vboard vb;
    vb.proc = spawn(exe, args, -1, false);
    if (!child_wait_for(vb.proc, "\n", 5000))
        throw std::runtime_error(exe + " printed no device path: " + vb.proc.seen);
    size_t nl = vb.proc.seen.find('\n');
    vb.path = vb.proc.seen.substr(0, nl);
    vb.proc.seen.erase(0, nl + 1);
    return vb;
}

Vboard vboard_start(const std::vector<std::string> &args)
{
    return device_start(vboard_exe(), args);
}

Vboard cable_start(const std::string &board, const std::vector<std::string> &args)
{
    std::vector<std::string> all = {"--board", board};
    all.insert(all.end(), args.begin(), args.end());
    return device_start(cable_exe(), all);
}

int vboard_stop(Vboard &vb)
{
    child_signal(vb.proc, SIGTERM);
    child_finish(vb.proc, 3000);
    return vb.proc.status;
}

Port::Port(const std::string &path)
{
    fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        throw std::runtime_error("open " + path + ": " + strerror(errno));
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B9600);
    tcsetattr(fd, TCSANOW, &t);
}

Port::~Port()
{
    if (fd >= 0)
        close(fd);
}

void Port::send(const Bytes &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno != EINTR)
            throw std::runtime_error("write to the pty");
        if (w > 0)
            done += size_t(w);
    }
}

Bytes Port::recv_for(int ms)
{
    Bytes got;
    int64_t end = now_ms() + ms;
    for (int64_t left; (left = end - now_ms()) > 0;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0)
            continue;
        uint8_t buf[512];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            got.insert(got.end(), buf, buf + n);
    }
    return got;
}

Bytes Port::recv(size_t n, int timeout_ms)
{
    Bytes got;
    int64_t end = now_ms() + timeout_ms;
    for (int64_t left; got.size() < n && (left = end - now_ms()) > 0;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0)
            continue;
        uint8_t buf[512];
        ssize_t r = read(fd, buf, n - got.size() < sizeof buf ? n - got.size() : sizeof buf);
        if (r > 0)
            got.insert(got.end(), buf, buf + r);
    }
    return got;
}

Bytes frame(uint8_t letter, uint16_t w1, uint16_t w2)
{
    return {letter, uint8_t(w1 >> 8), uint8_t(w1), uint8_t(w2 >> 8), uint8_t(w2)};
}

Bytes peek_frame(uint16_t addr) { return frame('r', addr, addr); }
Bytes poke_frame(uint16_t addr, uint8_t value) { return frame('w', value, addr); }

std::string source_dir()
{
    const char *d = getenv("VELK_SOURCE_DIR");
    return d ? d : SERIAL_SOURCE_DIR;
}

std::string binary_dir()
{
    const char *d = getenv("VELK_BINARY_DIR");
    return d ? d : SERIAL_BINARY_DIR;
}

std::string vboard_exe() { return VBOARD_EXE; }
#ifdef FAULTYCABLE_EXE
std::string cable_exe() { return FAULTYCABLE_EXE; }
#else
std::string cable_exe() { return ""; }
#endif

#ifdef MVLOAD_EXE
std::string mvload_exe() { return MVLOAD_EXE; }
#else
std::string mvload_exe() { return ""; }
#endif

Child program_start(const std::string &exe, const std::vector<std::string> &args,
                    const std::vector<std::string> &env)
{
    return spawn(exe, args, -1, true, "", env);
}

std::string velk_exe()
{
#ifdef VELK_EXE
    return VELK_EXE;
#else
    return binary_dir() + "/shell/velk";
#endif
}

static std::vector<std::string> velk_args(const std::string &port,
                                          const std::vector<std::string> &args)
{
    std::vector<std::string> all{"-port", port};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

Child velk_start(const std::string &port, const std::vector<std::string> &args,
                 const std::string &input, bool keep_open, const std::string &cwd,
                 const std::vector<std::string> &env)
{
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    Child c = spawn(velk_exe(), velk_args(port, args), in[0], true, cwd, env);
    close(in[0]);
    c.in = in[1];
    signal(SIGPIPE, SIG_IGN);
    child_type(c, input);
    if (!keep_open) {
        close(c.in);
        c.in = -1;
    }
    return c;
}

Child velk_start_on_terminal(const std::string &port, const std::vector<std::string> &args)
{
    std::string exe = velk_exe();
    std::vector<std::string> all = velk_args(port, args);
    std::vector<char *> argv = argv_of(exe, all);
    int master = -1;
    Child c;
    c.pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (c.pid == 0) {
        // A terminal session keeps its lines: not in the user's own history.
        setenv("XDG_STATE_HOME", "/dev/null/velk", 1);
        setenv("XDG_CONFIG_HOME", "/dev/null/velk", 1);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    if (c.pid < 0)
        throw std::runtime_error("forkpty");
    c.out = master;
    c.in = dup(master);
    return c;
}

void child_type(Child &c, const std::string &text)
{
    size_t done = 0;
    while (c.in >= 0 && done < text.size()) {
        ssize_t w = write(c.in, text.data() + done, text.size() - done);
        if (w < 0 && errno != EINTR)
            return;
        if (w > 0)
            done += size_t(w);
    }
}

std::string without_link_reports(const std::string &out)
{
    static const std::regex reports(
        "Synchronizing with board\n|"
        "Board synchronization error: sent -?[0-9]+, received -?[0-9]+\n|"
        "Board not responding to [0-9]+ \\(.\\) command\n|"
        "Board not responding\n|"
        "Board sync error: looking for prompt, got -?[0-9]+\n|"
        "Board disconnected or not responding, retrying\\.\n");
    return std::regex_replace(out, reports, "");
}

std::string dialogue(const std::string &out)
{
    std::string kept;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        end = end == std::string::npos ? out.size() : end + 1;
        std::string line = out.substr(at, end - at);
        at = end;
        if (line.find("Resetting simulator") != std::string::npos ||
            line.find("Attempting to link") != std::string::npos ||
            line.find("Synchronizing with board") != std::string::npos ||
            line.find("Download") != std::string::npos)
            continue;
        kept += line;
    }
    return kept;
}

std::pair<std::string, std::string> split_printed(const std::string &out)
{
    std::string printed, rest;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        end = end == std::string::npos ? out.size() : end + 1;
        (out[at] == '|' ? printed : rest) += out.substr(at, end - at);
        at = end;
    }
    return {printed, rest};
}
