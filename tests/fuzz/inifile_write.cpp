// SPDX-License-Identifier: MIT
// Fuzz target for the settings file: any file content, then one value
// written to one key. The value must read back as written, and every other
// key must read as it did before. Input: a section byte, a key byte, a value
// length byte, the value, then the file's bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/IniFile.h"

namespace {

// Names the window uses, others, and the same in other letter cases.
const std::vector<std::string> kSections = {"Data", "Window", "setup", "DATA", "x y"};
const std::vector<std::string> kKeys = {"HostName", "Port", "Subject", "Top", "visible", "hostname", "A", "a b"};

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

char tempDir[] = "/tmp/ov-fuzz-inifile-XXXXXX";

// The settings file of every run, in a directory removed at exit.
const std::string& FilePath() {
    static const std::string path = [] {
        if (!mkdtemp(tempDir)) std::abort();
        std::atexit([] { std::filesystem::remove_all(tempDir); });
        return std::string(tempDir) + "/fuzz.ini";
    }();
    return path;
}

[[noreturn]] void Fail(const char* what, const std::string& section, const std::string& key) {
    std::fprintf(stderr, "%s: [%s] %s\n", what, section.c_str(), key.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const std::string& section = kSections[data[0] % kSections.size()];
    const std::string& key = kKeys[data[1] % kKeys.size()];
    const size_t valueSize = std::min<size_t>(data[2], size - 3);
    const std::string value(reinterpret_cast<const char*>(data) + 3, valueSize);
    const std::string file(reinterpret_cast<const char*>(data) + 3 + valueSize, size - 3 - valueSize);
    {
        std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
        out << file;
    }
    platform::TIniFile ini(FilePath());
    const std::string absent(1, '\0');  // no stored value can be this: a line holds more
    std::vector<std::string> before;
    for (const std::string& s : kSections)
        for (const std::string& k : kKeys) before.push_back(ini.ReadString(s, k, absent));

    ini.WriteString(section, key, value);

    if (ini.ReadString(section, key, absent) != value) Fail("written value does not read back", section, key);
    size_t i = 0;
    for (const std::string& s : kSections) {
        for (const std::string& k : kKeys) {
            const bool written = Lower(s) == Lower(section) && Lower(k) == Lower(key);
            if (!written && ini.ReadString(s, k, absent) != before[i]) Fail("another key changed", s, k);
            ++i;
        }
    }
    return 0;
}
