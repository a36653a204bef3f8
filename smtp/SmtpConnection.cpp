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

using engine::TEngineState;

void TCustomSmtpClient::Connect() {
    EnsureReady();
    if (Connected) throw SmtpException("SMTP component already connected");
    const bool starts = !InSequence;
    if (starts) Engine->BeginRequest(smtpRqConnect);
    const uint32_t serial = Engine->RequestSerial;
    Engine->Reader.Clear();
    Engine->Sent.Clear();
    Engine->TransactionMayBeOpen = false;
    RequestResult = 0;
    try {
        // One wait for the lookup, the connection and the greeting together.
        Engine->StartTimeout(FTimeouts.Connect);
        Engine->Wait = engine::TWait::Lookup;
        ChangeState(smtpDnsLookup);
        Socket->OnDataSent = nullptr;
        Socket->OnDnsLookupDone = [this](TObject* sender, uint16_t error) { Engine->HandleLookupDone(sender, error); };
        Socket->DnsLookup(FHost);
    } catch (...) {
        // Nothing was started: leave no request open that only Abort could
        // end. Inside Open the sequence does the same for the whole request.
        if (starts) Engine->WithdrawRequest(serial);
        throw;
    }
}

void TEngineState::EndWithTransportError(uint16_t error) {
    // A TLS failure is told in the transport's words, which name the host
    // and what was wrong with its certificate.
    const bool tls = error >= platform::socket_error::kTlsHandshakeFailed &&
                     error <= platform::socket_error::kTlsClientCertificateUnusable &&
                     !Client.Socket->TlsFailureText().empty();
    EndWithTransportError(error, tls ? Client.Socket->TlsFailureText() : platform::SocketErrorText(error));
}

void TEngineState::EndWithTransportError(uint16_t error, const std::string& detail) {
    Client.FLastResponse = "500 " + detail + " (Winsock error #" + std::to_string(error) + ")";
    Client.StatusCode = 500;
    Client.SetErrorMessage();
    Client.FinishRequest(error);
}

// The transport's handlers below are where the client's work starts from
// the loop. An exception that a handler of the owner raises inside them
// would be dropped by the transport and leave the request open for ever, so
// each of them ends the request instead.

void TEngineState::HandleLookupDone(TObject*, uint16_t error) {
    try {
        if (error != 0) {
            EndWithTransportError(error);
            return;
        }
        // A port the transport cannot resolve is told in words a user can
        // read, not in those of the exception the transport would raise.
        if (platform::ResolveServicePort(Client.FPort) < 0) {
            Client.RequestResult = platform::socket_error::kInvalidArgument;
            EndWithTransportError(platform::socket_error::kInvalidArgument, "Unknown port '" + Client.FPort + "'");
            return;
        }
        Client.Socket->SetAddrList(Client.Socket->DnsResults());
        Client.Socket->SetProto("tcp");
        Client.Socket->SetPort(Client.FPort);
        Client.Socket->OnSessionConnected = [this](TObject* sender, uint16_t error) { HandleConnected(sender, error); };
        Client.Socket->OnDataAvailable = [this](TObject* sender, uint16_t error) { HandleIncomingData(sender, error); };
        Client.Socket->OnConnectProgress = [this](TObject* sender, const std::string& text) {
            HandleConnectProgress(sender, text);
        };
        Client.FExtensions = {};
        Wait = TWait::Connection;
        Client.ChangeState(smtpConnecting);
        try {
            if (Client.FSecurity == smtpSecurityImplicitTls)
                Client.Socket->ConnectTls(TlsSettings());
            else
                Client.Socket->Connect();
        } catch (const Exception& e) {
            const int lastError = Client.Socket->LastError();
            Client.FLastResponse = std::to_string(lastError) + e.ClassName() + ": " + e.Message();
            // A refusal without a socket error (an unknown service name) must
            // not end the request as a success.
            const int error =
                static_cast<uint16_t>(lastError) != 0 ? lastError : platform::socket_error::kInvalidArgument;
            Client.StatusCode = error;
            Client.RequestResult = error;
            Client.SetErrorMessage();
            Client.FinishRequest(static_cast<uint16_t>(error));
        }
    } catch (...) {
        FailOnException();
    }
}

void TEngineState::HandleConnectProgress(TObject*, const std::string& text) {
    try {
        Client.Display(text);
    } catch (...) {
        const uint32_t serial = RequestSerial;
        FailOnException();
        // The attempts under way belong to the request that has just ended
        // (unless a handler has started another meanwhile).
        if (serial == RequestSerial) Client.Socket->Abort();
    }
}

void TEngineState::HandleConnected(TObject*, uint16_t error) {
    try {
        if (error != 0) {
            Client.Connected = false;
            // Each of the host's addresses failed: the text names the host
            // and how many there were.
            if (!Client.Socket->ConnectFailureText().empty())
                EndWithTransportError(error, Client.FHost + ": " + Client.Socket->ConnectFailureText());
            else
                EndWithTransportError(error);
            Client.Socket->Close();
            Client.ChangeState(smtpReady);
            return;
        }
        Client.Connected = true;
        Wait = TWait::Greeting;
        Client.ChangeState(smtpWaitingBanner);
    } catch (...) {
        FailOnException();
    }
}

void TEngineState::DropConnection(uint16_t error) {
    Reader.Clear();
    Client.Socket->OnDnsLookupDone = nullptr;
    try {
        EndWithTransportError(error);
    } catch (...) {
        // A handler raised once the end was reported: the connection goes all the same.
        Client.Socket->Abort();
        throw;
    }
    Client.Socket->Abort();
}

void TEngineState::HandleTimeout() {
    // A wait belongs to an open request; the request ends once.
    if (Client.RequestDoneSent) return;
    try {
        DropConnection(platform::socket_error::kTimedOut);
    } catch (...) {
        FailOnException();
    }
}

void TEngineState::HandleIncomingData(TObject*, uint16_t error) {
    if (!Reader.Full()) {
        const int received = Client.Socket->Receive(Reader.Space(), Reader.Room());
        if (received <= 0) return;
        Reader.Received(received);
    }

    // Each line leaves the buffer before any handler runs: a handler may
    // start a new connection, which empties the buffer under us.
    while (Reader.NextLine(Incoming)) {
        try {
            TakeLine(Incoming, error);
        } catch (...) {
            // The lines after it are still read, in the state the failure left.
            FailOnException();
        }
        // Lines held from a connection that has gone belong to nobody.
        if (!Client.Connected) return;
    }
    if (Reader.Full()) {
        try {
            // A full buffer without CR LF can never become a line: end the
            // request once rather than be called again for ever.
            DropConnection(platform::socket_error::kMessageTooLong);
        } catch (...) {
            FailOnException();
        }
    }
}

void TEngineState::TakeGreeting(uint16_t error) {
    Client.DisplayLastResponse();
    if (!Client.ParseReplyLine(Client.FLastResponse, Client.StatusCode)) return;
    StopTimeout();
    Wait = TWait::Nothing;
    if (Client.StatusCode != 220) {
        Client.SetErrorMessage();
        Client.RequestResult = Client.StatusCode;
        // The close ends the request with 10004 through HandleSessionClosed,
        // and the lines after this one are left unread.
        Client.Socket->Close();
        return;
    }
    Client.ChangeState(smtpConnected);
    Client.DoSessionConnected(error);
    Client.FinishRequest(0);
}

void TEngineState::HandleSessionClosed(TObject*, uint16_t error) {
    Client.Connected = false;
    Sent.Clear();
    TransactionMayBeOpen = false;
    try {
        Client.DoSessionClosed(error);
        Client.FinishRequest(10004);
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
