#include "tests/support/sim_board.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "boardlink/board.h"
#include "codegen/opcodes.h"
#include "codegen/spew.h"
#include "modules/build.h"
#include "modules/download.h"
#include "modules/registry.h"

void sim_board_setup(uint64_t budget)
{
    static bool done = false;
    if (done)
        return;
    done = true;
    build_on_simulator(stdout);
    board_set_sim_budget(budget);
}

void sim_board_unload_all()
{
    while (Module *m = module_first())
        module_unload(std::string(m->name).c_str());
    link_program();
}

std::string sim_board_make_folder(const char *prefix)
{
    std::string templ = std::string("/tmp/") + prefix + "XXXXXX";
    if (!mkdtemp(templ.data()))
        abort();
    return templ;
}

std::string sim_board_write_file(const std::string &folder, const std::string &name,
                                 const std::string &bytes)
{
    std::string path = folder + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        abort();
    fclose(f);
    return path;
}
