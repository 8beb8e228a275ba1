#include <sys/stat.h>

#include <cstring>
#include <set>
#include <utility>

#include "frontend/lexer.h"
#include "frontend/tokens.h"
#include "modules/registry.h"
#include "modules/srecord.h"
#include "semantic/symtab.h"
#include "semantic/type.h"
#include "support/alloc.h"
#include "support/fatal.h"
#include "support/strutil.h"

int32_t module_debug = 0;

// The registry: all source modules, then all binary modules.
static Module *module_list;

// Folder searched when a file is not found as named.
static std::string libdir = "/velk/libs/";

// Replay: the module being read, the last one read (for error reports
// after the end of the list), the cursor, the line and the last value.
static Module *current_module;
static Module *last_replayed;
static size_t cursor;
static int32_t replay_line = 1;
static TokenValue replay_value;

// The symbol table is rebuilt from the loaded modules after a module went,
// once it holds at least this many symbols (names and labels).
static int32_t reclaim_floor = 65536;
static bool module_dropped;  // since the last rebuild

// List files being expanded (device and inode), so a list that names
// itself is read once.
static std::set<std::pair<dev_t, ino_t>> lists_open;

// The module and line an error report names, told to support/diag.h.
static Module *error_module()
{
    return current_module ? current_module : last_replayed;
}

static void report_position()
{
    Module *m = error_module();
    diag_set_module(m ? m->name.c_str() : nullptr);
    diag_set_line(replay_line);
}

// Does the token carry a value cell?
static bool token_has_value(TokenCell token)
{
    return token == STRING_CONSTANT || token == IDENTIFIER || token == FLOAT_CONSTANT ||
           token == INT_CONSTANT || token == LONG_CONSTANT;
}

// --- Name matching ---

static const char *last_component(const char *name)
{
    const char *last = name;
    for (const char *p = name; *p; p++)
        if (strchr("/\\:;>", *p))
            last = p + 1;
    return last;
}

// The link that holds the matching module, or null.
static Module **module_find(const char *name)
{
    for (Module **link = &module_list; *link; link = &(*link)->next)
        if (str_ieq((*link)->name.c_str(), name))
            return link;
    for (Module **link = &module_list; *link; link = &(*link)->next)
        if (str_ieq(last_component((*link)->name.c_str()), name))
            return link;
    return nullptr;
}

int module_is_loaded(const char *name)
{
    return module_find(name) != nullptr;
}

// --- Module records ---

void module_destroy(Module *module)
{
    if (!module)
        return;
    const TokenCell *cells = module->tokens.data();
    size_t n = module->holds_strings ? module->tokens.size() : 0;
    for (size_t i = 0; i < n && cells[i] != 0; i++) {
        TokenCell cell = cells[i];
        if (cell < STRING_CONSTANT || cell > LONG_CONSTANT || !token_has_value(cell))
            continue;  // the tokens with a value are numbered from 340 to 350
        if (cell == STRING_CONSTANT && i + 1 < n)
            alloc_free((void *)cells[i + 1]);
        i++;
    }
    // The replay must never be left pointing at a freed module.
    if (current_module == module)
        current_module = nullptr;
    if (last_replayed == module)
        last_replayed = nullptr;
    report_position();
    delete module;
}

// Unlinks and destroys the module; the symbols it alone used stay until
// module_reclaim_symbols.
static void module_remove(const char *name)
{
    Module **link = module_find(name);
    if (!link)
        fatal_error("no such module %s in module_unload", name);
    Module *m = *link;
    *link = m->next;
    m->next = nullptr;
    module_destroy(m);
    module_dropped = true;
}

void module_unload(const char *name)
{
    module_remove(name);
    module_reclaim_symbols();
}

// Points every identifier of the stream at its symbol in the new table.
static void module_carry_symbols(Module *m)
{
    std::vector<TokenCell> &cells = m->tokens;
    for (size_t i = 0; i + 1 < cells.size() && cells[i] != 0; i++) {
        if (!token_has_value(cells[i]))
            continue;
        if (cells[i] == IDENTIFIER)
            cells[i + 1] = (TokenCell)symtab_rebuild_symbol((Symbol *)cells[i + 1]);
        i++;
    }
}

void module_reclaim_symbols()
{
    if (!module_dropped || !symtab_bindings_disposable() || symtab_counts().symbols < reclaim_floor)
        return;
    symtab_rebuild_begin();
    type_forget_names();
    for (Module *m = module_list; m; m = m->next)
        module_carry_symbols(m);
    symtab_rebuild_end();
    module_dropped = false;
}

