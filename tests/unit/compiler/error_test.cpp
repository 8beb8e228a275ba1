// Error tests: sources and the exact error lines they produce.
#include <gtest/gtest.h>
