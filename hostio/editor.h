// Line editor of the prompt.
//
// Emacs-style keys, a repeat count (Ctrl-U), a ring of the last 50 lines
// with "!" recall by prefix, and a redraw that writes only what changed,
// using backspaces and spaces, so no cursor addressing is needed.
//
// The editing itself is pure: editor_start and editor_key change the state
// and append the bytes to show into an output buffer; nothing here reads or
// writes a device. read_line is the one place that talks to a stream. The
// state is a plain record so a test can run keys through its own copy.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

struct iob_stream;

constexpr int32_t editor_line_max = 999; // characters in a line
constexpr int32_t editor_history_size = 50;

struct editor {
    std::string history[editor_history_size]; // empty = free slot
    int32_t history_next;   // slot the next entered line goes into
    int32_t history_browse; // slot shown by browsing
    std::string shown_text; // the text as it is on the screen
    int32_t shown_cursor;   // the cursor as it is on the screen
    std::string text;       // the line being edited
    int32_t cursor;         // 0 <= cursor <= text.size()
    int32_t repeat;         // count for the next key, at most 256
    bool meta_pending;      // ESC typed: next key + 128
    bool csi_pending;       // ESC [ typed: next key may be a cursor letter
    bool quote_pending;     // Ctrl-Q typed: next key is inserted
};

enum class editor_result { more, done, quit };

// Fresh record: empty history.
void editor_init(editor *ed);
// Begins a line: the prompt and the initial text, cursor at its end.
void editor_start(editor *ed, const char *prompt, const char *initial, std::string *out);
// One key. done: Enter, the line is in ed->text (and in the history);
// quit: Ctrl-C, the caller ends the program with status 0.
editor_result editor_key(editor *ed, int32_t key, std::string *out);
// Appends what brings the screen from shown_* to text/cursor, then records
// the screen as up to date.
void editor_redisplay(editor *ed, std::string *out);

// Reads one line from the console with the prompt; buffer (1000 bytes)
// holds the initial text and receives the line without its end. Returns
// false only at end of input with nothing typed; pending text at end of
// input is handed back as a line. Ctrl-C ends the program with status 0.
bool read_line(const char *prompt, iob_stream *stream, FILE *file, char *buffer);
