/* Globals for the case that checks they are kept between statements and
   set back to their initial values by every build. */
int counter = 10;
persistent int kept;

int bump()
{
    counter++;
    return counter;
}
