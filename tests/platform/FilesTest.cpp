// SPDX-License-Identifier: MIT
// File existence as the attachment list checks it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/Files.h"

using namespace platform;

namespace {

TEST(Files, FileExistsOnlyForRegularFiles) {
    char dir[] = "/tmp/ov_files_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/a file.txt";
    { std::ofstream(file) << "x"; }
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(FileExists(std::string(dir) + "/missing"));
    EXPECT_FALSE(FileExists(dir));  // a directory is not a file
    EXPECT_FALSE(FileExists(""));
    std::string link = std::string(dir) + "/link";
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    EXPECT_TRUE(FileExists(link));  // links are followed
    ::unlink(link.c_str());
    ::unlink(file.c_str());
    ::rmdir(dir);
}

}  // namespace
