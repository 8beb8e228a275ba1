/* One global starting at 22 and a function returning its value. */
int second_val = 22;

int get_second()
{
    return second_val;
}
