/* mv_text.c: text in char arrays.

   A text is a char array holding characters up to a 0 (NUL) character;
   a string constant such as "abc" is one (its array holds 4 chars, the
   last being the 0). Every helper here knows the size of the arrays it is
   given and never reads or writes past their ends: a copy into an array
   that is too small is cut short, and still ends with a 0.

   Declare the arrays you write into as globals of your program, for
   example  char name[16];

     strlen(s)                number of characters before the 0
     strcpy(dst, src)         copies src into dst
     strcat(dst, src)         appends src to the text in dst
     strcmp(a, b)             0 when equal, < 0 when a sorts first, > 0 after
     strindex(s, c)           position of the first character c in s, or -1
     strupper(s), strlower(s) changes the letters of s in place
     itoa(value, dst)         writes the decimal digits of value into dst
     atoi(s)                  the int written at the start of s (blanks, an
                              optional sign, then digits; 0 when none)
     isdigit(c), isalpha(c), isspace(c), isupper(c), islower(c)
                              1 or 0
     toupper(c), tolower(c)   the character with its case changed
*/

int isdigit(int c)
{
    return c >= '0' && c <= '9';
}

int isupper(int c)
{
    return c >= 'A' && c <= 'Z';
}

int islower(int c)
{
    return c >= 'a' && c <= 'z';
}

int isalpha(int c)
{
    return isupper(c) || islower(c);
}

/* Blank, tab, line feed and carriage return. */
int isspace(int c)
{
    return c == ' ' || c == 9 || c == 10 || c == 13;
}

int toupper(int c)
{
    if (islower(c))
        return c - 32;
    return c;
}

int tolower(int c)
{
    if (isupper(c))
        return c + 32;
    return c;
}

int strlen(char s[])
{
    int n = _array_size(s);
    int i = 0;
    while (i < n && s[i] != 0)
        i++;
    return i;
}

/* Copies src into dst starting at position at; the result always ends with 0. */
void strcpy_at(char dst[], int at, char src[])
{
    int last = _array_size(dst) - 1;
    int m = _array_size(src);
    int i = 0;
    if (last < 0)
        return;
    while (at < last && i < m && src[i] != 0) {
        dst[at] = src[i];
        at++;
        i++;
    }
    if (at <= last)
        dst[at] = 0;
}

void strcpy(char dst[], char src[])
{
    strcpy_at(dst, 0, src);
}

void strcat(char dst[], char src[])
{
    strcpy_at(dst, strlen(dst), src);
}

int strcmp(char a[], char b[])
{
    int na = _array_size(a);
    int nb = _array_size(b);
    int i = 0;
    int ca;
    int cb;
    while (1) {
        ca = 0;
        cb = 0;
        if (i < na)
            ca = a[i];
        if (i < nb)
            cb = b[i];
        if (ca != cb)
            return ca - cb;
        if (ca == 0)
            return 0;
        i++;
    }
    return 0;
}

int strindex(char s[], int c)
{
    int n = _array_size(s);
    int i = 0;
    while (i < n && s[i] != 0) {
        if (s[i] == c)
            return i;
        i++;
    }
    return -1;
}

void strupper(char s[])
{
    int n = _array_size(s);
    int i = 0;
    while (i < n && s[i] != 0) {
        s[i] = toupper(s[i]);
        i++;
    }
}

void strlower(char s[])
{
    int n = _array_size(s);
    int i = 0;
    while (i < n && s[i] != 0) {
        s[i] = tolower(s[i]);
        i++;
    }
}

/* The digits are made from the negative value, so -32768 works too. */
void itoa(int value, char dst[])
{
    char digits[8];
    int last = _array_size(dst) - 1;
    int n = 0;
    int i = 0;
    int negative = value < 0;
    if (last < 0)
        return;
    if (!negative)
        value = -value;
    while (1) {
        digits[n] = '0' - value % 10;
        n++;
        value = value / 10;
        if (value == 0)
            break;
    }
    if (negative) {
        digits[n] = '-';
        n++;
    }
    while (n > 0 && i < last) {
        n--;
        dst[i] = digits[n];
        i++;
    }
    dst[i] = 0;
}

int atoi(char s[])
{
    int n = _array_size(s);
    int i = 0;
    int negative = 0;
    int v = 0;
    while (i < n && isspace(s[i]))
        i++;
    if (i < n && s[i] == '-') {
        negative = 1;
        i++;
    } else if (i < n && s[i] == '+')
        i++;
    while (i < n && isdigit(s[i])) {
        v = v * 10 + (s[i] - '0');
        i++;
    }
    if (negative)
        return -v;
    return v;
}
