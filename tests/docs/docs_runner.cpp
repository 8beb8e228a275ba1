// Runs the examples of one Markdown file or manual page, so the
// documentation cannot drift from the programs.
//
//   docs_runner FILE.md|FILE.1 WORKDIR BIN_DIR SOURCE_DIR BINARY_DIR
//
// In a manual page the .nf/.fi blocks of the EXAMPLE section are console
// transcripts as below (with \- and \& as roff writes them).
// In the Markdown file:
//   ```c file=NAME (any block with file=NAME) is written to WORKDIR/NAME;
//       a later console block must name it.
//   ```console is a transcript: "$ command" lines run through /bin/sh in
//       WORKDIR (examples, libs, tests, docs link to the source tree, build to
//       the build tree; velk, vboard and mvload are the installed ones in
//       BIN_DIR). The lines after a command are its expected output
//       (standard output and error together); a "C> text" line is also typed:
//       "text" goes to the command's standard input. A line "..." stands for
//       any number of lines; trailing blanks do not count. When the input
//       runs out (or there is none), velk ends with an empty prompt and
//       "Bye!": that tail may be left out of the transcript.
//   "$ command &" starts a program in the background (until the end of the
//       block); its first output line is compared, and when it is a device
//       path (vboard's), the path shown in the document stands for the real
//       one in the rest of the block.
// Other blocks are not run. Exit status 0 when every example matches.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct Block {
    std::string info;
    int line;
    std::vector<std::string> lines;
};

struct Command {
    std::string text;
    int line;
    bool background = false;
    std::string input;
    std::vector<std::string> expected;
};

struct Env {
    std::string workdir, bin_dir;
    std::vector<std::pair<std::string, std::string>> paths; // shown -> real
    std::vector<pid_t> background;
    std::vector<std::string> background_logs;
};

std::string replace_all(std::string s, const std::string &from, const std::string &to);

int failures = 0;
int skipped = 0;
const char *doc_name = "";

// A manual page: each .nf/.fi block of its EXAMPLE section is a console
// transcript, with the roff escapes \- and \& taken out.
std::vector<Block> read_man_examples(const char *path)
{
    std::ifstream in(path);
    std::vector<Block> blocks;
    std::string line;
    bool example = false;
    Block *open = nullptr;
    int n = 0;
    while (std::getline(in, line)) {
        n++;
        if (line.rfind(".SH", 0) == 0)
            example = line == ".SH EXAMPLE";
        else if (example && line == ".nf")
            blocks.push_back({"console", n, {}}), open = &blocks.back();
        else if (line == ".fi")
            open = nullptr;
        else if (open)
            open->lines.push_back(replace_all(replace_all(line, "\\-", "-"), "\\&", ""));
    }
    return blocks;
}

std::vector<Block> read_blocks(const char *path)
{
    std::string name = path;
    if (name.size() > 2 && name.compare(name.size() - 2, 2, ".1") == 0)
        return read_man_examples(path);
    std::ifstream in(path);
    std::vector<Block> blocks;
    std::string line;
    Block *open = nullptr;
    int n = 0;
    while (std::getline(in, line)) {
        n++;
        if (line.rfind("```", 0) == 0) {
            if (open) {
                open = nullptr;
            } else {
                blocks.push_back({line.substr(3), n, {}});
                open = &blocks.back();
            }
        } else if (open) {
            open->lines.push_back(line);
        }
    }
    return blocks;
}

std::string rtrim(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.pop_back();
    return s;
}

std::string replace_all(std::string s, const std::string &from, const std::string &to)
{
    if (from.empty())
        return s;
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

// A line as a terminal shows it: a backspace moves back, and what follows
// overwrites (velk redraws its download count that way).
std::string render(const std::string &raw)
{
    std::string shown;
    size_t at = 0;
    for (char c : raw) {
        if (c == '\b') {
            at -= at > 0;
        } else if (c == '\r') {
            at = 0;
        } else {
            if (at < shown.size())
                shown[at] = c;
            else
                shown += c;
            at++;
        }
    }
    return shown;
}

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line))
        out.push_back(rtrim(render(line)));
    return out;
}

