/* A syntax error in line 5: the build stops after the first pass. */
int fine = 1;
int broken()
{
    return 1
}
