int g[5]; int *p; float f = 2.5; long l;
char *msg = "hello";
int add(int a, int b) { return a + b; }
float scale(float x, int n) { return x * n; }
int main() { int i; int *q; q = &i; *q = add(1, 2); g[1] = i; p = g; l = 70000; f = scale(f, 2); return g[1]; }
