// Byte streams from a hostile board for the serial binding. A firmware of
// our own on the far side of a real pty answers the protocol, but what it
// sends crosses a line the input controls: each byte the board sends takes
// the next input byte, which lets it through, loses it, changes it or puts a
// stray byte before it. The host then syncs, writes, downloads, modifies and
// reads back; every value read and every byte on the board must be right.
//
// Only what the host can notice is struck: a data byte of a read may be lost
// but not changed (no check on the line could tell), and the faults of one
// input are few, since each costs the host a time-out.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "boardlink/board.h"
#include "hostio/iob.h"

namespace {

enum class Kind { echo, prompt, sync_answer, data, block_reply };

constexpr int MAX_FAULTS = 6;
constexpr int MAX_DROPS = 2;
constexpr int FRAME_GAP_MS = 100;  // the firmware forgets a half-received frame

struct Peer {
    int master = -1;
    std::mutex mu;
    std::vector<uint8_t> mem = std::vector<uint8_t>(65536);
    std::vector<uint8_t> script;
    size_t at = 0;
    int faults = 0, drops = 0;

    int script_byte()
    {
        return at < script.size() ? script[at++] : -1;
    }
    void put(uint8_t b)
    {
        while (write(master, &b, 1) != 1) {
        }
    }
    void send(uint8_t b, Kind kind)
    {
        std::lock_guard<std::mutex> lock(mu);
        int a = faults < MAX_FAULTS ? script_byte() : -1;
        if (a < 0xC0) {
            put(b);
            return;
        }
        faults++;
        if (a < 0xD8 && drops < MAX_DROPS) {
            drops++;
            return;
        }
        int other = script_byte();
        if (other < 0 || kind == Kind::data) {
            put(b);
        } else if (a < 0xF0) {
            put((uint8_t)other);
        } else {
            put((uint8_t)other);
            put(b);
        }
    }
    // Next byte from the host; -1 after FRAME_GAP_MS of silence in a frame.
    int next(bool in_frame)
    {
        for (;;) {
            struct pollfd p = {master, POLLIN, 0};
            int r = poll(&p, 1, in_frame ? FRAME_GAP_MS : -1);
            if (r == 0)
                return -1;
            uint8_t b;
            if (r > 0 && read(master, &b, 1) == 1)
                return b;
        }
    }
    int word()
    {
        int h = next(true);
        int l = h < 0 ? -1 : next(true);
        return l < 0 ? -1 : h * 256 + l;
    }
    void serve()
    {
        for (;;) {
            int c = next(false);
            if (c == 's') {
                send('s', Kind::sync_answer);
                send('>', Kind::prompt);
                continue;
            }
            if (c != 'r' && c != 'w' && c != 'c' && c != 'b')
                continue;
            send((uint8_t)c, Kind::echo);
            int w1 = word(), w2 = w1 < 0 ? -1 : word();
            if (w2 < 0)
                continue;
            bool ok = true;
            switch (c) {
            case 'r': send(load(w1), Kind::data); break;
            case 'w': store(w2, (uint8_t)w1); break;
            case 'c': store(w2, (uint8_t)((load(w2) & (w1 >> 8)) | (w1 & 0xFF))); break;
            case 'b':
                for (int i = 0; i < w1 && ok; i++) {
                    int d = next(true);
                    ok = d >= 0;
                    if (ok)
                        store((uint16_t)(w2 + i), (uint8_t)d);
                }
                if (ok)
                    send('!', Kind::block_reply);
                break;
            }
            if (ok)
                send('>', Kind::prompt);
        }
    }
    uint8_t load(int addr)
    {
        std::lock_guard<std::mutex> lock(mu);
        return mem[(uint16_t)addr];
    }
    void store(int addr, uint8_t v)
    {
        std::lock_guard<std::mutex> lock(mu);
        mem[(uint16_t)addr] = v;
    }
};

Peer *peer = nullptr;

void setup()
{
    if (!freopen("/dev/null", "w", stdout))
        abort();
    peer = new Peer;
    int slave = -1;
    char name[128];
    if (openpty(&peer->master, &slave, name, nullptr, nullptr) != 0)
        abort();
    struct termios t;
    tcgetattr(peer->master, &t);
    cfmakeraw(&t);
    tcsetattr(peer->master, TCSANOW, &t);
    board_link_init(iob_open_serial(name), nullptr);
    close(slave);  // velk holds its own descriptor of the device
    std::thread([] { peer->serve(); }).detach();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static uint32_t round = 0;
    if (!peer)
        setup();
    round++;
    {
        std::lock_guard<std::mutex> lock(peer->mu);
        peer->script.assign(data, data + size);
        peer->at = 0;
        peer->faults = peer->drops = 0;
    }
    board_sync();
    uint8_t want[8];
    for (int i = 0; i < 8; i++) {
        want[i] = (uint8_t)(round * 7 + i * 13);
        board_poke_byte((uint16_t)(0xA000 + i), want[i]);
    }
    uint8_t block[150];
    for (int i = 0; i < 150; i++)
        block[i] = (uint8_t)(round + i * 3);
    board_download(0xA100, 150, block, false);
    board_modify_byte(0xA000, 0x0F, 0x05);
    want[0] = (uint8_t)((want[0] & 0xF0) | 0x05);
    board_poke_word(0xA010, (int32_t)(round & 0xFFFF));

    for (int i = 0; i < 8; i++)
        if (board_peek_byte((uint16_t)(0xA000 + i)) != want[i] || peer->load(0xA000 + i) != want[i])
            abort();  // a write or a read went wrong
    for (int i = 0; i < 150; i++)
        if (peer->load(0xA100 + i) != block[i])
            abort();  // the download left a wrong image
    if (board_peek_word(0xA100) != block[0] * 256 + block[1] ||
        board_peek_long(0xA10A) != (int32_t)((uint32_t)block[10] << 24 | block[11] << 16 |
                                             block[12] << 8 | block[13]) ||
        board_peek_word(0xA010) != (int32_t)(round & 0xFFFF))
        abort();
    std::lock_guard<std::mutex> lock(peer->mu);
    peer->script.clear();
    return 0;
}
