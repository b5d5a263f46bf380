/*
 * Empty test that passes whenever the project library links into the test binary.
 */
#include <gtest/gtest.h>
TEST(ProjectLibrary, Links) { SUCCEED(); }
