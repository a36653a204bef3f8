// SPDX-License-Identifier: MIT
// The settings file's name and the text conversion of its values.
#include "account/Settings.h"

namespace app {

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

std::string SettingsFileName(const std::string& exePath) {
    size_t cut = exePath.find_last_of("/\\:");
    std::string name = cut == std::string::npos ? exePath : exePath.substr(cut + 1);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (name.size() >= 4 && name[name.size() - 4] == '.') return name.substr(0, name.size() - 3) + "ini";
    return name + ".ini";
}

}  // namespace app
