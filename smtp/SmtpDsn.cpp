// SPDX-License-Identifier: MIT
// Delivery status notification requests (RFC 3461): RET= and ENVID= on
// MAIL FROM (section 4.3, 4.4), NOTIFY= and ORCPT= on RCPT TO (section 4.1,
// 4.2), their values in xtext (section 4), and an ORCPT of an address that
// is not ASCII as the utf-8 address type of RFC 6533 section 3. Nothing of
// it goes out unless the owner asked for it and the server offered DSN.
#include "smtp/SmtpEngine.h"

namespace smtp {

using engine::TEngineState;

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// RFC 3461 section 4: "+" and "=", blanks, controls and bytes beyond ASCII as "+" and two upper-case hex digits.
std::string XText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c > ' ' && c < 127 && c != '+' && c != '=') {
            out += static_cast<char>(c);
        } else {
            out += '+';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// RFC 6533 section 3, utf-8-addr-unitext (the transaction runs under
// SMTPUTF8): UTF-8 as it stands; "+", "=", "\" and blanks as \x{HEX}.
std::string UniText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c > ' ' && c != '+' && c != '=' && c != '\\' && c != 127) {
            out += static_cast<char>(c);
        } else {
            out += "\\x{";
            out += kHex[c >> 4];
            out += kHex[c & 15];
            out += '}';
        }
    }
    return out;
}

std::string NotifyText(uint8_t notify) {
    if (notify & dsnNotifyNever) return "NEVER";
    std::string text;
    for (const auto& [bit, word] : {std::pair{dsnNotifySuccess, "SUCCESS"}, std::pair{dsnNotifyFailure, "FAILURE"},
                                    std::pair{dsnNotifyDelay, "DELAY"}})
        if (notify & bit) text += (text.empty() ? "" : ",") + std::string(word);
    return text;
}

uint8_t CheckNotify(unsigned notify) {
    if (notify > (dsnNotifyNever | dsnNotifySuccess | dsnNotifyFailure | dsnNotifyDelay))
        throw SmtpException("DSN NOTIFY: unknown value " + std::to_string(notify));
    if ((notify & dsnNotifyNever) && notify != dsnNotifyNever)
        throw SmtpException("DSN NOTIFY: NEVER goes with nothing else");
    return static_cast<uint8_t>(notify);
}

}  // namespace

void TCustomSmtpClient::SetDsnNotify(unsigned v) { FDsnNotify = CheckNotify(v); }

void TCustomSmtpClient::SetRcptDsnNotify(const std::string& entry, unsigned notify) {
    const uint8_t bits = CheckNotify(notify);
    std::erase_if(FRcptDsnNotify, [&entry](const auto& e) { return e.first == entry; });
    if (bits != dsnNotifyDefault) FRcptDsnNotify.emplace_back(entry, bits);
}

uint8_t TCustomSmtpClient::RcptDsnNotify(const std::string& entry) const {
    for (const auto& [name, notify] : FRcptDsnNotify)
        if (name == entry) return notify;
    return FDsnNotify;
}

bool TEngineState::DsnAsked() const {
    return Client.FDsnNotify != dsnNotifyDefault || Client.FDsnReturn != dsnReturnDefault ||
           !Client.FDsnEnvelopeId.empty() || !Client.FRcptDsnNotify.empty();
}

void TEngineState::CheckEnvelopeId(const std::string& id) {
    // RFC 3461 section 4.4: printable ASCII, at most 100 characters.
    if (id.size() > 100) throw SmtpException("DsnEnvelopeId is longer than 100 characters");
    for (unsigned char c : id)
        if (c < ' ' || c > '~') throw SmtpException("DsnEnvelopeId holds a character that is not printable ASCII");
}

std::string TEngineState::DsnMailParameters() {
    Client.FDsnRequested = false;
    if (!DsnAsked()) return {};
    if (!Client.FExtensions.Dsn) {
        // What sendmail and msmtp do: the mail matters more than its report.
        Client.Display("DSN not offered by " + Client.FHost + ": the mail goes without a request for delivery reports");
        return {};
    }
    Client.FDsnRequested = true;
    std::string parameters;
    if (Client.FDsnReturn == dsnReturnFull) parameters += " RET=FULL";
    if (Client.FDsnReturn == dsnReturnHeaders) parameters += " RET=HDRS";
    if (!Client.FDsnEnvelopeId.empty()) parameters += " ENVID=" + XText(Client.FDsnEnvelopeId);
    return parameters;
}

std::string TEngineState::DsnRcptParameters(int32_t index, const std::string& envelopeAddress) const {
    if (!Client.FDsnRequested) return {};
    std::string parameters;
    const uint8_t notify = Client.RcptDsnNotify((*Client.FRcptName)[index]);
    if (notify != dsnNotifyDefault) parameters += " NOTIFY=" + NotifyText(notify);
    std::string_view address = envelopeAddress;
    if (address.size() >= 2 && address.front() == '<' && address.back() == '>')
        address = address.substr(1, address.size() - 2);
    const bool ascii = std::all_of(address.begin(), address.end(), [](unsigned char c) { return c < 128; });
    parameters += ascii ? " ORCPT=rfc822;" + XText(address) : " ORCPT=utf-8;" + UniText(address);
    return parameters;
}

}  // namespace smtp
