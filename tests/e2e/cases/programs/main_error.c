/* main stops on a run-time error: -run must end with status 1. */
int table[2];

int main()
{
    return table[2];
}
