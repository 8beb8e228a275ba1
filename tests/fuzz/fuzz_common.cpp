#include "tests/fuzz/fuzz_common.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "boardlink/board.h"
#include "codegen/opcodes.h"
#include "codegen/spew.h"
#include "modules/build.h"
#include "modules/module.h"
#include "semantic/symtab.h"
#include "semantic/type.h"

const std::string &fuzz_folder()
{
    static std::string dir;
    if (dir.empty()) {
        char templ[] = "/tmp/velk_fuzz_XXXXXX";
        const char *made = mkdtemp(templ);
        if (!made)
            abort();
        dir = made;
    }
    return dir;
}

static void fuzz_remove_folder()
{
    std::string cmd = "rm -rf '" + fuzz_folder() + "'";
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", fuzz_folder().c_str());
}

void fuzz_setup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (!getenv("VELK_FUZZ_VERBOSE") && !freopen("/dev/null", "w", stdout))
        abort();
    fuzz_folder();
    atexit(fuzz_remove_folder);
    board_link_init(nullptr, nullptr);
    board_set_sim_output(stdout);
    board_set_sim_budget(FUZZ_SIM_BUDGET);
    board_sync();
    spew_set_float_format(board_float_format());
    pcode_is_v26 = 0;
    type_list_reset();
    opcodes_init();
    symtab_init();
    symtab_set_label_prefix("temp");
    reset_build_state();
    module_set_libdir((fuzz_folder() + "/").c_str());
}

std::string fuzz_write_file(const std::string &name, const uint8_t *data, size_t size)
{
    std::string path = fuzz_folder() + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    if (size && fwrite(data, 1, size, f) != size)
        abort();
    fclose(f);
    return path;
}

std::string fuzz_write_file(const std::string &name, const std::string &text)
{
    return fuzz_write_file(name, (const uint8_t *)text.data(), text.size());
}

void fuzz_unload_everything()
{
    while (Module *m = module_first())
        module_unload(std::string(m->name).c_str());
    link_program();
}
