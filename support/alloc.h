// Checked allocation.
//
// Every allocation of velk, including those of the standard containers
// (operator new is replaced here), goes through one counter, so the shell
// can measure free host memory against a fixed budget without asking the
// operating system. Running out of memory is not recoverable: the routines
// print the size asked for and end the program with status 1.
#pragma once
#include <cstddef>
#include <cstdint>

void *alloc_checked(size_t size);          // never returns null
void *alloc_zeroed(size_t size);           // cleared to zeros
void *alloc_resize(void *block, size_t size);
void alloc_free(void *block);

// Bytes currently allocated through this module or operator new.
int64_t alloc_in_use();
