/* 16304 bytes of globals (8150 ints, the count word and the reference)
   leave less room below them than the start-up code needs. */
persistent int big[8150];
