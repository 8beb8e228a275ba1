/* One function whose return expression has no operand after the plus. */
int broken(int n)
{
    return n +;
}
