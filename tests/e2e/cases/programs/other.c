/* A second file to load beside globals.c. */
int other = 1;