void module_set_reclaim_floor(int32_t symbols)
{
    reclaim_floor = symbols;
}

void module_register(Module *module)
{
    // Only the very same name is a clash; a name that merely ends alike may
    // stand beside it.
    for (Module *m = module_list; m; m = m->next)
        if (str_ieq(m->name.c_str(), module->name.c_str()))
            fatal_error("module %s already loaded\n", module->name.c_str());
    Module **link = &module_list;
    if (module->kind == MODULE_BINARY) {
        while (*link)
            link = &(*link)->next;
    } else {
        while (*link && (*link)->kind != MODULE_BINARY)
            link = &(*link)->next;
    }
    module->next = *link;
    *link = module;
}

Module *module_first()
{
    return module_list;
}

void module_list_files()
{
    for (Module *m = module_list; m; m = m->next)
        printf("%s\n", m->name.c_str());
}

// Room is taken for three cells per five source bytes: dense code comes to
// about one cell for every two bytes, and the room not used is never
// touched (though it counts against the host memory budget, so it stays
// near what is needed). A file that needs more grows the array.
constexpr size_t MOST_CELLS_RESERVED = (size_t)1 << 24;

Module *module_from_lexer(const char *name, size_t source_bytes)
{
    Module *m = new Module;
    m->kind = MODULE_SOURCE;
    m->name = name;
    size_t room = source_bytes / 5 * 3 + 16;
    m->tokens.reserve(room < MOST_CELLS_RESERVED ? room : MOST_CELLS_RESERVED);
    lexer_set_line(1);
    int32_t recorded_line = 1;
    m->holds_strings = false;
    for (int32_t token; (token = lexer_next_token()) != 0;) {
        if (token == STRING_CONSTANT)
            m->holds_strings = true;
        for (; lexer_line() > recorded_line; recorded_line++)
            m->tokens.push_back(LINE_MARK);
        m->tokens.push_back(token);
        TokenValue v = lexer_value();
        if (token == STRING_CONSTANT || token == IDENTIFIER) {
            m->tokens.push_back((TokenCell)v.p);
        } else if (token == FLOAT_CONSTANT) {
            float f = (float)v.d;
            uint32_t bits;
            memcpy(&bits, &f, sizeof bits);
            m->tokens.push_back((TokenCell)bits);
        } else if (token == INT_CONSTANT || token == LONG_CONSTANT) {
            m->tokens.push_back((TokenCell)v.i);
        }
    }
    m->tokens.push_back(MODULE_END);
    m->tokens.push_back(0);
    return m;
}

// --- Replay ---

void module_set_input(Module *first)
{
    if (module_debug)
        printf("Module input set to %s\n", first ? first->name.c_str() : "NULL");
    replay_line = 1;
    current_module = first;
    cursor = 0;
    report_position();
}

void module_start_pass()
{
    if (module_debug)
        printf("Module start pass\n");
    last_replayed = nullptr;
    report_position();
}

// Next token, with the error position kept in step.
static int32_t next_token()
{
    if (current_module)
        last_replayed = current_module;
    for (;;) {
        if (!current_module)
            return 0;
        const std::vector<TokenCell> &cells = current_module->tokens;
        TokenCell cell = cursor < cells.size() ? cells[cursor] : 0;
        if (cell == 0) {  // end of this module
            replay_line = 1;
            current_module = current_module->next;
            cursor = 0;
            if (!current_module) {
                if (module_debug)
                    printf("Module EOF\n");
                return 0;
            }
            continue;
        }
        cursor++;
        if (cell == LINE_MARK) {
            replay_line++;
            continue;
        }
        if (cell == FLOAT_CONSTANT) {
            uint32_t bits = (uint32_t)cells[cursor++];
            float f;
            memcpy(&f, &bits, sizeof f);
            replay_value.d = f;
        } else if (cell == INT_CONSTANT || cell == LONG_CONSTANT) {
            replay_value.i = (int32_t)cells[cursor++];
        } else if (cell == STRING_CONSTANT || cell == IDENTIFIER) {
            replay_value.p = (void *)cells[cursor++];
        }
        if (module_debug)
            printf("Module: returning token type %ld\n", (long)cell);
        return (int32_t)cell;
    }
}

