// Where a command that failed on the line may have stored its bytes.
//
// A board that missed some bytes of a frame takes the next ones for its
// words: the count and the address of a block, or the value and the address
// of a write, come from the wrong bytes, and the data lands elsewhere -
// possibly over code already loaded. Nothing in the protocol reports it, so
// after each failure the host works out every place the frame could have
// gone to, with up to LANDING_MAX_LOST of its first bytes missing.
#pragma once
#include <cstdint>
#include <vector>

constexpr int32_t LANDING_MAX_LOST = 3;

struct Landing {
    uint16_t addr;
    std::vector<uint8_t> bytes;   // stored from addr on (a write: one byte)
    uint8_t keep;                 // "c": bits of the old byte kept; else 0
};

// `sent`: the frame's two words, its data and everything sent after it
// until the board answered again. `letter`: 'b', 'w' or 'c'.
std::vector<Landing> landing_candidates(int32_t letter, const uint8_t *sent, int32_t n_sent);
