// The serial binding against a scripted firmware on a real pseudo-terminal,
// through the same stream and termios code users run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "boardlink/board.h"
#include "pcode/board_map.h"
#include "link_fixture.h"
#include "pty_peer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The link over a peer; it owns the serial stream and the console given.
struct SerialLink {
    PtyPeer peer;
    iob_stream *serial, *console;
    explicit SerialLink(iob_stream *console_ = nullptr)
        : serial(iob_open_serial(peer.device().c_str())), console(console_)
    {
        board_link_init(serial, console);
    }
    ~SerialLink()
    {
        board_link_init(nullptr, nullptr);  // the link lets go of the streams first
        free_stream(serial);
        if (console)
            free_stream(console);
    }
};

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes frame(char letter, uint16_t w1, uint16_t w2)
{
    return {(uint8_t)letter, (uint8_t)(w1 >> 8), (uint8_t)w1, (uint8_t)(w2 >> 8), (uint8_t)w2};
}

TEST(SerialLink, CommandFramesAreExact)
{
    SerialLink link;
    EXPECT_FALSE(board_is_simulated());
    link.peer.mem[0xFF00] = 3;
    link.peer.mem[0xFF01] = 19;
    link.peer.mem[0x000B] = 0x06;

    board_poke_byte(0xC209, 0);
    EXPECT_EQ(link.peer.take_received(), (Bytes{0x77, 0x00, 0x00, 0xC2, 0x09}));
    EXPECT_EQ(board_peek_byte(0xFF00), 3);
    EXPECT_EQ(link.peer.take_received(), (Bytes{0x72, 0xFF, 0x00, 0xFF, 0x00}));
    board_modify_byte(0x000B, 2, 0);   // then read back
    EXPECT_EQ(link.peer.take_received(),
              cat({Bytes{0x63, 0xFD, 0x00, 0x00, 0x0B}, frame('r', 0x000B, 0x000B)}));
    EXPECT_EQ(link.peer.mem[0x000B], 0x04);

    board_poke_word(0x8000, 0x1234);
    EXPECT_EQ(link.peer.take_received(), cat({frame('w', 0x12, 0x8000), frame('w', 0x34, 0x8001)}));
    link.peer.mem[0x8002] = 0x56;
    link.peer.mem[0x8003] = 0x78;
    EXPECT_EQ(board_peek_long(0x8000), 0x12345678);
    int32_t major = 0, minor = 0;
    board_pcode_version(&major, &minor);
    EXPECT_EQ(major, 3);
    EXPECT_EQ(minor, 19);
    EXPECT_EQ(board_float_format(), 2);
    EXPECT_EQ(board_byte_order(), 1);
}

TEST(SerialLink, TracesTheTraffic)
{
    SerialLink link;
    link.peer.mem[0x9000] = 0xAB;
    board_debug = 1;
    testing::internal::CaptureStdout();
    board_poke_byte(0x9001, 0x1C5);
    board_peek_byte(0x9000);
    const uint8_t block[] = {1, 0xFE};
    board_download_block(0x9100, 2, block);
    std::string out = testing::internal::GetCapturedStdout();
    board_debug = 0;
    EXPECT_EQ(out, "write C5 to 9001\nread from 9000 is AB\n[01 FE ]\n");
}