TokenValue module_value()
{
    return replay_value;
}

int32_t module_line()
{
    return replay_line;
}

// The common case: a token further on in the current module, past line
// marks only. Null cell: none, and nothing was changed.
static int32_t next_token_in_module()
{
    Module *m = current_module;
    if (!m || module_debug)
        return 0;
    const TokenCell *cells = m->tokens.data();
    size_t n = m->tokens.size();
    size_t at = cursor;
    int32_t marks = 0;
    while (at < n && cells[at] == LINE_MARK) {
        at++;
        marks++;
    }
    if (at >= n || cells[at] == 0)
        return 0;
    TokenCell cell = cells[at++];
    if (cell == FLOAT_CONSTANT) {
        uint32_t bits = (uint32_t)cells[at++];
        float f;
        memcpy(&f, &bits, sizeof f);
        replay_value.d = f;
    } else if (cell == INT_CONSTANT || cell == LONG_CONSTANT) {
        replay_value.i = (int32_t)cells[at++];
    } else if (cell == STRING_CONSTANT || cell == IDENTIFIER) {
        replay_value.p = (void *)cells[at++];
    }
    cursor = at;
    last_replayed = m;
    if (marks) {
        replay_line += marks;
        diag_set_line(replay_line);
    }
    return (int32_t)cell;
}

// The end of a module, a trace, or a module with no tokens left.
[[gnu::noinline]] static int32_t module_next_token_slow()
{
    Module *before = error_module();
    int32_t line = replay_line;
    int32_t token = next_token();
    if (error_module() != before)
        report_position();
    else if (replay_line != line)
        diag_set_line(replay_line);
    return token;
}

int32_t module_next_token()
{
    if (int32_t token = next_token_in_module())
        return token;
    return module_next_token_slow();
}

Module *module_error_occurred()
{
    if (Module *m = error_module())
        return m;
    fatal_error("No module in module_error_occurred");
}

// The shell's hint after a syntax error, given the module it is in.
static void (*syntax_hint)(const Module *module, int32_t line);

static void module_after_syntax_error(int32_t line)
{
    if (syntax_hint)
        syntax_hint(module_error_occurred(), line);
}

void module_set_syntax_hint(void (*hint)(const Module *module, int32_t line))
{
    syntax_hint = hint;
    diag_set_after_syntax_error(hint ? module_after_syntax_error : nullptr);
}

const Binrec *module_binary_image(int half)
{
    Module *m = module_error_occurred();
    return (half == 1 ? m->half1 : m->half2).get();
}

// --- Files ---

void module_set_libdir(const char *dir)
{
    libdir = dir ? dir : "";
}

// Prints a message that holds one %s, filled with text.
static void print_with(const char *message, const std::string &text)
{
    const char *at = strstr(message, "%s");
    if (!at) {
        fputs(message, stdout);
        return;
    }
    fwrite(message, 1, (size_t)(at - message), stdout);
    fputs(text.c_str(), stdout);
    fputs(at + 2, stdout);
}

// What a path that is no regular file is, for the message that refuses it.
static const char *kind_of(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a special file";
}

// Only a regular file is opened: a folder would read as empty, and a fifo
// or a device may never end (or, for a serial line, do something). Null
// when the path is missing or unreadable, or, with *kind set, is a file of
// another kind.
static FILE *open_regular(const std::string &path, const char *mode, const char **kind)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *kind = kind_of(st.st_mode);
        return nullptr;
    }
    FILE *f = fopen(path.c_str(), mode);
    if (f && fstat(fileno(f), &st) == 0 && !S_ISREG(st.st_mode)) {  // changed meanwhile
        *kind = kind_of(st.st_mode);
        fclose(f);
        return nullptr;
    }
    return f;
}

FILE *open_in_libdir(const char *name, const char *mode, const char *message)
{
    const char *kind = nullptr;
    FILE *f = open_regular(name, mode, &kind);
    if (f) {
        print_with(message, name);
        return f;
    }
    if (kind) {  // the name given is there, but is nothing to read
        printf("Cannot read %s: it is %s\n", name, kind);
        return nullptr;
    }
    std::string path = libdir;
    if (!path.empty() && !strchr(":/\\", path.back()))
        path += '/';
    path += name;
    f = open_regular(path, mode, &kind);  // a folder there is not the file sought
    if (f) {
        print_with(message, path);
        return f;
    }
    printf("Cannot find file %s or file %s\n", name, path.c_str());
    return nullptr;
}

