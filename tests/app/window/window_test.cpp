#include "window_support.hpp"
#include <gtest/gtest.h>
TEST(Window, Placeholder) {}
