// SPDX-License-Identifier: MIT
// The connection request and the reply reader: name lookup, TCP connection
// (to the first of the host's addresses that answers, RFC 5321 section 5.1)
// and the server's greeting (RFC 5321 section 3.1), taking in the bytes the
// server sends and handing each reply line (ReplyReader.cpp cuts them) to
// where it belongs, the end of a connection, a server gone silent, and
// Abort.
#include <exception>
#include <string>

#include "platform/Resolver.h"
#include "platform/SocketErrors.h"
#include "smtp/SmtpEngine.h"

namespace smtp {

void TCustomSmtpClient::Connect() {
    EnsureReady();
    if (Connected) throw SmtpException("SMTP component already connected");
    const bool starts = !InSequence;
    if (starts) BeginRequest(smtpRqConnect);
    const uint32_t serial = Engine->RequestSerial;
    Engine->Reader.Clear();
    Engine->Sent.Clear();
    Engine->TransactionMayBeOpen = false;
    RequestResult = 0;
    try {
        // One wait for the lookup, the connection and the greeting together.
        StartTimeout(FTimeouts.Connect);
        Engine->Wait = engine::TWait::Lookup;
        ChangeState(smtpDnsLookup);
        Socket->OnDataSent = nullptr;
        Socket->OnDnsLookupDone = [this](TObject* sender, uint16_t error) { HandleLookupDone(sender, error); };
        Socket->DnsLookup(FHost);
    } catch (...) {
        // Nothing was started: leave no request open that only Abort could
        // end. Inside Open the sequence does the same for the whole request.
        if (starts) WithdrawRequest(serial);
        throw;
    }
}

void TCustomSmtpClient::EndWithTransportError(uint16_t Error) {
    // A TLS failure is told in the transport's words, which name the host
    // and what was wrong with its certificate.
    const bool tls = Error >= platform::socket_error::kTlsHandshakeFailed &&
                     Error <= platform::socket_error::kTlsCaFileUnusable && !Socket->TlsFailureText().empty();
    EndWithTransportError(Error, tls ? Socket->TlsFailureText() : platform::SocketErrorText(Error));
}

void TCustomSmtpClient::EndWithTransportError(uint16_t Error, const std::string& Detail) {
    FLastResponse = "500 " + Detail + " (Winsock error #" + std::to_string(Error) + ")";
    StatusCode = 500;
    SetErrorMessage();
    FinishRequest(Error);
}

// The transport's handlers below are where the client's work starts from
// the loop. An exception that a handler of the owner raises inside them
// would be dropped by the transport and leave the request open for ever, so
// each of them ends the request instead.

void TCustomSmtpClient::HandleLookupDone(TObject*, uint16_t Error) {
    try {
        if (Error != 0) {
            EndWithTransportError(Error);
            return;
        }
        // A port the transport cannot resolve is told in words a user can
        // read, not in those of the exception the transport would raise.
        if (platform::ResolveServicePort(FPort) < 0) {
            RequestResult = platform::socket_error::kInvalidArgument;
            EndWithTransportError(platform::socket_error::kInvalidArgument, "Unknown port '" + FPort + "'");
            return;
        }
        Socket->SetAddrList(Socket->DnsResults());
        Socket->SetProto("tcp");
        Socket->SetPort(FPort);
        Socket->OnSessionConnected = [this](TObject* sender, uint16_t error) { HandleConnected(sender, error); };
        Socket->OnDataAvailable = [this](TObject* sender, uint16_t error) { HandleIncomingData(sender, error); };
        Socket->OnConnectProgress = [this](TObject* sender, const std::string& text) {
            HandleConnectProgress(sender, text);
        };
        FExtensions = {};
        Engine->Wait = engine::TWait::Connection;
        ChangeState(smtpConnecting);
        try {
            if (FSecurity == smtpSecurityImplicitTls)
                Socket->ConnectTls({FHost, FCaFile});
            else
                Socket->Connect();
        } catch (const Exception& e) {
            const int lastError = Socket->LastError();
            FLastResponse = std::to_string(lastError) + e.ClassName() + ": " + e.Message();
            // A refusal without a socket error (an unknown service name) must
            // not end the request as a success.
            const int error =
                static_cast<uint16_t>(lastError) != 0 ? lastError : platform::socket_error::kInvalidArgument;
            StatusCode = error;
            RequestResult = error;
            SetErrorMessage();
            FinishRequest(static_cast<uint16_t>(error));
        }
    } catch (...) {
        FailOnException();
    }
}

void TCustomSmtpClient::HandleConnectProgress(TObject*, const std::string& Text) {
    try {
        Display(Text);
    } catch (...) {
        const uint32_t serial = Engine->RequestSerial;
        FailOnException();
        // The attempts under way belong to the request that has just ended
        // (unless a handler has started another meanwhile).
        if (serial == Engine->RequestSerial) Socket->Abort();
    }
}

void TCustomSmtpClient::HandleConnected(TObject*, uint16_t Error) {
    try {
        if (Error != 0) {
            Connected = false;
            // Each of the host's addresses failed: the text names the host
            // and how many there were.
            if (!Socket->ConnectFailureText().empty())
                EndWithTransportError(Error, FHost + ": " + Socket->ConnectFailureText());
            else
                EndWithTransportError(Error);
            Socket->Close();
            ChangeState(smtpReady);
            return;
        }
        Connected = true;
        Engine->Wait = engine::TWait::Greeting;
        ChangeState(smtpWaitingBanner);
    } catch (...) {
        FailOnException();
    }
}

void TCustomSmtpClient::DropConnection(uint16_t Error) {
    Engine->Reader.Clear();
    Socket->OnDnsLookupDone = nullptr;
    try {
        EndWithTransportError(Error);
    } catch (...) {
        // A handler raised once the end was reported: the connection goes all the same.
        Socket->Abort();
        throw;
    }
    Socket->Abort();
}

void TCustomSmtpClient::HandleTimeout() {
    // A wait belongs to an open request; the request ends once.
    if (RequestDoneSent) return;
    try {
        DropConnection(platform::socket_error::kTimedOut);
    } catch (...) {
        FailOnException();
    }
}

void TCustomSmtpClient::HandleIncomingData(TObject*, uint16_t Error) {
    if (!Engine->Reader.Full()) {
        const int received = Socket->Receive(Engine->Reader.Space(), Engine->Reader.Room());
        if (received <= 0) return;
        Engine->Reader.Received(received);
    }

    // Each line leaves the buffer before any handler runs: a handler may
    // start a new connection, which empties the buffer under us.
    while (Engine->Reader.NextLine(Engine->Incoming)) {
        try {
            TakeLine(Engine->Incoming, Error);
        } catch (...) {
            // The lines after it are still read, in the state the failure left.
            FailOnException();
        }
        // Lines held from a connection that has gone belong to nobody.
        if (!Connected) return;
    }
    if (Engine->Reader.Full()) {
        try {
            // A full buffer without CR LF can never become a line: end the
            // request once rather than be called again for ever.
            DropConnection(platform::socket_error::kMessageTooLong);
        } catch (...) {
            FailOnException();
        }
    }
}

void TCustomSmtpClient::TakeGreeting(uint16_t Error) {
    DisplayLastResponse();
    if (!ParseReplyLine(FLastResponse, StatusCode)) return;
    StopTimeout();
    Engine->Wait = engine::TWait::Nothing;
    if (StatusCode != 220) {
        SetErrorMessage();
        RequestResult = StatusCode;
        // The close ends the request with 10004 through HandleSessionClosed,
        // and the lines after this one are left unread.
        Socket->Close();
        return;
    }
    ChangeState(smtpConnected);
    DoSessionConnected(Error);
    FinishRequest(0);
}

void TCustomSmtpClient::HandleSessionClosed(TObject*, uint16_t Error) {
    Connected = false;
    Engine->Sent.Clear();
    Engine->TransactionMayBeOpen = false;
    try {
        DoSessionClosed(Error);
        FinishRequest(10004);
    } catch (...) {
        FailOnException();
    }
}

void TCustomSmtpClient::Abort() {
    // Abort always gets the client back to smtpReady with nothing open, even
    // when a state handler raises; the caller gets the first such exception.
    std::exception_ptr failure;
    try {
        ChangeState(smtpAbort);
    } catch (...) {
        failure = std::current_exception();
    }
    Socket->CancelDnsLookup();
    Socket->Abort();
    try {
        ChangeState(smtpReady);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace smtp