// The words of a list file: names separated by commas, blanks and line ends.
static std::vector<std::string> list_words(FILE *file)
{
    std::string text;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, file)) > 0;)
        text.append(buf, n);
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        size_t start = text.find_first_not_of(", \t\r\n", i);
        if (start == std::string::npos)
            break;
        size_t end = text.find_first_of(", \t\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        words.push_back(text.substr(start, end - start));
        i = end;
    }
    return words;
}

// Calls each(word) for the words of a list file, unless that list is
// already being expanded further up; 1 when any call returned 1.
static int for_each_listed(const char *name, FILE *file, int (*each)(const char *))
{
    struct stat st;
    std::pair<dev_t, ino_t> id{0, 0};
    bool known = fstat(fileno(file), &st) == 0;
    if (known) {
        id = {st.st_dev, st.st_ino};
        if (lists_open.count(id)) {
            printf("List file %s is already being read; skipped.\n", name);
            return 0;
        }
        lists_open.insert(id);
    }
    std::vector<std::string> words = list_words(file);
    int result = 0;
    for (const std::string &w : words)
        if (each(w.c_str()))
            result = 1;
    if (known)
        lists_open.erase(id);
    return result;
}

static int load_source(const char *name, FILE *file, int already)
{
    struct stat st;
    size_t bytes = fstat(fileno(file), &st) == 0 && st.st_size > 0 ? (size_t)st.st_size : 0;
    lexer_reset();
    lexer_push_file(file);
    Module *m = module_from_lexer(name, bytes);
    lexer_reset();  // the file is closed by our caller
    if (already)
        module_remove(name);
    module_register(m);
    module_reclaim_symbols();
    return 1;
}

static int load_binary(const char *name, FILE *file, int already)
{
    Module *m = read_binary_module(name, file);
    if (!m)
        return 0;  // a module being reloaded stays as it was
    if (already)
        module_remove(name);
    module_register(m);
    module_reclaim_symbols();
    return 1;
}

int load_file(const char *name)
{
    int already = module_is_loaded(name);
    FILE *file = open_in_libdir(name, "r", already ? "Reloading %s.\n" : "Loading %s.\n");
    if (!file)
        return 0;
    const char *suffix = strrchr(name, '.');
    int result = 0;
    if (!suffix)
        printf("Unknown file format (no suffix)\n");
    else if (strcmp(suffix, ".c") == 0)
        result = load_source(name, file, already);
    else if (strcmp(suffix, ".vkb") == 0)
        result = load_binary(name, file, already);
    else if (strcmp(suffix, ".lis") == 0)
        result = for_each_listed(name, file, load_file);
    else
        printf("Unknown file format (suffix %s)\n", suffix);
    fclose(file);
    return result;
}

int unload_file(const char *name)
{
    if (module_is_loaded(name)) {
        printf("Unloading %s.\n", name);
        module_unload(name);
        return 1;
    }
    const char *suffix = strrchr(name, '.');
    if (!suffix || strcmp(suffix, ".lis") != 0) {
        printf("File \"%s\" not loaded.\n", name);
        return 0;
    }
    FILE *file = open_in_libdir(name, "r", "Unloading %s.\n");
    if (!file)
        return 0;
    int result = for_each_listed(name, file, unload_file);
    fclose(file);
    return result;
}

// --- Listing for tests and traces ---

std::string module_dump_tokens(const Module *module)
{
    std::string out;
    const std::vector<TokenCell> &cells = module->tokens;
    for (size_t i = 0; i < cells.size(); i++) {
        TokenCell t = cells[i];
        if (t == 0) {
            out += "0\n";
            continue;
        }
        out += token_name((int32_t)t);
        if (token_has_value(t) && i + 1 < cells.size()) {
            TokenCell v = cells[++i];
            if (t == IDENTIFIER) {
                out += std::string(" ") + symtab_name((const Symbol *)v);
            } else if (t == STRING_CONSTANT) {
                out += std::string(" ") + (const char *)v;
            } else if (t == FLOAT_CONSTANT) {
                uint32_t bits = (uint32_t)v;
                float f;
                memcpy(&f, &bits, sizeof f);
                out += str_format(" %g", (double)f);
            } else {
                out += str_format(" %ld", (long)(int32_t)v);
            }
        }
        out += "\n";
    }
    return out;
}
