/*
 * Passes unconditionally, so a run shows only that the test target builds and links.
 */
#include <gtest/gtest.h>
#include "data/record_file.h"
TEST(Smoke, Builds) { SUCCEED(); }
