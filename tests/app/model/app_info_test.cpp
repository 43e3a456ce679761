#include "model/AppInfo.hpp"

#include <gtest/gtest.h>

TEST(AppInfo, NameIsTheBuiltInOneUnlessTheBuildSetsAnother) {
    EXPECT_EQ(AppInfo::name(), QStringLiteral("꾸담"));
    EXPECT_EQ(&AppInfo::name(), &AppInfo::name());
}
