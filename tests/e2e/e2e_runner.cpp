// Runs one transcript case against the built velk.
//
// A case file is a header of "# key: value" lines, then sections:
//   --- input    bytes typed on standard input (then end of input)
//   --- output   expected standard output
//   --- stderr   expected standard error
// A section that is absent is not checked. In expected text a line "..."
// stands for any number of lines. Header keys:
//   args:    extra velk arguments (blank separated, "double quotes" group)
//   env:     NAME=value, one per env line
//   status:  expected exit status (default 0; 255 for -1)
//   escapes: on  -> \a \b \e \t \r \n \\ \xHH are decoded in the sections
//   input-newline: no -> the input does not end with a line end
//   timeout: seconds (default 30)
// ${SOURCE_DIR}, ${BINARY_DIR}, ${CASE_DIR} and ${VELK} (the binary) are
// replaced in args, env and the sections. velk runs in the case's folder.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

struct Case {
    std::map<std::string, std::vector<std::string>> header;
    std::map<std::string, std::string> sections;
};

std::string header_value(const Case &c, const std::string &key, const std::string &fallback = "")
{
    auto it = c.header.find(key);
    return it == c.header.end() || it->second.empty() ? fallback : it->second.back();
}

std::string substitute(std::string text, const std::map<std::string, std::string> &vars)
{
    for (auto &[name, value] : vars) {
        std::string token = "${" + name + "}";
        for (size_t at; (at = text.find(token)) != std::string::npos;)
            text.replace(at, token.size(), value);
    }
    return text;
}

std::string decode_escapes(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char e = s[++i];
        switch (e) {
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'e': out += '\x1b'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 'x': {
            std::string hex = s.substr(i + 1, 2);
            out += (char)strtol(hex.c_str(), nullptr, 16);
            i += 2;
            break;
        }
        default: out += e; break;
        }
    }
    return out;
}

bool read_case(const char *path, Case *c)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.rfind("--- ", 0) == 0) {
            section = line.substr(4);
            c->sections[section];
            continue;
        }
        if (section.empty()) {
            if (line.rfind("# ", 0) != 0)
                continue;
            size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string key = line.substr(2, colon - 2);
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            c->header[key].push_back(value);
            continue;
        }
        c->sections[section] += line + "\n";
    }
    return true;
}

std::vector<std::string> split_args(const std::string &text)
{
    std::vector<std::string> args;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ')
            i++;
        if (i == text.size())
            break;
        std::string arg;
        if (text[i] == '"') {
            size_t end = text.find('"', i + 1);
            arg = text.substr(i + 1, end - i - 1);
            i = end == std::string::npos ? text.size() : end + 1;
        } else {
            size_t end = text.find(' ', i);
            if (end == std::string::npos)
                end = text.size();
            arg = text.substr(i, end - i);
            i = end;
        }
        args.push_back(arg);
    }
    return args;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Does actual[a..] match expected[e..], where "..." matches any run of lines?
bool match_lines(const std::vector<std::string> &expected, size_t e, const std::vector<std::string> &actual, size_t a)
{
    if (e == expected.size())
        return a == actual.size();
    if (expected[e] == "...") {
        for (size_t k = a; k <= actual.size(); k++)
            if (match_lines(expected, e + 1, actual, k))
                return true;
        return false;
    }
    return a < actual.size() && expected[e] == actual[a] && match_lines(expected, e + 1, actual, a + 1);
}

std::string visible(const std::string &s)
{
    std::string out;
    for (unsigned char ch : s) {
        if (ch == '\n' || (ch >= 32 && ch < 127)) {
            out += (char)ch;
        } else {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", ch);
            out += buf;
        }
    }
    return out;
}

bool check(const char *what, const std::string &expected, const std::string &actual)
{
    if (match_lines(lines_of(expected), 0, lines_of(actual), 0))
        return true;
    printf("=== %s differs\n--- expected:\n%s--- actual:\n%s\n", what, visible(expected).c_str(), visible(actual).c_str());
    return false;
}

