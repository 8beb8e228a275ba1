/* Globals of every printed type, for the typed-statement cases. */
int number = -1;
int all_ones = 0xFFFF;
long count = 100000L;
float ratio = 0.25;
char letters[2] = {200, 65};
int three[3] = {1, 2, 3};
int value = 7;
int *to_value = &value;
int **to_to_value = &to_value;
char word[] = "hi";

void nothing()
{
}

long twice(long n)
{
    return n + n;
}
