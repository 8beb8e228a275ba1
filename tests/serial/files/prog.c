/* A small program for the serial tests: globals with initial values, a
   call, a loop over an array and a float. */
int count = 5;
float half = 0.5;
int squares[4];

int bump(int n)
{
    count = count + n;
    return count;
}

int fill()
{
    int i;
    i = 0;
    while (i < 4) {
        squares[i] = i * i;
        i = i + 1;
    }
    return squares[3];
}
