// A scripted firmware on the far side of a real pseudo-terminal: it speaks
// the board's command protocol over its own small memory, records every
// byte it receives, and can be told to misbehave a given number of times.
#pragma once
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PtyPeer {
public:
    // Faults, each used up as it strikes.
    std::atomic<int> mute_letters{0};   // command letters (and 's') ignored
    std::atomic<int> wrong_echoes{0};   // command letters answered with '?'
    std::atomic<int> lost_prompts{0};   // commands whose prompt never comes
    std::atomic<int> lost_writes{0};    // "w" commands answered but not stored
    std::atomic<int> lost_changes{0};   // "c" commands answered but not stored
    std::atomic<int> lost_echoes{0};    // command letters taken without an echo
    std::atomic<int> lost_block_answers{0};  // "b" stored, its byte and prompt lost
    std::atomic<bool> echo_all{false};  // rev 1.5: echo every byte received
    std::vector<uint8_t> mem = std::vector<uint8_t>(65536);

    PtyPeer()
    {
        char name[128];
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            abort();
        name_ = name;
        struct termios t;
        tcgetattr(master_, &t);
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
        thread_ = std::thread([this] { serve(); });
    }
    ~PtyPeer()
    {
        stop_ = true;
        thread_.join();
        close(master_);
        close(slave_);
    }
    const std::string &device() const { return name_; }

    // Every byte received so far, and forget them.
    std::vector<uint8_t> take_received()
    {
        std::lock_guard<std::mutex> lock(mu_);
        std::vector<uint8_t> r;
        r.swap(received_);
        return r;
    }
    // Sends a byte unasked (the end-of-statement byte).
    void send(uint8_t b) { write(master_, &b, 1); }

private:
    int master_ = -1, slave_ = -1;
    std::string name_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::vector<uint8_t> received_;

    // Next byte from the host, or -1 once the peer is stopping.
    int next()
    {
        while (!stop_) {
            struct pollfd p = {master_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            uint8_t b;
            if (read(master_, &b, 1) != 1)
                continue;
            {
                std::lock_guard<std::mutex> lock(mu_);
                received_.push_back(b);
            }
            if (echo_all)
                send(b);
            return b;
        }
        return -1;
    }
    int next_word()
    {
        int h = next();
        int l = next();
        return h < 0 || l < 0 ? -1 : h * 256 + l;
    }
    static bool used(std::atomic<int> &fault)
    {
        if (fault <= 0)
            return false;
        fault--;
        return true;
    }
    void prompt()
    {
        if (!used(lost_prompts))
            send('>');
    }
    void serve()
    {
        for (int c; (c = next()) >= 0;) {
            if (c == 's') {
                if (!used(mute_letters)) {
                    send('s');
                    send('>');
                }
                continue;
            }
            if (c != 'r' && c != 'w' && c != 'c' && c != 'b')
                continue;
            if (used(mute_letters))
                continue;
            if (used(wrong_echoes)) {
                send('?');
                continue;
            }
            if (!used(lost_echoes))
                send((uint8_t)c);
            int w1 = next_word(), w2 = next_word();
            if (w2 < 0)
                return;
            switch (c) {
            case 'r': send(mem[w1]); break;
            case 'w':
                if (!used(lost_writes))
                    mem[w2] = (uint8_t)w1;
                break;
            case 'c':
                if (!used(lost_changes))
                    mem[w2] = (uint8_t)((mem[w2] & (w1 >> 8)) | (w1 & 0xFF));
                break;
            case 'b':
                for (int i = 0; i < w1; i++)
                    mem[(uint16_t)(w2 + i)] = (uint8_t)next();
                if (used(lost_block_answers))
                    continue;
                send('!');
                break;
            }
            prompt();
        }
    }
};
