#include "tests/unit/build/board_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "boardlink/board.h"
#include "codegen/opcodes.h"
#include "codegen/spew.h"
#include "modules/build.h"
#include "modules/module.h"
#include "semantic/define.h"
#include "semantic/symtab.h"
#include "semantic/type.h"

namespace {

std::string folder()
{
    static std::string dir;
    if (dir.empty()) {
        char templ[] = "/tmp/velk_build_test_XXXXXX";
        const char *made = mkdtemp(templ);
        if (!made)
            abort();
        dir = made;
    }
    return dir;
}

}  // namespace

void board_setup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    board_link_init(nullptr, nullptr);
    board_sync();
    spew_set_float_format(board_float_format());
    pcode_is_v26 = 0;
    type_list_reset();
    opcodes_init();
    symtab_init();
    symtab_set_label_prefix("temp");
    reset_build_state();
}

std::string write_source(const std::string &name, const std::string &source)
{
    std::string path = folder() + "/" + name;
    FILE *f = fopen(path.c_str(), "w");
    if (!f)
        abort();
    fputs(source.c_str(), f);
    fclose(f);
    return path;
}

std::string printed(const std::function<void()> &f)
{
    fflush(stdout);
    testing::internal::CaptureStdout();
    f();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

void unload_everything()
{
    printed([] {
        while (Module *m = module_first())
            module_unload(std::string(m->name).c_str());
        link_program();
    });
}

int load_and_link(const std::string &path)
{
    int ok = 0;
    printed([&] {
        if (load_file(path.c_str()))
            ok = link_program();
    });
    return ok;
}

int32_t address_of(const char *name)
{
    Location *loc = define_location(symbol_create(name));
    return loc ? loc->address : -1;
}
