// SPDX-License-Identifier: MIT
// The local time and the time-zone bias under several TZ settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/Clock.h"

using namespace platform;

namespace {

// Sets TZ for the test's length and puts the old value back.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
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

TEST(Clock, TimeZoneBiasIsMinutesToUtc) {
    {
        ScopedTz tz("UTC-2");  // POSIX sign: two hours east of UTC
        auto bias = LocalTimeZoneBias();
        ASSERT_TRUE(bias.has_value());
        EXPECT_EQ(*bias, -120);
    }
    {
        ScopedTz tz("EST5");
        EXPECT_EQ(LocalTimeZoneBias().value_or(0), 300);
    }
    {
        ScopedTz tz("IST-5:30");
        EXPECT_EQ(LocalTimeZoneBias().value_or(0), -330);
    }
    {
        ScopedTz tz("UTC0");
        EXPECT_EQ(LocalTimeZoneBias().value_or(1), 0);
    }
}

TEST(Clock, NowIsPlausibleLocalTime) {
    ScopedTz tz("UTC0");
    std::time_t t = std::time(nullptr);
    LocalDateTime now = Now();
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
    EXPECT_LE(now.Second, 60);
}

}  // namespace