// "..." matches any run of lines; everything else line by line.
bool match(const std::vector<std::string> &want, size_t w, const std::vector<std::string> &got, size_t g)
{
    if (w == want.size())
        return g == got.size();
    if (want[w] == "...") {
        for (size_t k = g; k <= got.size(); k++)
            if (match(want, w + 1, got, k))
                return true;
        return false;
    }
    return g < got.size() && want[w] == got[g] && match(want, w + 1, got, g + 1);
}

std::vector<Command> parse_commands(const Block &b)
{
    std::vector<Command> cmds;
    for (size_t i = 0; i < b.lines.size(); i++) {
        std::string l = rtrim(b.lines[i]);
        if (l.rfind("$ ", 0) == 0) {
            Command c;
            c.text = l.substr(2);
            c.line = b.line + 1 + (int)i;
            if (c.text.size() > 2 && c.text.compare(c.text.size() - 2, 2, " &") == 0) {
                c.background = true;
                c.text.resize(c.text.size() - 2);
            }
            cmds.push_back(c);
        } else if (!cmds.empty()) {
            cmds.back().expected.push_back(l);
            if (l.rfind("C>", 0) == 0)
                cmds.back().input += (l.size() > 3 ? l.substr(3) : "") + "\n";
        }
    }
    return cmds;
}

void child_setup(const Env &env)
{
    if (chdir(env.workdir.c_str()) != 0)
        _exit(127);
    std::string path = env.bin_dir + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    setenv("PATH", path.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setpgid(0, 0);
}

std::string show_paths(const Env &env, std::string text, bool to_real)
{
    for (auto &[shown, real] : env.paths)
        text = to_real ? replace_all(text, shown, real) : replace_all(text, real, shown);
    return text;
}

// Runs one command in the foreground; false on a time-out.
bool run_command(const Env &env, const std::string &text, const std::string &input, std::string *output)
{
    int in_pipe[2], out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0)
        return false;
    pid_t pid = fork();
    if (pid == 0) {
        child_setup(env);
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(out_pipe[1], 2);
        close(in_pipe[1]);
        close(out_pipe[0]);
        execl("/bin/sh", "sh", "-c", text.c_str(), (char *)nullptr);
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    signal(SIGPIPE, SIG_IGN);
    size_t sent = 0;
    if (input.empty())
        close(in_pipe[1]);
    fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    bool in_open = !input.empty();
    for (;;) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed > 30000) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            close(out_pipe[0]);
            if (in_open)
                close(in_pipe[1]);
            return false;
        }
        struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {in_pipe[1], POLLOUT, 0}};
        poll(fds, in_open ? 2 : 1, 100);
        if (in_open && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(in_pipe[1], input.data() + sent, input.size() - sent);
            if (n > 0)
                sent += (size_t)n;
            if (n < 0 || sent == input.size()) {
                close(in_pipe[1]);
                in_open = false;
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buf[4096];
            ssize_t n = read(out_pipe[0], buf, sizeof buf);
            if (n <= 0)
                break;
            output->append(buf, (size_t)n);
        }
    }
    close(out_pipe[0]);
    if (in_open)
        close(in_pipe[1]);
    waitpid(pid, nullptr, 0);
    return true;
}

// Starts a background program; its first output line, or "" when it ended first.
std::string start_background(Env &env, const std::string &text, std::string *log)
{
    // A fresh file per program, made before the fork: the first line read
    // must be this program's.
    static int count = 0;
    *log = env.workdir + "/.background-" + std::to_string(count++);
    int fd = open(log->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = fork();
    if (pid == 0) {
        child_setup(env);
        int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        execl("/bin/sh", "sh", "-c", ("exec " + text).c_str(), (char *)nullptr);
        _exit(127);
    }
    close(fd);
    env.background.push_back(pid);
    for (int i = 0; i < 200; i++) {
        std::ifstream in(*log);
        std::string first;
        if (std::getline(in, first) && !in.eof())
            return first;
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            env.background.pop_back();
            return "";
        }
        usleep(50000);
    }
    return "";
}

