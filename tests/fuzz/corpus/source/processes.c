int ticks;
void counter() { while (1) { ticks++; defer(); } }
int main() { int pid; pid = start_process(counter()); while (ticks < 10) defer(); kill_process(pid); return ticks; }
