/* mv_time.c: waiting and timing.

   mseconds() is the board's clock: a long that counts milliseconds since
   the board started. (On the simulator it counts executed pcode
   instructions, so a "millisecond" there is one instruction.)

   Every wait here calls defer() while it waits, so the other processes
   keep running; a wait never blocks the board.

     sleep_ms(int ms)         wait ms milliseconds (nothing for ms <= 0)
     sleep(float seconds)     wait that many seconds
     wait_until(long t)       wait until mseconds() reaches t
     timer_reset()            start the stopwatch
     timer_elapsed()          milliseconds since timer_reset(), a long
     elapsed(long since)      milliseconds since the time since, a long
     seconds()                the clock in seconds, a float
*/

long timer_mark;

void wait_until(long t)
{
    while (mseconds() < t)
        defer();
}

void sleep_ms(int ms)
{
    if (ms > 0)
        wait_until(mseconds() + (long) ms);
}

void sleep(float seconds)
{
    if (seconds > 0.0)
        wait_until(mseconds() + (long) (seconds * 1000.0));
}

void timer_reset()
{
    timer_mark = mseconds();
}

long timer_elapsed()
{
    return mseconds() - timer_mark;
}

long elapsed(long since)
{
    return mseconds() - since;
}

float seconds()
{
    return ((float) mseconds()) / 1000.0;
}
