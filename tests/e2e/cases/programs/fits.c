/* 16204 bytes of globals: the program still fits below them. */
persistent int big[8100];
int after = 9;
