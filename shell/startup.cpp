#include "shell/startup.h"

#include <cstdio>
#include <cstdlib>

#include "hostio/iob.h"
#include "shell/commands.h"
#include "shell/config.h"
#include "shell/options.h"
#include "support/alloc.h"
#include "support/strutil.h"

int32_t board_linked = 0;

// 1 marks a build that is not meant for use; it shows in the banner.
static constexpr int32_t startup_under_construction = 0;
static constexpr const char *startup_build_date = "Jul 27 1994";

// The streams of the run, created here and kept until the program ends.
static iob_stream *startup_console = nullptr;
static iob_stream *startup_serial = nullptr;
static FILE *startup_sim_output = nullptr;

void startup_banner()
{
    printf("       Velk for 6811.  Version %ld.%02ld%c (%s)\n", (long)velk_version_major,
           (long)velk_version_minor, startup_under_construction ? 'X' : ' ', startup_build_date);
    printf("\n");
    printf("Velk by the Velk authors, 1994.\n");
    printf("Board pcode by the authors of the Morvane Board firmware.\n");
    if (startup_under_construction)
        printf("WARNING: this version is under construction and may not work!\n\n");
    printf("\n");
    printf("Velk may be copied and given away freely, but not sold, and it comes\n");
    printf("with no warranty.  Type 'about' for information about support and\n");
    printf("newer versions.\n");
    printf("\n");
}

static bool startup_port_wanted()
{
    return option_port[0] != '\0' && !str_ieq(option_port, "none");
}

// The serial line (or the simulator when there is none), then the pcode check.
static void startup_link_board()
{
    if (startup_port_wanted())
        startup_serial = iob_open_serial(option_port);
    // board_link_init(startup_serial, startup_console) joins here; with a
    // port it sets the line to 9600 baud. Its result goes to board_linked.
    startup_sim_output = stdout;
    if (option_outfile[0]) {
        startup_sim_output = fopen(option_outfile, "w");
        if (!startup_sim_output) {
            printf("Could not open %s for writing\n", option_outfile);
            exit(1);
        }
    }
    // board_set_sim_output(startup_sim_output), the "Attempting to link to
    // board on port %s" / "Resetting simulator" line with board_sync(), and
    // the pcode version check join here.
}

void startup_run(int argc, char **argv)
{
    (void)argc;
    options_init();
    char **rest = parse_args(velk_options, argv + 1);
    if (option_sim) {
        printf("Sorry, simulator not implemented for PC version\n");
        option_sim = 0;
    }
    startup_console = iob_console();
    startup_banner();
    for (char **a = rest; *a; a++) {
        if ((*a)[0] == '-') {
            printf("Didn't understand flag %s\n", *a);
            usage(velk_options, argv[0], "[files to load]");
        }
    }
    if (option_config) {
        configure_executable(argv[0], startup_console, stdout);
        exit(0);
    }
    startup_link_board();
    // Compiler set-up, the library and the named files, and the first link
    // join here (type list, opcode numbers, symtab_init and the "temp"
    // label prefix, per-link state; load_file, link_program, unload_file).
    alloc_free(rest);
    command_loop(startup_console);
}
