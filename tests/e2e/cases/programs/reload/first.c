/* A broken first.c, found through -libdir when first.c is reloaded. */
int first_val = ;
