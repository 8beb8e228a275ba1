#include "shell/config.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "hostio/editor.h"
#include "support/alloc.h"

// One block: marker, value + filler (capacity + 2 bytes), description.
template <size_t Capacity, size_t DescriptionSize>
struct config_block {
    char marker[15];
    char stored[Capacity + 2];
    char description[DescriptionSize];
};

template <size_t Capacity, size_t DescriptionSize>
consteval config_block<Capacity, DescriptionSize> config_make(const char *value,
                                                              const char (&description)[DescriptionSize])
{
    config_block<Capacity, DescriptionSize> b{};
    const char *pieces[2] = {"#CONFIGU", "RATION#"};
    size_t m = 0;
    for (const char *piece : pieces)
        for (const char *p = piece; *p; p++)
            b.marker[m++] = *p;
    size_t n = 0;
    while (value[n]) {
        b.stored[n] = value[n];
        n++;
    }
    b.stored[n] = '\0';
    for (size_t i = n + 1; i < Capacity + 1; i++)
        b.stored[i] = ' ';
    b.stored[Capacity + 1] = '\0';
    for (size_t i = 0; i < DescriptionSize; i++)
        b.description[i] = description[i];
    return b;
}

// All four in one object, so their order in the file is fixed.
struct config_blocks {
    config_block<87, sizeof "Default editor"> editor;
    config_block<91, sizeof "Directory where libraries reside"> libdir;
    config_block<102, sizeof "Default library file (blank for none)"> lib;
    config_block<86, sizeof "Default serial device name (in the form /dev/*)"> port;
};

// Read through volatile: the values are rewritten in the file, so the
// optimiser must not fold the defaults it sees here.
__attribute__((used)) static const volatile config_blocks config_stored = {
    config_make<87>("vi", "Default editor"),
    config_make<91>("/velk/libs/", "Directory where libraries reside"),
    config_make<102>("/velk/libs/lib_mv.lis", "Default library file (blank for none)"),
    config_make<86>("com2", "Default serial device name (in the form /dev/*)"),
};

static const volatile char *config_value_of(config_item item)
{
    switch (item) {
    case config_editor: return config_stored.editor.stored;
    case config_libdir: return config_stored.libdir.stored;
    case config_lib: return config_stored.lib.stored;
    default: return config_stored.port.stored;
    }
}

void config_read_default(config_item item, char *buffer, int32_t size)
{
    const volatile char *v = config_value_of(item);
    int32_t i = 0;
    for (; i < size - 1 && v[i]; i++)
        buffer[i] = v[i];
    buffer[i] = '\0';
}

void config_backup_name(const char *program_name, char *out, int32_t size)
{
    const char *base = program_name;
    for (const char *p = program_name; *p; p++)
        if (strchr("/\\:;>", *p))
            base = p + 1;
    const char *dot = strrchr(base, '.');
    size_t keep = dot ? (size_t)(dot - program_name) : strlen(program_name);
    snprintf(out, (size_t)size, "%.*s.bak", (int)keep, program_name);
}

// The file of the running program: /proc/self/exe, else the name it was started by.
static std::string config_executable_path(const char *program_name)
{
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return program_name;
    path[n] = '\0';
    if (strstr(path, " (deleted)"))
        return program_name;
    return path;
}

static bool config_copy_file(const char *from, const char *to, bool quiet)
{
    FILE *in = fopen(from, "rb");
    if (!in) {
        if (!quiet)
            printf("Could not open %s for reading\n", from);
        return false;
    }
    FILE *out = fopen(to, "wb");
    if (!out) {
        if (!quiet)
            printf("Could not open %s for writing\n", to);
        fclose(in);
        return false;
    }
    char chunk[1024];
    size_t n;
    bool ok = true;
    while ((n = fread(chunk, 1, sizeof chunk, in)) > 0)
        if (fwrite(chunk, 1, n, out) != n)
            ok = false;
    fclose(in);
    if (fflush(out) != 0 || fsync(fileno(out)) != 0)
        ok = false;
    if (fclose(out) != 0)
        ok = false;
    if (!ok && !quiet)
        printf("Could not open %s for writing\n", to);
    return ok;
}

// The edited copy, to be renamed over the executable when done.
struct config_edit {
    std::string executable;
    std::string copy;
    FILE *file;
};

