/* mv_random.c: a seedable random number generator.

   A 16-bit xorshift generator (shifts 7, 9, 8): it runs through all 65535
   nonzero states before it repeats. The state starts at 1 whenever the
   program is loaded, so a program gives the same numbers after every load
   until it calls srandom; seed it from the clock for different numbers:
   srandom((int) mseconds());

     srandom(seed)            restarts the sequence (a seed of 0 counts as 1)
     rand()                   the next number, 0 .. 32767
     random(n)                a number from 0 to n - 1 (0 when n <= 0)
     random_range(lo, hi)     a number from lo to hi, both included
*/

int random_state = 1;

void srandom(int seed)
{
    if (seed == 0)
        seed = 1;
    random_state = seed;
}

/* >> shifts in copies of the sign bit, so the mask makes it a plain shift. */
int rand()
{
    int x = random_state;
    x = x ^ (x << 7);
    x = x ^ ((x >> 9) & 127);
    x = x ^ (x << 8);
    random_state = x;
    return x & 32767;
}

/* Scaled from the high bits, which vary more than the low ones. */
int random(int n)
{
    int r;
    if (n <= 0)
        return 0;
    r = (int) (((float) rand()) * ((float) n) / 32768.0);
    if (r >= n)
        r = n - 1;
    return r;
}

int random_range(int lo, int hi)
{
    if (hi < lo)
        return lo;
    return lo + random(hi - lo + 1);
}
