/* mv_math.c: integer helpers.

   int is 16 bits on the board (-32768 .. 32767) and wraps around on
   overflow; these helpers stay inside that range where C would not.

     abs(x)                   |x| (abs(-32768) is -32768, as in C)
     min(a, b), max(a, b)     the smaller or larger of two ints
     clamp(x, lo, hi)         x limited to lo .. hi
     sign(x)                  -1, 0 or 1
     gcd(a, b)                greatest common divisor (gcd(0, 0) is 0)
     ipow(base, e)            base to the power e (e >= 0; wraps on overflow)
     isqrt(x)                 integer square root (0 for x <= 0)
     map_range(x, in_lo, in_hi, out_lo, out_hi)
                              x scaled from in_lo .. in_hi to out_lo .. out_hi,
                              for sensor readings (rounded toward zero)
     fabs(f)                  |f| for a float
     array_sum(a), array_min(a), array_max(a)
                              over all elements of an int array
                              (array_min and array_max of an empty array are 0)
     array_fill(a, v)         sets every element of an int array to v
*/

int abs(int x)
{
    if (x < 0)
        return -x;
    return x;
}

int min(int a, int b)
{
    if (a < b)
        return a;
    return b;
}

int max(int a, int b)
{
    if (a > b)
        return a;
    return b;
}

int clamp(int x, int lo, int hi)
{
    if (x < lo)
        return lo;
    if (x > hi)
        return hi;
    return x;
}

int sign(int x)
{
    if (x < 0)
        return -1;
    if (x > 0)
        return 1;
    return 0;
}

int gcd(int a, int b)
{
    int t;
    a = abs(a);
    b = abs(b);
    while (b != 0) {
        t = a % b;
        a = b;
        b = t;
    }
    return a;
}

int ipow(int base, int e)
{
    int r = 1;
    while (e > 0) {
        r = r * base;
        e--;
    }
    return r;
}

/* Digit by digit, two bits at a time: no multiplication that could wrap. */
int isqrt(int x)
{
    int r = 0;
    int bit = 16384;
    if (x <= 0)
        return 0;
    while (bit > x)
        bit = bit >> 2;
    while (bit != 0) {
        if (x >= r + bit) {
            x = x - (r + bit);
            r = (r >> 1) + bit;
        } else
            r = r >> 1;
        bit = bit >> 2;
    }
    return r;
}

/* In float, so (x - in_lo) * (out_hi - out_lo) cannot overflow 16 bits. */
int map_range(int x, int in_lo, int in_hi, int out_lo, int out_hi)
{
    float f;
    if (in_hi == in_lo)
        return out_lo;
    f = ((float) (x - in_lo)) * ((float) (out_hi - out_lo)) / ((float) (in_hi - in_lo));
    return out_lo + (int) f;
}

float fabs(float f)
{
    if (f < 0.0)
        return -f;
    return f;
}

int array_sum(int a[])
{
    int n = _array_size(a);
    int i = 0;
    int s = 0;
    while (i < n) {
        s = s + a[i];
        i++;
    }
    return s;
}

int array_min(int a[])
{
    int n = _array_size(a);
    int i = 1;
    int m = 0;
    if (n > 0)
        m = a[0];
    while (i < n) {
        if (a[i] < m)
            m = a[i];
        i++;
    }
    return m;
}

int array_max(int a[])
{
    int n = _array_size(a);
    int i = 1;
    int m = 0;
    if (n > 0)
        m = a[0];
    while (i < n) {
        if (a[i] > m)
            m = a[i];
        i++;
    }
    return m;
}

void array_fill(int a[], int v)
{
    int n = _array_size(a);
    int i = 0;
    while (i < n) {
        a[i] = v;
        i++;
    }
}
