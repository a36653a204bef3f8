// SPDX-License-Identifier: MIT
// Trimming as ports, recipients and attachment names use it.
#include <gtest/gtest.h>

#include <string>

#include "platform/Text.h"

using namespace platform;

namespace {

TEST(Text, TrimRemovesControlsAndBlanksAtBothEnds) {
    EXPECT_EQ(Trim(" 2525 "), "2525");
    EXPECT_EQ(Trim("\t\r\n smtp \x01"), "smtp");
    EXPECT_EQ(Trim("a b"), "a b");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim(""), "");
    EXPECT_EQ(Trim("\xE9t\xE9"), "\xE9t\xE9");  // bytes above 127 are kept
}

}  // namespace
