#include "boardlink/landing.h"

#include <algorithm>

namespace {

// The first bytes whose loss moves the words; a loss further on shifts
// data within the block's own place only.
constexpr int32_t WORD_REACH = 6;

void add_landing(std::vector<Landing> &out, int32_t letter, const std::vector<uint8_t> &got)
{
    if (got.size() < 4)
        return;   // the board still waits for its words: nothing stored
    uint16_t w1 = uint16_t(got[0] << 8 | got[1]);
    uint16_t w2 = uint16_t(got[2] << 8 | got[3]);
    Landing l{};
    if (letter == 'b') {
        size_t stored = std::min<size_t>(w1, got.size() - 4);
        if (stored == 0)
            return;
        l.addr = w2;
        l.bytes.assign(got.begin() + 4, got.begin() + 4 + long(stored));
    } else {
        l.addr = w2;
        l.bytes.assign(1, uint8_t(w1));
        l.keep = letter == 'c' ? uint8_t(w1 >> 8) : 0;
    }
    for (const Landing &o : out)
        if (o.addr == l.addr && o.keep == l.keep && o.bytes == l.bytes)
            return;
    out.push_back(std::move(l));
}

// Every set of lost positions among the first `reach`, at most `left`
// more from position `from` on.
void each_loss(int32_t letter, const uint8_t *sent, int32_t n, int32_t reach, int32_t from,
               int32_t left, std::vector<bool> &lost, std::vector<Landing> &out)
{
    if (from > 0) {
        std::vector<uint8_t> got;
        for (int32_t i = 0; i < n; i++)
            if (!lost[size_t(i)])
                got.push_back(sent[i]);
        add_landing(out, letter, got);
    }
    if (left == 0)
        return;
    for (int32_t p = from; p < reach; p++) {
        lost[size_t(p)] = true;
        each_loss(letter, sent, n, reach, p + 1, left - 1, lost, out);
        lost[size_t(p)] = false;
    }
}

} // namespace

std::vector<Landing> landing_candidates(int32_t letter, const uint8_t *sent, int32_t n_sent)
{
    std::vector<Landing> out;
    if (letter != 'b' && letter != 'w' && letter != 'c')
        return out;
    int32_t reach = std::min(n_sent, letter == 'b' ? WORD_REACH : 4);
    std::vector<bool> lost(size_t(n_sent), false);
    each_loss(letter, sent, n_sent, reach, 0, LANDING_MAX_LOST, lost, out);
    return out;
}
