// SPDX-License-Identifier: MIT
// Names of the client's states and requests for test transcripts and
// failure messages, so that a test reads "smtpWaitingResponse" and
// "smtpRqMail" where the values alone would say 6 and 9.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "smtp/SmtpProt.h"

namespace testsupport {

inline std::string StateName(smtp::TSmtpState state) {
    switch (state) {
    case smtp::smtpReady: return "smtpReady";
    case smtp::smtpDnsLookup: return "smtpDnsLookup";
    case smtp::smtpConnecting: return "smtpConnecting";
    case smtp::smtpConnected: return "smtpConnected";
    case smtp::smtpInternalReady: return "smtpInternalReady";
    case smtp::smtpWaitingBanner: return "smtpWaitingBanner";
    case smtp::smtpWaitingResponse: return "smtpWaitingResponse";
    case smtp::smtpAbort: return "smtpAbort";
    case smtp::smtpTlsHandshake: return "smtpTlsHandshake";
    }
    return "state " + std::to_string(static_cast<int>(state));
}

inline std::string RequestName(smtp::TSmtpRequest request) {
    switch (request) {
    case smtp::smtpRqConnect: return "smtpRqConnect";
    case smtp::smtpRqHelo: return "smtpRqHelo";
    case smtp::smtpRqMailFrom: return "smtpRqMailFrom";
    case smtp::smtpRqVrfy: return "smtpRqVrfy";
    case smtp::smtpRqRcptTo: return "smtpRqRcptTo";
    case smtp::smtpRqData: return "smtpRqData";
    case smtp::smtpRqQuit: return "smtpRqQuit";
    case smtp::smtpRqRset: return "smtpRqRset";
    case smtp::smtpRqOpen: return "smtpRqOpen";
    case smtp::smtpRqMail: return "smtpRqMail";
    case smtp::smtpRqEhlo: return "smtpRqEhlo";
    case smtp::smtpRqStartTls: return "smtpRqStartTls";
    case smtp::smtpRqAuth: return "smtpRqAuth";
    case smtp::smtpRqSend: return "smtpRqSend";
    }
    return "request " + std::to_string(static_cast<int>(request));
}

// One OnRequestDone, as tests record them.
struct RequestDoneRecord {
    smtp::TSmtpRequest rq;
    uint16_t error;
    bool operator==(const RequestDoneRecord&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const RequestDoneRecord& r) {
    return os << "{" << RequestName(r.rq) << " error=" << r.error << "}";
}

}  // namespace testsupport

// Found by gtest through the enums' namespace, so that a failed comparison
// of states or requests prints their names.
namespace smtp {
inline void PrintTo(TSmtpState state, std::ostream* os) { *os << testsupport::StateName(state); }
inline void PrintTo(TSmtpRequest request, std::ostream* os) { *os << testsupport::RequestName(request); }
}  // namespace smtp