void stop_background(Env &env)
{
    for (pid_t pid : env.background) {
        kill(-pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    env.background.clear();
    env.paths.clear();
}

std::string file_text(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void report(const Command &c, const std::vector<std::string> &want, const std::vector<std::string> &got,
            const char *why)
{
    failures++;
    printf("%s:%d: %s: $ %s\n--- shown in the document:\n", doc_name, c.line, why, c.text.c_str());
    for (auto &l : want)
        printf("%s\n", l.c_str());
    printf("--- what it printed:\n");
    for (auto &l : got)
        printf("%s\n", l.c_str());
    printf("---\n");
}

// False when the block needs a program mode that is not built yet.
bool run_console(Env &env, const Block &b)
{
    for (const Command &c : parse_commands(b)) {
        std::string text = show_paths(env, c.text, true);
        if (c.background) {
            std::string log;
            std::string first = start_background(env, text, &log);
            std::string want = c.expected.empty() ? "" : c.expected[0];
            if (first.empty() && file_text(log).find("only --bootstrap is available yet") != std::string::npos) {
                printf("%s:%d: skipped: vboard's firmware mode is not built\n", doc_name, c.line);
                skipped++;
                return false;
            }
            if (want.rfind("/dev/", 0) == 0 && first.rfind("/dev/", 0) == 0)
                env.paths.push_back({want, first});
            else if (want != first)
                report(c, {want}, split_lines(file_text(log)), "background program printed something else");
            continue;
        }
        std::string out;
        if (!run_command(env, text, c.input, &out)) {
            report(c, c.expected, split_lines(out), "timed out");
            continue;
        }
        std::vector<std::string> got = split_lines(show_paths(env, out, false));
        std::vector<std::string> want = c.expected;
        bool shows_end = !want.empty() && want.back() == "Bye!";
        if (!shows_end && got.size() >= 2 && got[got.size() - 2] == "C>" &&
            got.back() == "Bye!")
            got.resize(got.size() - 2);
        if (!match(want, 0, got, 0))
            report(c, want, got, "output differs");
    }
    return true;
}

std::string info_file(const std::string &info)
{
    size_t at = info.find("file=");
    if (at == std::string::npos)
        return "";
    std::string name = info.substr(at + 5);
    return name.substr(0, name.find_first_of(" \t"));
}

void link_into(const std::string &workdir, const std::string &target, const char *name)
{
    std::string at = workdir + "/" + name;
    unlink(at.c_str());
    if (symlink(target.c_str(), at.c_str()) != 0)
        perror(at.c_str());
}

// The commands run in the work folder, so every path given is made absolute.
std::string absolute(const char *path)
{
    char buf[PATH_MAX];
    return realpath(path, buf) ? buf : path;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: docs_runner FILE.md WORKDIR BIN_DIR SOURCE_DIR BINARY_DIR\n");
        return 2;
    }
    doc_name = argv[1];
    Env env;
    std::error_code ignored;
    std::filesystem::remove_all(argv[2], ignored); // nothing left from an earlier run
    mkdir(argv[2], 0755);
    env.workdir = absolute(argv[2]);
    env.bin_dir = absolute(argv[3]);
    std::string source = absolute(argv[4]), binary = absolute(argv[5]);
    for (const char *d : {"examples", "libs", "tests", "docs"})
        link_into(env.workdir, source + "/" + d, d);
    link_into(env.workdir, binary, "build");

    std::vector<Block> blocks = read_blocks(argv[1]);
    std::vector<std::string> written;
    std::string all_console;
    int run = 0;
    for (const Block &b : blocks) {
        std::string name = info_file(b.info);
        if (!name.empty()) {
            std::ofstream out(env.workdir + "/" + name);
            for (auto &l : b.lines)
                out << l << "\n";
            written.push_back(name);
        }
        if (b.info == "console") {
            for (auto &l : b.lines)
                all_console += l + "\n";
            run += run_console(env, b);
            stop_background(env);
        }
    }
    for (auto &name : written)
        if (all_console.find(name) == std::string::npos) {
            printf("%s: the file %s is shown but no example uses it\n", doc_name, name.c_str());
            failures++;
        }
    printf("%s: %d transcripts run, %d skipped, %d failures\n", doc_name, run, skipped, failures);
    return failures ? 1 : 0;
}
