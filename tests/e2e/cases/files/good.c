/* One global, and a function that doubles its argument without it. */
int counter;

int twice(int n)
{
    return n * 2;
}
