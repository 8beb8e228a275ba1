/*
 * Drives a line editor one key at a time and checks the line, the cursor and the exact bytes sent
 * to the terminal. The Ed helper holds an editor that has already shown its prompt: keys() returns
 * the output for a run of keys, and line() enters a whole line and starts the next one on the same
 * editor, so that history builds up. The last test goes through read_line instead, with pipes in
 * place of a terminal.
 */
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "hostio/editor.h"
#include "hostio/iob.h"
#include "stream_free.h"

namespace {

// An editor on a fresh line; keys() returns the bytes shown for them.
struct Ed {
    editor ed;
    std::string start_out;
    explicit Ed(const char *initial = "")
    {
        editor_init(&ed);
        editor_start(&ed, "C> ", initial, &start_out);
    }
    std::string keys(const std::string &k, editor_result *last = nullptr)
    {
        std::string out;
        // Only the result of the last key is reported, so the key under test has to come last in
        // the string.
        editor_result r = editor_result::more;
        for (unsigned char c : k)
            r = editor_key(&ed, c, &out);
        if (last)
            *last = r;
        return out;
    }
    void line(const std::string &text)
    {
        editor_result r;
        keys(text + "\r", &r);
        EXPECT_EQ(editor_result::done, r);
        std::string ignored;
        // Starts a new line without editor_init, which would set up the editor anew; the tests
        // need the history from the lines before.
        editor_start(&ed, "C> ", "", &ignored);
    }
};

const std::string ctrl_b = "\x02", ctrl_u = "\x15", ctrl_p = "\x10", ctrl_n = "\x0e";

} // namespace

TEST(Editor, StartShowsPromptAndInitialText)
{
    Ed e("com2");
    EXPECT_EQ("C> com2", e.start_out);
    EXPECT_EQ(4, e.ed.cursor);
}

TEST(Editor, InsertInTheMiddleRedrawsOnlyTheTail)
{
    Ed e;
    EXPECT_EQ("a", e.keys("a"));
    EXPECT_EQ("b", e.keys("b"));
    EXPECT_EQ("\b", e.keys(ctrl_b));
    // The new X and the tail "b" are written, then one backspace brings the terminal's cursor back
    // to just after the X.
    EXPECT_EQ("Xb\b", e.keys("X"));
    EXPECT_EQ("aXb", e.ed.text);
    EXPECT_EQ(2, e.ed.cursor);
}

// One key on a given line: the text, cursor and exact bytes that follow.
TEST(Editor, KeyTable)
{
    // The shown bytes can be worked out by hand. Ctrl-D at the start of "abc" writes the tail
    // "bc", a blank over the old last character, and three backspaces. Deleting "foo" from "foo
    // bar" writes the 4 remaining characters, 3 blanks and 7 backspaces.
    struct {
        const char *initial;
        std::string before; // keys that set the scene, output ignored
        // A hex escape takes in as many hex digits as follow, so keys like "\x1b" "d" are written
        // as two literals; joined, the d would become part of the escape.
        std::string key;
        const char *text;
        int32_t cursor;
        std::string shown;
    } cases[] = {
        {"abc", "", "\x01", "abc", 0, "\b\b\b"},               // Ctrl-A
        {"abc", "\x01", "\x05", "abc", 3, "abc"},              // Ctrl-E re-echoes
        {"abc", "", "\x06", "abc", 3, "\a"},                   // Ctrl-F at the end
        {"abc", "\x01", "\x06", "abc", 1, "a"},                // Ctrl-F
        {"", "", ctrl_b, "", 0, "\a"},                         // Ctrl-B at the start
        {"abc", "", "\x7f", "ab", 2, "\b \b"},                 // DEL
        {"abc", "", "\x08", "ab", 2, "\b \b"},                 // Backspace
        {"abc", "\x01", "\x08", "abc", 0, "\a"},               // Backspace at the start
        {"abc", "\x01", "\x04", "bc", 0, "bc \b\b\b"},         // Ctrl-D
        {"abc", "", "\x04", "abc", 3, "\a"},                   // Ctrl-D at the end
        {"abcd", "\x02\x02", "\x0b", "ab", 2, "  \b\b"},       // Ctrl-K
        {"", "", "\x09", "", 0, "\a"},                         // tab is not inserted
        {"", "", "\x11\x01", "", 0, "\a"},                     // Ctrl-Q Ctrl-A: still no control char
        {"x", "", "\x11\x7f", "x\x7f", 2, "\x7f"},             // Ctrl-Q DEL inserts DEL
        {"a", "", "\x1b[D", "a", 0, "\b"},                     // left arrow
        {"a", "\x01", "\x1bOC", "a", 1, "a"},                  // right arrow, application mode
        {"", "", "\x1b" "q", "", 0, "\a"},                     // meta key that means nothing
        {"foo  bar", "", "\x1b\x7f", "foo  ", 5, "\b\b\b   \b\b\b"},
        {"foo bar", "\x01", "\x1b" "d", " bar", 0, " bar   \b\b\b\b\b\b\b"},
        {"foo bar", "\x01\x06\x06\x06", "\x1b" "D", "foo", 3, "    \b\b\b\b"},
    };
    for (auto &c : cases) {
        // A fresh editor for each row, so no cursor, repeat count or history carries over.
        Ed e(c.initial);
        e.keys(c.before);
        std::string shown = e.keys(c.key);
        EXPECT_EQ(c.text, e.ed.text) << c.initial << " / key " << (int)(unsigned char)c.key.back();
        EXPECT_EQ(c.cursor, e.ed.cursor) << c.initial;
        EXPECT_EQ(c.shown, shown) << c.initial << " / key " << (int)(unsigned char)c.key.back();
    }
}