// The copy while it is not in place: however the program ends before the
// rename (Ctrl-C at a prompt, an error), it goes, and the original stays.
static char config_pending_copy[PATH_MAX + 32];

static void config_remove_pending_copy()
{
    if (config_pending_copy[0])
        unlink(config_pending_copy);
}

// Puts what has been written in place: synced, with the original's mode.
// A copy that may not be whole on disk never replaces the executable.
static void config_commit(config_edit *e)
{
    struct stat st;
    bool written = fflush(e->file) == 0 && fsync(fileno(e->file)) == 0;
    if (stat(e->executable.c_str(), &st) == 0)
        fchmod(fileno(e->file), st.st_mode & 07777);
    written = fclose(e->file) == 0 && written;
    if (!written || rename(e->copy.c_str(), e->executable.c_str()) != 0) {
        printf("Could not replace %s: %s\n", e->executable.c_str(), strerror(errno));
        unlink(e->copy.c_str());
        exit(1);
    }
    config_pending_copy[0] = '\0';
}

// Scans for the marker, given in two pieces; false at the end of the file.
static bool config_find_marker(FILE *f)
{
    static const char first[] = "#CONFIGU", second[] = "RATION#";
    auto expected = [](size_t k) { return k < 8 ? first[k] : second[k - 8]; };
    size_t matched = 0;
    int c;
    while ((c = getc(f)) != EOF) {
        if (c == expected(matched)) {
            if (++matched == 15)
                return true;
        } else if (matched > 0) {
            matched = c == first[0] ? 1 : 0; // the mismatch may start a marker
        }
    }
    return false;
}

// A zero-terminated text of at most 999 characters.
static void config_read_text(FILE *f, char *text)
{
    int32_t n = 0;
    int c;
    while ((c = getc(f)) != EOF && c != '\0')
        if (n < 999)
            text[n++] = (char)c;
    text[n] = '\0';
}

void configure_executable(const char *program_name, iob_stream *console, FILE *output)
{
    char *value = (char *)operator new(1000, std::nothrow);
    char *filler = (char *)operator new(1000, std::nothrow);
    char *description = (char *)operator new(1000, std::nothrow);
    if (!value || !filler || !description) {
        printf("out of memory in configure\n");
        exit(1);
    }
    config_edit e;
    e.executable = config_executable_path(program_name);
    const char *exe = e.executable.c_str();
    char backup[PATH_MAX + 8];
    config_backup_name(exe, backup, (int32_t)sizeof backup);
    printf("Backing up %s to %s\n", exe, backup);
    if (!config_copy_file(exe, backup, false)) {
        printf("Could not create new executable\n");
        exit(-1);
    }
    printf("Done\n");

    e.copy = e.executable + ".config-new";
    snprintf(config_pending_copy, sizeof config_pending_copy, "%s", e.copy.c_str());
    atexit(config_remove_pending_copy);
    e.file = nullptr;
    if (config_copy_file(exe, e.copy.c_str(), true))
        e.file = fopen(e.copy.c_str(), "r+b");
    if (!e.file) {
        printf("Could not open %s for input\n", exe);
        unlink(e.copy.c_str());
        exit(1);
    }
    while (config_find_marker(e.file)) {
        long at = ftell(e.file);
        config_read_text(e.file, value);
        config_read_text(e.file, filler);
        config_read_text(e.file, description);
        int32_t capacity = (int32_t)(strlen(value) + strlen(filler));
        char prompt[1004];
        snprintf(prompt, sizeof prompt, "%s:  ", description);
        read_line(prompt, console, output, value); // end of input keeps the value
        printf("\n");
        int32_t length = (int32_t)strlen(value);
        if (length > capacity) {
            printf("String too long.  Update aborted\n");
            config_commit(&e);
            exit(1);
        }
        fseek(e.file, at, SEEK_SET);
        fwrite(value, 1, (size_t)length + 1, e.file);
        for (int32_t i = length; i < capacity; i++)
            putc(' ', e.file);
        putc('\0', e.file);
        fseek(e.file, 0, SEEK_CUR); // switch from writing back to reading
    }
    printf("Finished configuring\n");
    config_commit(&e);
    operator delete(value);
    operator delete(filler);
    operator delete(description);
}