TEST(SerialLink, DownloadGoesInBlocksOf100)
{
    SerialLink link;
    Bytes image(250);
    for (size_t i = 0; i < image.size(); i++)
        image[i] = (uint8_t)(i * 7);
    testing::internal::CaptureStdout();
    board_download(0xC200, 250, image.data(), true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Downloading 250 bytes (addresses C200-C2F9):  "
              "0\b100\b\b\b200\b\b\b250 loaded\n");
    EXPECT_EQ(link.peer.take_received(),
              cat({frame('b', 100, 0xC200), Bytes(image.begin(), image.begin() + 100),
                   frame('b', 100, 0xC264), Bytes(image.begin() + 100, image.begin() + 200),
                   frame('b', 50, 0xC2C8), Bytes(image.begin() + 200, image.end())}));
    EXPECT_EQ(Bytes(link.peer.mem.begin() + 0xC200, link.peer.mem.begin() + 0xC2FA), image);

    board_download(0x8000, 101, image.data(), false);
    EXPECT_EQ(link.peer.take_received(),
              cat({frame('b', 100, 0x8000), Bytes(image.begin(), image.begin() + 100),
                   frame('b', 1, 0x8064), Bytes{image[100]}}));

    testing::internal::CaptureStdout();
    board_download(0xC200, 0, image.data(), true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Downloading 0 bytes (addresses C200-C1FF):  0 loaded\n");
    EXPECT_EQ(link.peer.take_received(), Bytes{});
}

TEST(SerialLink, SyncExchangesSAndThePrompt)
{
    SerialLink link;
    testing::internal::CaptureStdout();
    board_sync();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Synchronizing with board\n");
    EXPECT_EQ(link.peer.take_received(), Bytes{'s'});
}

TEST(SerialLink, SilenceResyncsAndResendsTheLetter)
{
    SerialLink link;
    link.peer.mem[0xFF00] = 2;
    link.peer.mute_letters = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(board_peek_byte(0xFF00), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Board not responding to 114 (r) command\nSynchronizing with board\n");
    EXPECT_EQ(link.peer.take_received(), cat({{'r', 's'}, frame('r', 0xFF00, 0xFF00)}));
}

TEST(SerialLink, WrongEchoResyncsAndResendsTheLetter)
{
    SerialLink link;
    link.peer.wrong_echoes = 1;
    testing::internal::CaptureStdout();
    board_poke_byte(0x9000, 0x42);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Board synchronization error: sent 119, received 63\nSynchronizing with board\n");
    EXPECT_EQ(link.peer.take_received(), cat({{'w', 's'}, frame('w', 0x42, 0x9000)}));
    EXPECT_EQ(link.peer.mem[0x9000], 0x42);
}

TEST(SerialLink, LostPromptRepeatsTheWholeCommand)
{
    SerialLink link;
    link.peer.mem[0x9000] = 0x3C;
    link.peer.lost_prompts = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(board_peek_byte(0x9000), 0x3C);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Board not responding\nSynchronizing with board\n");
    EXPECT_EQ(link.peer.take_received(),
              cat({frame('r', 0x9000, 0x9000), {'s'}, frame('r', 0x9000, 0x9000)}));
}

TEST(SerialLink, LostPromptAfterSlot0sStartIsNotMadeAgain)
{
    // Made again, the start could run the statement twice, or mark a
    // finished one running where the firmware holds it: the wait would
    // never end. The wait's look at slot 0 makes a lost start again.
    SerialLink link;
    link.peer.mem[0xC309] = PROC_HALTED;
    link.peer.lost_prompts = 1;
    testing::internal::CaptureStdout();
    board_poke_byte(0xC309, PROC_RUNNING);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Board not responding\nSynchronizing with board\n");
    EXPECT_EQ(link.peer.take_received(), cat({frame('w', 0x0000, 0xC309), {'s'}}));
    EXPECT_EQ(link.peer.mem[0xC309], PROC_RUNNING);
}

// The "b" commands in what the host sent, as (count, address); an 's'
// between them shows as (-1, 0).
std::vector<std::pair<int, int>> blocks_sent(const Bytes &sent)
{
    std::vector<std::pair<int, int>> out;
    for (size_t i = 0; i < sent.size();) {
        if (sent[i] == 's') {
            out.push_back({-1, 0});
            i++;
            continue;
        }
        if (sent[i] != 'b' || i + 5 > sent.size())
            return {};   // not a block: the test below fails
        int n = sent[i + 1] * 256 + sent[i + 2];
        out.push_back({n, sent[i + 3] * 256 + sent[i + 4]});
        i += 5 + (size_t)n;
    }
    return out;
}

TEST(SerialLink, LostBlockGoesAgainInSmallerBlocksThatGrowBack)
{
    SerialLink link;
    Bytes image(300);
    for (size_t i = 0; i < image.size(); i++)
        image[i] = (uint8_t)(i * 3);
    link.peer.lost_block_answers = 2;
    testing::internal::CaptureStdout();
    board_download(0x8000, 300, image.data(), true);
    std::string out = testing::internal::GetCapturedStdout();
    const std::string head = "Downloading 300 bytes (addresses 8000-812B):  "
                             "Board not responding\nSynchronizing with board\n"
                             "Board not responding\nSynchronizing with board\n0\b";
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_EQ(out.substr(out.size() - 11), "300 loaded\n");
    auto sent = blocks_sent(link.peer.take_received());
    ASSERT_GE(sent.size(), 6u);
    // 100 fails, then a smaller block from the same place fails, then a
    // smaller one still goes, and the sizes grow back from there.
    EXPECT_EQ(sent[0], std::make_pair(100, 0x8000));
    EXPECT_EQ(sent[1].first, -1);
    EXPECT_LT(sent[2].first, 100);
    EXPECT_EQ(sent[2].second, 0x8000);
    EXPECT_EQ(sent[3].first, -1);
    EXPECT_LT(sent[4].first, sent[2].first);
    int next = 0x8000;
    for (size_t i = 4; i < sent.size(); i++) {
        EXPECT_EQ(sent[i].second, next) << i;
        next += sent[i].first;
        if (i > 4 && i + 1 < sent.size()) {
            EXPECT_GE(sent[i].first, sent[i - 1].first) << i;
        }
    }
    EXPECT_EQ(next, 0x812C);
    EXPECT_GT(sent[sent.size() - 2].first, sent[4].first);
    EXPECT_EQ(Bytes(link.peer.mem.begin() + 0x8000, link.peer.mem.begin() + 0x812C), image);
}

// Once the board's answer time is known, a lost echo of "r" or "b" is
// followed by zero words: a board that took the letter finishes a harmless
// command with them, and the resync's 's' is not taken for a word.
TEST(SerialLink, LostEchoIsFollowedByZeroWords)
{
    SerialLink link;
    link.peer.mem[0x9000] = 0x5A;
    EXPECT_EQ(board_peek_byte(0x9000), 0x5A);   // measures the answer time
    link.peer.take_received();
    link.peer.lost_echoes = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(board_peek_byte(0x9000), 0x5A);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Board not responding to 114 (r) command\nSynchronizing with board\n");
    EXPECT_EQ(link.peer.take_received(),
              cat({{'r'}, Bytes(8, 0), {'s'}, frame('r', 0x9000, 0x9000)}));
}

// Changes of the control byte are read back and made again when they did
// not take, except the release of the hold bit, which the firmware sets
// again itself once it takes the start.
TEST(SerialLink, ControlByteChangesAreReadBack)
{
    SerialLink link;
    link.peer.mem[BOARD_CONTROL] = CONTROL_HOLD | CONTROL_ERROR;
    link.peer.lost_changes = 1;
    board_modify_byte(BOARD_CONTROL, CONTROL_ERROR, 0);
    EXPECT_EQ(link.peer.take_received(),
              cat({frame('c', 0xFD00, BOARD_CONTROL), frame('r', BOARD_CONTROL, BOARD_CONTROL),
                   frame('c', 0xFD00, BOARD_CONTROL), frame('r', BOARD_CONTROL, BOARD_CONTROL)}));
    EXPECT_EQ(link.peer.mem[BOARD_CONTROL], CONTROL_HOLD);

    board_modify_byte(BOARD_CONTROL, 0, CONTROL_ERROR);
    EXPECT_EQ(link.peer.take_received(),
              cat({frame('c', 0xFF02, BOARD_CONTROL), frame('r', BOARD_CONTROL, BOARD_CONTROL)}));
    board_modify_byte(BOARD_CONTROL, CONTROL_HOLD, 0);   // the start: no read
    EXPECT_EQ(link.peer.take_received(), frame('c', 0xFB00, BOARD_CONTROL));
    board_modify_byte(0x9000, 0x0F, 0x05);               // elsewhere: no read
    EXPECT_EQ(link.peer.take_received(), frame('c', 0xF005, 0x9000));
}

TEST(SerialLink, LoopbackReadsTheEchoOfEveryByte)
{
    SerialLink link;
    link.peer.echo_all = true;
    loopback = 1;
    link.peer.mem[0x9000] = 0x99;
    board_poke_byte(0x9001, 0x11);
    EXPECT_EQ(board_peek_byte(0x9000), 0x99);
    const uint8_t block[] = {7, 8, 9};
    board_download_block(0x9100, 3, block);
    testing::internal::CaptureStdout();
    board_sync();
    testing::internal::GetCapturedStdout();
    loopback = 0;
    EXPECT_EQ(link.peer.mem[0x9001], 0x11);
    EXPECT_EQ(link.peer.mem[0x9102], 9);
    // Nothing was resent: every echo was taken for what it is.
    EXPECT_EQ(link.peer.take_received(),
              cat({frame('w', 0x11, 0x9001), frame('r', 0x9000, 0x9000), frame('b', 3, 0x9100),
                   {7, 8, 9, 's'}}));
}

TEST(SerialLink, EveryTenthSyncAttemptSaysSo)
{
    SerialLink link;
    link.peer.mute_letters = 10;
    testing::internal::CaptureStdout();
    board_sync();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Synchronizing with board\nBoard disconnected or not responding, retrying.\n");
    EXPECT_EQ(link.peer.take_received(), Bytes(11, 's'));
}

TEST(SerialLinkDeathTest, CtrlCEndsSynchronisation)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SerialLink link(make_console("\x03", false, true));
            link.peer.mute_letters = 1000;
            board_sync();
        },
        testing::ExitedWithCode(0), "");
}