TEST(Editor, ControlCharactersShowAsCaretAndTakeTwoColumns)
{
    Ed e("a\x01");
    EXPECT_EQ("C> a^A", e.start_out);
    // Stepping back over ^A takes two backspaces, although it is one character of the line.
    EXPECT_EQ("\b\b", e.keys(ctrl_b));
    EXPECT_EQ("\b", e.keys(ctrl_b));
    EXPECT_EQ("a^A", e.keys("\x05"));
}

TEST(Editor, RepeatCount)
{
    Ed e;
    // Each Ctrl-U multiplies the count by 4, so two of them give 16, and the x that uses the count
    // sets it back to 1.
    e.keys(ctrl_u + ctrl_u + "x");
    EXPECT_EQ(std::string(16, 'x'), e.ed.text);
    EXPECT_EQ(1, e.ed.repeat);
    e.keys(ctrl_u + ctrl_u + ctrl_u + ctrl_u + ctrl_u);
    // Five of them would give 1024, but the count stops at 256.
    EXPECT_EQ(256, e.ed.repeat);

    Ed m("abcd");
    m.keys(ctrl_b + ctrl_b); // cursor at 2
    // The count of 4 is more than the 2 characters to the left, so the cursor stops at 0.
    std::string shown = m.keys(ctrl_u + ctrl_b);
    EXPECT_EQ(0, m.ed.cursor);
    EXPECT_EQ("\a\b\b", shown); // one bell, then the move
}

TEST(Editor, RepeatAppliesThroughEscape)
{
    Ed e("one two three");
    // The count of 4 has to outlast the escape byte. There are just three words, so the line ends
    // up empty.
    e.keys(ctrl_u + "\x1b\x7f");
    EXPECT_EQ("", e.ed.text);
}

TEST(Editor, EnterStoresTheLineAndMovesToTheEnd)
{
    Ed e("abc");
    editor_result r;
    e.keys("\x01");
    // A newline ends the line just as the carriage return in line() does. The cursor was at the
    // start, so the text is echoed once more to move to its end.
    EXPECT_EQ("abc", e.keys("\n", &r));
    EXPECT_EQ(editor_result::done, r);
    EXPECT_EQ("abc", e.ed.history[0]);
    EXPECT_EQ(1, e.ed.history_next);
}

TEST(Editor, EmptyLinesAreNotStoredRepeatedOnesAre)
{
    Ed e;
    e.line("");
    e.line("x");
    e.line("x");
    EXPECT_EQ(2, e.ed.history_next);
    EXPECT_EQ("x", e.ed.history[1]);
}

