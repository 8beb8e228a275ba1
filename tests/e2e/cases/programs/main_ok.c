/* -run runs main and ends. */
int main()
{
    printf("main says %d\n", 42);
    return 5;
}
