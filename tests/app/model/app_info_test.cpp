// The application's display name as the windows and the tray show it: the
// built-in name in a build that sets none, computed once so every title holds
// the same text.
#include "model/AppInfo.hpp"

#include <gtest/gtest.h>

TEST(AppInfo, NameIsTheBuiltInOneUnlessTheBuildSetsAnother) {
    EXPECT_EQ(AppInfo::name(), QStringLiteral("꾸담"));
    EXPECT_EQ(&AppInfo::name(), &AppInfo::name());
}
