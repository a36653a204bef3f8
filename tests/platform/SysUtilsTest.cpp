// Local time, time-zone bias, file existence and trimming.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/SysUtils.h"

using namespace platform;

namespace {

// Sets TZ for the test's length and puts the old value back.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz) {
        const char* old = std::getenv("TZ");
        // Kept apart from the value, so that an unset TZ is unset again at the end and one set to
        // an empty string gets that back.
        had_ = old != nullptr;
        // Copied into a string because the setenv below may invalidate the pointer getenv
        // returned.
        if (had_) old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ScopedTz() {
        if (had_)
            ::setenv("TZ", old_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

TEST(SysUtils, TimeZoneBiasIsMinutesToUtc) {
    {
        ScopedTz tz("UTC-2");  // POSIX sign: two hours east of UTC
        auto bias = LocalTimeZoneBias();
        ASSERT_TRUE(bias.has_value());
        // The bias is what is added to local time to get UTC: 14:00 local minus 120 minutes is
        // 12:00 UTC.
        EXPECT_EQ(*bias, -120);
    }
    {
        ScopedTz tz("EST5");
        EXPECT_EQ(LocalTimeZoneBias().value_or(0), 300);
    }
    {
        ScopedTz tz("IST-5:30");
        // Half hours count too: 5 * 60 + 30 = 330, negative because the zone is east of UTC.
        EXPECT_EQ(LocalTimeZoneBias().value_or(0), -330);
    }
    {
        ScopedTz tz("UTC0");
        // The fallback is 1 here, since a fallback of 0 would let a missing result pass.
        EXPECT_EQ(LocalTimeZoneBias().value_or(1), 0);
    }
}

TEST(SysUtils, NowIsPlausibleLocalTime) {
    // With local time equal to UTC, the gmtime_r result below can be compared with Now().
    ScopedTz tz("UTC0");
    std::time_t t = std::time(nullptr);
    TDateTime now = Now();
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    EXPECT_EQ(now.Year, tm.tm_year + 1900);
    EXPECT_GE(now.Month, 1);
    EXPECT_LE(now.Month, 12);
    EXPECT_GE(now.Day, 1);
    EXPECT_LE(now.Day, 31);
    EXPECT_GE(now.DayOfWeek, 0);
    EXPECT_LE(now.DayOfWeek, 6);
    EXPECT_LE(now.Hour, 23);
    EXPECT_LE(now.Minute, 59);
    // 60 leaves room for a leap second.
    EXPECT_LE(now.Second, 60);
}

TEST(SysUtils, FileExistsOnlyForRegularFiles) {
    // A writable array, because mkdtemp replaces the X's in place.
    char dir[] = "/tmp/ov_sysutils_XXXXXX";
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

TEST(SysUtils, TrimRemovesControlsAndBlanksAtBothEnds) {
    EXPECT_EQ(Trim(" 2525 "), "2525");
    // The blank before \x01 goes too, so trimming continues through a mix of blanks and controls.
    EXPECT_EQ(Trim("\t\r\n smtp \x01"), "smtp");
    EXPECT_EQ(Trim("a b"), "a b");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim(""), "");
    // Where char is signed, \xE9 is negative, and a plain signed comparison with a blank would
    // trim it.
    EXPECT_EQ(Trim("\xE9t\xE9"), "\xE9t\xE9");  // bytes above 127 are kept
}

}  // namespace
