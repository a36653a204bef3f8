// SPDX-License-Identifier: MIT
// One pass over the field's value that keeps quoted strings whole, skips
// nested comments and splits at the commas, colons and semicolons that
// stand outside them and outside angle brackets.
#include "send/Addresses.h"

namespace mailsend {

namespace {

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// "<@a.org,@b.org:ann@x.org>" names its mailbox after the source route.
std::string WithoutRoute(const std::string& address) {
    if (address.empty() || address[0] != '@') return address;
    const size_t colon = address.find(':');
    return colon == std::string::npos ? address : address.substr(colon + 1);
}

}  // namespace

std::vector<std::string> AddressesOf(const std::string& value) {
    std::vector<std::string> addresses;
    std::string bare;     // the mailbox so far, without comments
    std::string angled;   // what stood between the last < and >
    bool hasAngled = false;
    auto finish = [&] {
        const std::string address = hasAngled ? Trim(WithoutRoute(Trim(angled))) : Trim(bare);
        if (!address.empty()) addresses.push_back(address);
        bare.clear();
        angled.clear();
        hasAngled = false;
    };
    bool inAngle = false;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        std::string& into = inAngle ? angled : bare;
        if (c == '"') {
            // A quoted string, its quoted pairs included, as it stands.
            size_t end = i + 1;
            while (end < value.size() && value[end] != '"') end += value[end] == '\\' ? 2 : 1;
            into.append(value, i, std::min(end + 1, value.size()) - i);
            i = end;
        } else if (c == '(') {
            int depth = 1;
            while (depth > 0 && ++i < value.size()) {
                if (value[i] == '\\') ++i;
                else if (value[i] == '(') ++depth;
                else if (value[i] == ')') --depth;
            }
            into += ' ';
        } else if (inAngle) {
            if (c == '>') inAngle = false;
            else angled += c;
        } else if (c == '<') {
            inAngle = true;
            hasAngled = true;
            angled.clear();
        } else if (c == ',' || c == ';') {
            finish();
        } else if (c == ':') {
            // A group's display name ends here; its members follow.
            bare.clear();
        } else if (c != '\r' && c != '\n') {
            bare += c;
        }
    }
    finish();
    return addresses;
}

bool IsUsableAddress(const std::string& address) {
    if (address.empty()) return false;
    bool quoted = false;
    for (size_t i = 0; i < address.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(address[i]);
        if (c < 32 || c == 127 || c == '<' || c == '>') return false;
        if (c == '"') quoted = !quoted;
        else if (c == '\\' && quoted) ++i;
        else if (c == ' ' && !quoted) return false;
    }
    return !quoted;
}

}  // namespace mailsend
