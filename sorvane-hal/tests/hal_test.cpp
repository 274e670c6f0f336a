#include <gtest/gtest.h>
TEST(HalPlaceholder, Builds) {}
