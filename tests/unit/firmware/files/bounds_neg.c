/* A negative index into a char array stops the process (error 3). */
char c[300];
int got = 0;
int k = 299;

void main()
{
    c[k] = 5;
    got = c[k] + 1;
    k = -1;
    got = c[k];
}
