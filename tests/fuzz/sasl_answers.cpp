// SPDX-License-Identifier: MIT
// Fuzz target for the SASL mechanisms' answers to a server's challenges
// (RFC 4954 section 4): any mechanism, any number of challenges of any
// bytes. Nothing crashes; no answer and no Problem() text carries the
// password or token except where the mechanism sends it by design (LOGIN's
// second answer); after a cancel a mechanism goes on cancelling; a 235 is
// accepted only by a mechanism that can have finished.
// Input: a byte choosing the mechanism, then the challenges apart by 0xFF.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "smtp/SaslMechanism.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

constexpr std::string_view kNames[] = {"PLAIN",       "LOGIN",   "CRAM-MD5", "SCRAM-SHA-1", "SCRAM-SHA-256",
                                       "OAUTHBEARER", "XOAUTH2", "EXTERNAL"};
// A secret that is also a valid bearer token, so that every mechanism takes it.
constexpr std::string_view kSecret = "Fz-Secret.7Qx~d9";

bool Holds(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string_view name = kNames[data[0] % std::size(kNames)];
    auto mechanism = smtp::MakeSaslMechanism(
        name, {.UserName = "fuzz", .Password = kSecret, .Host = "mail.example.org", .Port = "587"});
    Check(mechanism != nullptr);
    Check(mechanism->CheckCredentials().empty());
    mechanism->InitialResponse();
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    bool cancelled = false;
    for (int round = 1; !rest.empty() || round == 1; ++round) {
        const size_t end = rest.find('\xff');
        const std::string_view challenge = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const smtp::TSaslResponse response = mechanism->Answer(challenge);
        const bool cancel = response.Kind == smtp::TSaslResponse::TKind::Cancel;
        if (cancel) Check(response.Bytes.Empty());
        // A mechanism that gave up does not take the exchange up again.
        if (cancelled) Check(cancel);
        cancelled = cancelled || cancel;
        const bool byDesign = name == "LOGIN" && round == 2;
        if (!byDesign) Check(!Holds(response.Bytes.View(), kSecret));
        Check(!Holds(mechanism->Problem(), kSecret));
        if (end == std::string_view::npos) break;
    }
    // SCRAM's 235 counts only after the server's proof, which no fuzzed
    // challenge can give without the client's own nonce.
    const bool accepted = mechanism->AcceptsSuccess();
    if (name.substr(0, 5) == "SCRAM") Check(!accepted);
    Check(!Holds(mechanism->Problem(), kSecret));
    return 0;
}
