// Key sequences for the line editor, checked against a model of the
// screen: after every key, what the bytes written so far show must be the
// prompt and the line (control characters as ^X), with the cursor where
// the line's cursor is. A line ended by Enter or Ctrl-C starts a new one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hostio/editor.h"

namespace {

// One screen line of a terminal that writes, backspaces and returns.
struct Screen {
    std::string cells;
    size_t col = 0;

    void clear()
    {
        cells.clear();
        col = 0;
    }
    void put(const std::string &bytes)
    {
        for (char ch : bytes) {
            unsigned char c = (unsigned char)ch;
            if (c == '\b') {
                if (col == 0)
                    abort(); // backspaced past the start of the line
                col--;
            } else if (c == '\r') {
                col = 0;
            } else if (c == '\n') {
                clear();
            } else if (c == 7) {
                // the bell
            } else {
                if (col >= cells.size())
                    cells.resize(col + 1, ' ');
                cells[col++] = ch;
            }
        }
    }
};

std::string rendered(const std::string &text, size_t upto)
{
    std::string s;
    for (size_t i = 0; i < upto; i++) {
        unsigned char c = (unsigned char)text[i];
        if (c < 32) {
            s.push_back('^');
            s.push_back((char)(c + 64));
        } else {
            s.push_back((char)c);
        }
    }
    return s;
}

void check(const editor &ed, const Screen &screen, const std::string &prompt)
{
    if (ed.cursor < 0 || (size_t)ed.cursor > ed.text.size() ||
        ed.text.size() > (size_t)editor_line_max || ed.repeat < 0 || ed.repeat > 256)
        abort();
    std::string want = prompt + rendered(ed.text, ed.text.size());
    std::string shown = screen.cells;
    while (shown.size() > want.size() && shown.back() == ' ')
        shown.pop_back();
    if (shown != want)
        abort(); // the screen does not show the line
    if (screen.col != prompt.size() + rendered(ed.text, (size_t)ed.cursor).size())
        abort(); // the screen cursor is not the line's cursor
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static editor ed;
    editor_init(&ed);
    const std::string prompt = "C> ";
    Screen screen;
    std::string out;
    editor_start(&ed, prompt.c_str(), "", &out);
    screen.put(out);
    check(ed, screen, prompt);
    for (size_t i = 0; i < size; i++) {
        out.clear();
        editor_result r = editor_key(&ed, data[i], &out);
        screen.put(out);
        if (r == editor_result::more) {
            check(ed, screen, prompt);
            continue;
        }
        screen.clear();
        out.clear();
        // The next line may begin with the text of the last one, as a
        // recall does.
        std::string initial = (i % 2) ? ed.text : std::string();
        editor_start(&ed, prompt.c_str(), initial.c_str(), &out);
        screen.put(out);
        check(ed, screen, prompt);
    }
    return 0;
}
