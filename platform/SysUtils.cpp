// Local time, the local time-zone offset and file existence, from POSIX.
#include "platform/SysUtils.h"

#include <sys/stat.h>

#include <ctime>

namespace platform {

TDateTime Now() {
    ::tzset();  // pick up a changed TZ, as the desktop platform does
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    TDateTime dt;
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
    // tm_gmtoff is seconds east of UTC; the bias is minutes to add to local
    // time to reach UTC. Daylight saving time is included, as on the
    // desktop platform's "current bias".
    return static_cast<int>(-tm.tm_gmtoff / 60);
}

bool FileExists(const std::string& name) {
    // A regular file (following links); a directory or a device is not a
    // file that can be attached.
    if (name.empty()) return false;
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Trim(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
    return text.substr(b, e - b);
}

}  // namespace platform
