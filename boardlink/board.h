// The board link: every read, write, download and wait that touches the
// board goes through these operations.
//
// Two bindings: the serial protocol with the board's pcode firmware, or the
// simulated board inside velk. `board_link_init` picks one, once, by whether
// a serial stream is given; everything above this module is the same for
// both.
//
// Board trouble is never fatal and never reaches the callers: a missing or
// wrong echo, reply or prompt resynchronises and sends the whole command
// again (every command can be repeated safely), so a peek never returns a
// made-up value and a lost download block goes out again. Synchronisation
// never gives up; only Ctrl-C at the console ends it.
//
// While the link waits (synchronising, or for a running statement) it looks
// at the console. On a terminal every key counts as the protocol says. From
// a script or a file the waits must not eat the next lines: they take an
// Enter only, leave anything else queued for the prompt, and after the end
// of input listen to the board alone.
#pragma once
#include <cstdint>
#include <cstdio>

struct iob_stream;

// Trace the traffic on standard output (program-wide flag).
extern int32_t board_debug;
// The board echoes every byte it receives, as rev 1.5 boards do.
extern int32_t loopback;

// Picks the binding: the serial stream (configured to 9600 baud) or, when it
// is null, the simulator (its image cleared). Returns 1.
int32_t board_link_init(iob_stream *serial, iob_stream *console);
// True with the simulator binding.
bool board_is_simulated();
// Where the simulator's printing goes (standard output or the -outfile file).
void board_set_sim_output(FILE *file);
// Ends every simulator wait after about this many instructions, as Enter
// would (0: no limit), for runs that must end whatever the program does.
void board_set_sim_budget(uint64_t instructions);

// Establishes contact with the firmware (serial) or resets the simulator.
void board_sync();

// Memory. Addresses are 16-bit board addresses; words and longs go most
// significant byte first.
int32_t board_peek_byte(uint16_t addr);
int32_t board_peek_word(uint16_t addr);
int32_t board_peek_long(uint16_t addr);
void board_poke_byte(uint16_t addr, int32_t value);
void board_poke_word(uint16_t addr, int32_t value);
// new = value OR (old AND NOT mask), on the low 8 bits.
void board_modify_byte(uint16_t addr, int32_t mask, int32_t value);

// One "b" command of n bytes (at most 100 over the serial line).
void board_download_block(uint16_t addr, int32_t n, const uint8_t *bytes);
// n bytes from addr on, in blocks of 100, with a progress count if verbose.
void board_download(uint16_t addr, int32_t n, const uint8_t *bytes, bool verbose);

// Waits until the statement started in slot 0 has finished (1) or the user
// pressed Enter (0). The simulator runs while it waits.
int32_t board_wait_done();
// Called once when a wait for a statement has lasted about a second (null:
// nothing), so the shell can say how to stop it.
void board_set_wait_notice(void (*notice)());
// Called once per run after the first "not responding" line of a
// synchronisation (null: nothing), for a hint on what to check.
void board_set_sync_notice(void (*notice)());
// Marks every process slot but slot 0 free and makes slot 0 a ring of one.
void board_kill_all();
// While on, the process table holds only what velk wrote to it (nothing but
// velk's own statements runs), so a failed command that may have stored
// into it is checked and put right as for code.
void board_guard_table(bool on);

void board_pcode_version(int32_t *major, int32_t *minor);
int32_t board_byte_order();    // 1: most significant byte first
int32_t board_float_format();  // 2: the board's encoder, 1: host IEEE single

// Serial protocol pieces, used by the operations above (and the tests).
void board_send_byte(int32_t byte);
void board_send_word(int32_t word);
// Flushes the output, then the next byte or -1 after the time-out.
int32_t board_read_byte(int32_t timeout_ms);
// Sends the letter until the board echoes it, then the two words.
void board_command(int32_t letter, int32_t w1, int32_t w2);
// Reads the prompt; on failure resynchronises. Returns whether the prompt
// came at once.
bool board_wait_prompt();
