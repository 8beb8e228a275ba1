int total;
int step(int n) { switch (n) { case 0: return 1; case 1: return 2; default: return n * 2; } }
int main() {
    int i; long big; float x;
    for (i = 0; i < 20; i++) { if (i == 15) break; if (i & 1) continue; total += step(i); }
    do { i--; } while (i > 0);
    big = 100000; big = big / 7 % 13 << 2;
    x = 1.5; x = x * 3.0 - 0.25;
    return total > 10 ? (int)x : -1;
}
