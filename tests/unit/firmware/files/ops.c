/* Each integer handler with operands at their edges; every result lands
   in a global. */
int w[12];
long l[6];
char c[6];
int r[40];
long lr[12];
int k = 0;
long g = 5L;

int f2(int a, int b) { int t = a - b; return t * 3; }
long f4(long a, long b) { long t = a + b; return t * 2L; }
int deep(int n) { if (n == 0) return 0; return 1 + deep(n - 1); }

void main()
{
    int i;
    int a = -7;
    int b = 3;
    long x = 70000L;
    long y = -3L;
    long li = 0L;
    int *p;
    for (i = 0; i < 12; i++)
        w[i] = i * i - 20;
    for (i = 0; i < 6; i++) {
        l[i] = x * li + y;
        li = li + 1L;
        c[i] = i * 50;
    }
    r[0] = a + b; r[1] = a - b; r[2] = a * b; r[3] = a / b; r[4] = -a;
    r[5] = a & b; r[6] = a | b; r[7] = a ^ b; r[8] = ~a;
    r[9] = a < b; r[10] = a > b; r[11] = a == b; r[12] = a != b;
    r[13] = a <= b; r[14] = a >= b; r[15] = !a; r[16] = !!b;
    r[17] = a << 3; r[18] = a >> 1; r[19] = (a < 0) && (b > 0);
    r[20] = (a > 0) || (b > 5); r[21] = (a > 0) && (b > 0); r[22] = (a < 0) || (b > 5);
    r[23] = f2(a, b); r[24] = deep(12); r[25] = c[5]; r[26] = w[11];
    r[27] = -32768 / -1; r[28] = 32767 + 1; r[29] = deep(0);
    p = &w[2];
    *p = 99;
    r[30] = *p + w[3];
    r[31] = w[4] = w[5] = 17;
    k = b;
    k += 5;
    r[32] = k;
    lr[0] = x + y; lr[1] = x - y; lr[2] = x * y; lr[3] = -x;
    r[33] = x < y; r[34] = x > y; r[35] = x == 70000L; lr[7] = f4(x, y);
    lr[8] = l[5]; lr[9] = lr[8] = lr[0];
    lr[10] = 0x12345678L;
    y = y - x;
    lr[4] = y;
    g = g * -3L + y;
    lr[5] = g;
    r[36] = (x < 100000L) + (y > -4L);
    r[37] = b > 3; r[38] = a < -7; r[39] = (b < 3) + (x > 70000L) * 2 + (y < -3L) * 4;
}