TEST(SerialLinkDeathTest, EndOfInputEndsTheRetriesAsQuitDoes)
{
    // A script that has ended can never press Ctrl-C: once the board has
    // missed its ten answers, velk ends instead of retrying for ever.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            dup2(2, 1);   // what velk prints, where the death test can see it
            SerialLink link(make_console("", true, false));
            link.peer.mute_letters = 30;   // it would answer the 31st
            board_sync();
        },
        testing::ExitedWithCode(0),
        "Synchronizing with board\nBoard disconnected or not responding, retrying.\n"
        "End of input: velk stops waiting for the board\nBye!\n$");
}

TEST(SerialLink, ScriptBytesSurviveSynchronisation)
{
    iob_stream *console = make_console("\x03x\n", false, false);
    SerialLink link(console);
    link.peer.mute_letters = 2;
    testing::internal::CaptureStdout();
    board_sync();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(iob_getc(console, 0), 3);
    EXPECT_EQ(iob_getc(console, 0), 'x');
}

void send_later(PtyPeer &peer, int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    peer.send('!');
}

// Starts a statement at 0xC200 as the host does, and empties the record.
void start_statement(SerialLink &link)
{
    board_poke_word(0xC300, 0xC200);
    board_modify_byte(0x000B, 4, 0);
    board_poke_byte(0xC309, 0);
    link.peer.take_received();
}

