/* An int array's index equal to its length stops the process (error 3)
   after the writes before it. */
int a[4];
int got = 0;
int k = 4;

void main()
{
    a[3] = 7;
    got = a[k - 1];
    a[k] = 1;
    got = 99;
}
