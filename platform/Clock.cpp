// SPDX-License-Identifier: MIT
// Local time and the time-zone offset from the C library, re-reading TZ at
// every call so that a changed zone shows in the next message.
#include "platform/Clock.h"

#include <ctime>

namespace platform {

LocalDateTime Now() {
    ::tzset();
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    LocalDateTime dt;
    if (!::localtime_r(&t, &tm)) return dt;
    dt.Year = tm.tm_year + 1900;
    dt.Month = tm.tm_mon + 1;
    dt.Day = tm.tm_mday;
    dt.Hour = tm.tm_hour;
    dt.Minute = tm.tm_min;
    dt.Second = tm.tm_sec;
    dt.DayOfWeek = tm.tm_wday;
    return dt;
}

std::optional<int> LocalTimeZoneBias() {
    ::tzset();
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    if (!::localtime_r(&t, &tm)) return std::nullopt;
    // tm_gmtoff is seconds east of UTC, daylight saving time included; the
    // bias is minutes to add to local time to reach UTC.
    return static_cast<int>(-tm.tm_gmtoff / 60);
}

}  // namespace platform