// Slot 0 as the firmware leaves it when the statement halts.
void halt_slot0(PtyPeer &peer, int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    peer.mem[0xC300] = 0xC2;
    peer.mem[0xC301] = 0x05;
    peer.mem[0xC309] = 32;
}

TEST(SerialLink, WaitEndsOnTheBoardsByteOnceSlot0HasHalted)
{
    iob_stream *console = make_console("next\n", false, false);
    SerialLink link(console);
    start_statement(link);
    halt_slot0(link.peer, 0);
    std::thread later(send_later, std::ref(link.peer), 100);
    testing::internal::CaptureStdout();
    EXPECT_EQ(board_wait_done(), 1);
    later.join();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The byte led to a look at slot 0: status, control byte and PC.
    EXPECT_EQ(link.peer.take_received(),
              cat({{'s'}, frame('r', 0xC309, 0xC309), frame('r', 0x000B, 0x000B),
                   frame('r', 0xC300, 0xC300), frame('r', 0xC301, 0xC301)}));
    EXPECT_EQ(iob_getc(console, 0), 'n');   // the script's line is still there
}

TEST(SerialLink, WaitAfterTheEndOfInputListensToTheBoard)
{
    SerialLink link(make_console("", true, false));
    start_statement(link);
    halt_slot0(link.peer, 0);
    std::thread later(send_later, std::ref(link.peer), 100);
    EXPECT_EQ(board_wait_done(), 1);
    later.join();
}