int64_t now_ms()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: e2e_runner velk-binary case-file\n");
        return 2;
    }
    const char *velk = argv[1];
    std::string case_path = argv[2];
    Case c;
    if (!read_case(case_path.c_str(), &c)) {
        fprintf(stderr, "cannot read %s\n", case_path.c_str());
        return 2;
    }
    std::string case_dir = case_path.substr(0, case_path.rfind('/') == std::string::npos ? 0 : case_path.rfind('/'));
    if (case_dir.empty())
        case_dir = ".";
    const char *src = getenv("VELK_SOURCE_DIR");
    const char *bin = getenv("VELK_BINARY_DIR");
    std::map<std::string, std::string> vars = {
        {"SOURCE_DIR", src ? src : ""}, {"BINARY_DIR", bin ? bin : ""}, {"CASE_DIR", case_dir}, {"VELK", velk}};
    bool escapes = header_value(c, "escapes") == "on";
    auto section = [&](const char *name) {
        std::string s = substitute(c.sections[name], vars);
        return escapes ? decode_escapes(s) : s;
    };

    std::vector<std::string> args = {velk};
    for (const std::string &a : c.header["args"])
        for (const std::string &w : split_args(substitute(a, vars)))
            args.push_back(w);
    std::string input = section("input");
    if (header_value(c, "input-newline") == "no" && !input.empty() && input.back() == '\n')
        input.pop_back();

    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe))
        return 2;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        if (chdir(case_dir.c_str()) != 0)
            _exit(126);
        for (const std::string &e : c.header["env"]) {
            std::string kv = substitute(e, vars);
            size_t eq = kv.find('=');
            if (eq != std::string::npos)
                setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
        }
        std::vector<char *> cargv;
        for (std::string &a : args)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        execv(velk, cargv.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    signal(SIGPIPE, SIG_IGN);
    fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);

    std::string out, err;
    size_t sent = 0;
    int in_fd = in_pipe[1];
    if (input.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    int64_t deadline = now_ms() + 1000 * atol(header_value(c, "timeout", "30").c_str());
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        struct pollfd fds[3];
        int n = 0;
        if (out_open)
            fds[n++] = {out_pipe[0], POLLIN, 0};
        if (err_open)
            fds[n++] = {err_pipe[0], POLLIN, 0};
        if (in_fd >= 0)
            fds[n++] = {in_fd, POLLOUT, 0};
        int64_t left = deadline - now_ms();
        if (left <= 0) {
            kill(pid, SIGKILL);
            printf("=== timed out; output so far:\n%s\n", visible(out).c_str());
            waitpid(pid, nullptr, 0);
            return 1;
        }
        if (poll(fds, (nfds_t)n, (int)left) < 0 && errno != EINTR)
            return 2;
        for (int k = 0; k < n; k++) {
            if (!fds[k].revents)
                continue;
            if (fds[k].fd == in_fd) {
                ssize_t w = write(in_fd, input.data() + sent, input.size() - sent);
                if (w > 0)
                    sent += (size_t)w;
                if (w < 0 || sent == input.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            char buf[4096];
            ssize_t r = read(fds[k].fd, buf, sizeof buf);
            bool is_out = fds[k].fd == out_pipe[0];
            if (r <= 0) {
                (is_out ? out_open : err_open) = false;
                continue;
            }
            (is_out ? out : err).append(buf, (size_t)r);
        }
    }
    if (in_fd >= 0)
        close(in_fd);
    int status;
    waitpid(pid, &status, 0);
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

    bool ok = true;
    if (c.sections.count("output"))
        ok &= check("standard output", section("output"), out);
    if (c.sections.count("stderr"))
        ok &= check("standard error", section("stderr"), err);
    int expected_code = atoi(header_value(c, "status", "0").c_str());
    if (code != expected_code) {
        printf("=== exit status %d, expected %d\n", code, expected_code);
        if (!c.sections.count("output"))
            printf("--- output:\n%s\n", visible(out).c_str());
        if (!c.sections.count("stderr"))
            printf("--- stderr:\n%s\n", visible(err).c_str());
        ok = false;
    }
    if (ok)
        printf("ok %s\n", case_path.c_str());
    return ok ? 0 : 1;
}
