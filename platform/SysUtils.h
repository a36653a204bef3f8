// Small system services: local time and time-zone offset, file existence.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace platform {

struct TDateTime {
    int Year = 0, Month = 0, Day = 0;       // Month 1..12, Day 1..31
    int Hour = 0, Minute = 0, Second = 0;
    int DayOfWeek = 0;                      // 0 = Sunday
};

TDateTime Now();

// Minutes to add to local time to get UTC now (UTC+2 gives -120), from the
// system's time-zone data; nothing when it cannot be had.
std::optional<int> LocalTimeZoneBias();

bool FileExists(const std::string& name);

// Leading and trailing characters of code 0 to 32 removed.
std::string Trim(const std::string& text);

}  // namespace platform
