/* Functions that stop with run-time errors, and processes to start. */
int fill[3];
int zero = 0;
int ticks = 0;

void boom(int i)
{
    fill[i] = 1;
}

int divide(int a)
{
    return a / zero;
}

/* Counts for ever, giving the processor away after every step. */
void spin()
{
    while (1) {
        ticks++;
        defer();
    }
}

/* Runs a few rounds, then indexes past the end of fill. */
void faulty()
{
    int i = 0;
    while (1) {
        i++;
        defer();
        if (i == 3)
            fill[5] = 0;
    }
}

/* Gives the other processes n turns. */
int wait(int n)
{
    int i = 0;
    while (i < n) {
        i++;
        defer();
    }
    return i;
}
