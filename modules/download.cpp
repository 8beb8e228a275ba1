// Program download.
#include "modules/download.h"

#include <cstdio>

#include "boardlink/board.h"
#include "pcode/board_map.h"
#include "codegen/opcodes.h"
#include "codegen/spew.h"
#include "modules/build.h"
#include "modules/statement.h"

void start_interrupts()
{
    printf("Initializing interrupts\n");
    board_poke_byte(BOARD_STATEMENT_AREA, op_byte(Op::initint));
    board_poke_byte(BOARD_STATEMENT_AREA + 1, op_byte(Op::haltnotify));
    statement_run_slot0(BOARD_STATEMENT_AREA);
}

int link_program()
{
    if (!build_program())
        return 0;
    board_guard_table(true);
    board_kill_all();
    start_interrupts();
    build_download_image();
    run_statement("__vk_statement _init_globals();", 0);
    board_guard_table(false);
    spew_release();
    printf("Globals initialized.\n");
    return 1;
}