TEST(SerialLink, StrayByteWhileSlot0RunsDoesNotEndTheWait)
{
    SerialLink link(make_console("", true, false));
    start_statement(link);
    link.peer.mem[0xC309] = 0;
    std::thread stray(send_later, std::ref(link.peer), 50);
    std::thread halt(halt_slot0, std::ref(link.peer), 600);
    testing::internal::CaptureStdout();
    int64_t start = iob_now_ms();
    EXPECT_EQ(board_wait_done(), 1);
    int64_t took = iob_now_ms() - start;
    stray.join();
    halt.join();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_GE(took, 600);   // not before slot 0 halted
    EXPECT_EQ(link.peer.mem[0xC309], 32);
}

TEST(SerialLink, LostEndByteCostsAProbe)
{
    SerialLink link(make_console("", true, false));
    start_statement(link);
    halt_slot0(link.peer, 0);   // halted, but no byte says so
    testing::internal::CaptureStdout();
    EXPECT_EQ(board_wait_done(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Asked unprompted: contact, then slot 0's status, control byte and PC.
    EXPECT_EQ(link.peer.take_received(),
              cat({{'s'}, frame('r', 0xC309, 0xC309), frame('r', 0x000B, 0x000B),
                   frame('r', 0xC300, 0xC300), frame('r', 0xC301, 0xC301)}));
}

TEST(SerialLink, StartThatDidNotTakeIsMadeAgain)
{
    // Slot 0 halted with its PC where the host put it: it never ran, so the
    // wait releases it once more instead of taking the old halt for the end.
    SerialLink link(make_console("", true, false));
    start_statement(link);
    link.peer.mem[0xC309] = 32;
    std::thread later(send_later, std::ref(link.peer), 50);
    std::thread halt(halt_slot0, std::ref(link.peer), 900);
    testing::internal::CaptureStdout();
    EXPECT_EQ(board_wait_done(), 1);
    later.join();
    halt.join();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    Bytes got = link.peer.take_received();
    Bytes restart = cat({frame('c', 0xFB00, 0x000B), frame('w', 0, 0xC309)});
    EXPECT_NE(std::search(got.begin(), got.end(), restart.begin(), restart.end()), got.end());
}

TEST(SerialLink, ProbeThatGetsNoAnswerStaysQuiet)
{
    // A firmware that takes no commands while the statement runs: the
    // probes go unanswered, and the wait neither reports nor resynchronises.
    SerialLink link(make_console("", true, false));
    start_statement(link);
    link.peer.mute_letters = 3;
    halt_slot0(link.peer, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(board_wait_done(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    Bytes got = link.peer.take_received();
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), (Bytes{'s', 's', 's', 's'}));
}

TEST(SerialLink, ProcessTableWritesAreReadBack)
{
    SerialLink link;
    board_poke_byte(0xC319, 0x40);
    EXPECT_EQ(link.peer.take_received(), cat({frame('w', 0x40, 0xC319), frame('r', 0xC319, 0xC319)}));
    board_poke_byte(0xC209, 0xBA);   // elsewhere: no read
    EXPECT_EQ(link.peer.take_received(), frame('w', 0xBA, 0xC209));
    board_poke_byte(0xC309, 0);      // the start itself: no read
    EXPECT_EQ(link.peer.take_received(), frame('w', 0, 0xC309));

    // A write that did not take (a changed byte on the way) is made again.
    link.peer.lost_writes = 1;
    board_poke_word(0xC300, 0xC200);
    EXPECT_EQ(link.peer.take_received(),
              cat({frame('w', 0xC2, 0xC300), frame('r', 0xC300, 0xC300), frame('w', 0xC2, 0xC300),
                   frame('r', 0xC300, 0xC300), frame('w', 0x00, 0xC301),
                   frame('r', 0xC301, 0xC301)}));
    EXPECT_EQ(link.peer.mem[0xC300], 0xC2);
}

TEST(SerialLink, EnterStopsTheWait)
{
    for (bool terminal : {false, true}) {
        iob_stream *console = make_console(terminal ? "a\nrest" : "\nrest", false, terminal);
        SerialLink link(console);
        testing::internal::CaptureStdout();
        EXPECT_EQ(board_wait_done(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  terminal ? "Press <return> to stop\n" : "");
        EXPECT_EQ(iob_getc(console, 0), 'r');
    }
}

} // namespace
