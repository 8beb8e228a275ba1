/* Errors of the code pass: a wrong initialiser and a call of nothing. */
int t = 1;
float f = 2;
int u()
{
    return missing(t);
}
