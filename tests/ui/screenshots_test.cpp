#include <gtest/gtest.h>
TEST(Screens, Placeholder) {}