TEST(Editor, HistoryRecallAndSearch)
{
    Ed e;
    e.line("print 1");
    e.line("load foo");
    // The blank sets off the search and is not inserted: the line becomes "print 1", 7 characters
    // long.
    e.keys("!pr ");
    EXPECT_EQ("print 1", e.ed.text);
    EXPECT_EQ(7, e.ed.cursor);
    e.line("x");

    Ed f;
    f.line("print 1");
    f.line("load foo");
    f.keys("!!");
    EXPECT_EQ("load foo", f.ed.text);
    // Browsing goes on from the line that !! recalled, so one step back gives the line before it.
    f.keys(ctrl_p);
    EXPECT_EQ("print 1", f.ed.text);
    EXPECT_EQ("\a", f.keys(ctrl_p)); // slot before the first is empty
    EXPECT_EQ("print 1", f.ed.text);
    f.keys(ctrl_n);
    EXPECT_EQ("load foo", f.ed.text);
    f.keys("\x1b[A"); // up arrow
    EXPECT_EQ("print 1", f.ed.text);

    Ed g;
    g.line("print 1");
    g.keys("!zz ");
    EXPECT_EQ("!zz ", g.ed.text); // no match: the space goes in
    g.keys("x ");
    EXPECT_EQ("!zz x ", g.ed.text);
}

TEST(Editor, EmptyHistoryRingsAndKeepsTheBrowsePosition)
{
    Ed e;
    EXPECT_EQ("\a", e.keys(ctrl_p));
    EXPECT_EQ(0, e.ed.history_browse);
    EXPECT_EQ("\a", e.keys(ctrl_n));
}

TEST(Editor, FiftyFirstLineOverwritesTheOldest)
{
    Ed e;
    for (int i = 0; i < 51; i++)
        e.line("line" + std::to_string(i));
    EXPECT_EQ("line50", e.ed.history[0]);
    EXPECT_EQ("line1", e.ed.history[1]);
    EXPECT_EQ(1, e.ed.history_next);
    e.keys("!line1 ");
    EXPECT_EQ("line19", e.ed.text); // the latest line with that prefix
}

TEST(Editor, LineLimitIs999)
{
    Ed e(std::string(998, 'a').c_str());
    // 998 characters and this one make 999, so the next key only rings. Initial text that is too
    // long is cut to the same length.
    EXPECT_EQ("b", e.keys("b"));
    EXPECT_EQ("\a", e.keys("c"));
    EXPECT_EQ(999u, e.ed.text.size());
    Ed full(std::string(1200, 'a').c_str());
    EXPECT_EQ(999u, full.ed.text.size());
}

TEST(Editor, CtrlCAsksToQuit)
{
    Ed e("abc");
    editor_result r;
    e.keys("\x03", &r);
    EXPECT_EQ(editor_result::quit, r);
}

TEST(ReadLine, LinesFromAPipeAndTheEndOfInput)
{
    int in[2], out[2];
    ASSERT_EQ(0, pipe(in));
    ASSERT_EQ(0, pipe(out));
    iob_stream *s = iob_open_files("console", fdopen(in[0], "r"), fdopen(out[1], "w"));
    const char typed[] = "ab\x02X\ntail";
    // Written before anything reads, which works because the 9 bytes fit in the pipe. The - 1
    // leaves out the closing NUL.
    ASSERT_EQ((ssize_t)sizeof typed - 1, write(in[1], typed, sizeof typed - 1));
    // Closing the write end lets the reader see the end of input after "tail"; otherwise the later
    // calls would wait for more.
    close(in[1]);
    char buffer[1000] = "";
    EXPECT_TRUE(read_line("C> ", s, stdout, buffer));
    EXPECT_STREQ("aXb", buffer);
    buffer[0] = '\0'; // the caller empties the buffer for each line
    EXPECT_TRUE(read_line("C> ", s, stdout, buffer)); // pending text still counts
    EXPECT_STREQ("tail", buffer);
    strcpy(buffer, "keep");
    EXPECT_TRUE(read_line("Q:  ", s, stdout, buffer)); // initial text kept at the end
    EXPECT_STREQ("keep", buffer);
    buffer[0] = '\0';
    EXPECT_FALSE(read_line("C> ", s, stdout, buffer));
    // Closing the stream flushes what is still buffered, so the read below finds the full output.
    // The pointer is then cleared so that the closed file is not used again.
    fclose(s->out_file);
    s->out_file = nullptr;
    char shown[200];
    ssize_t n = read(out[0], shown, sizeof shown);
    // In the first line \b is Ctrl-B, "Xb\b" the insertion, and the next b the move to the end on
    // Enter. The last prompt comes from the call that returned false.
    EXPECT_EQ("C> ab\bXb\bbC> tailQ:  keepC> ", std::string(shown, (size_t)(n > 0 ? n : 0)));
    test_free_stream(s);
    close(out[0]);
}
