// SPDX-License-Identifier: MIT
// The local date and time and the local time zone's offset from UTC, for
// the Date header of a message and its MIME boundary.
#pragma once

#include <optional>

namespace platform {

// A local calendar date and wall-clock time, broken into its fields.
struct LocalDateTime {
    int Year = 0, Month = 0, Day = 0;  // Month 1..12, Day 1..31
    int Hour = 0, Minute = 0, Second = 0;
    int DayOfWeek = 0;  // 0 = Sunday
};

LocalDateTime Now();

// Minutes to add to local time to get UTC now (UTC+2 gives -120), from the
// system's time-zone data; nothing when it cannot be had.
std::optional<int> LocalTimeZoneBias();

}  // namespace platform
