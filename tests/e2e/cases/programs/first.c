/* Loaded before second.c; reload/first.c replaces it with a broken copy. */
int first_val = 11;
