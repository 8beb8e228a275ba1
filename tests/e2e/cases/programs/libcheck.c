/* Arrays and helpers for the cases that run every library function. */
char buf[16];
char small[4];
int nums[5] = {4, -2, 9, 0, 7};
int empty[0];
long t0;

/* 1 when n numbers of random_range(lo, hi) all lie in lo .. hi and both
   ends come up. */
int range_ok(int lo, int hi, int n)
{
    int i = 0;
    int v;
    int saw_lo = 0;
    int saw_hi = 0;
    while (i < n) {
        v = random_range(lo, hi);
        if (v < lo || v > hi)
            return 0;
        if (v == lo)
            saw_lo = 1;
        if (v == hi)
            saw_hi = 1;
        i++;
    }
    return saw_lo && saw_hi;
}
