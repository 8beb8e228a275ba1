/* Recursion without an end: the stack runs out. */
int depth(int n)
{
    return depth(n + 1) + 1;
}
