// SPDX-License-Identifier: MIT
// TlsSession: the client side of TLS 1.2 and 1.3 (RFC 5246, RFC 8446) over
// the socket's non-blocking descriptor, as a SocketStream: ciphertext on the
// wire, plain bytes to and from the socket's buffers. OpenSSL does no I/O of
// its own here: its records pass through two buffers of this class, and
// this class makes every recv() and send(), so the loop that drives the
// plain connection drives the handshake, the reads and the writes as well.
// The server's certificate is verified against the system's trust store
// (and a CA file the owner names), and its host name or IP address checked;
// a client certificate is shown when the server asks for one.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/SocketStream.h"

struct ssl_st;
struct x509_store_ctx_st;

namespace platform {

struct TlsSettings {
    // The host the owner asked for, not the address it resolved to: the
    // certificate must be for it, and a name goes out as the server name
    // indication. A literal IPv4 or IPv6 address is matched against the
    // certificate's IP addresses instead.
    std::string serverName;
    // PEM certificates to trust besides the system's store (a private CA).
    std::string caFile;
    // A client certificate (PEM, with the issuer's chain after it when the
    // server needs that) for a server that asks for one, and its private key
    // (PEM; in the certificate's file when keyFile is empty). Empty: none.
    std::string certFile = {};
    std::string keyFile = {};
    // Opens an encrypted key; wiped once the session has the key.
    std::string keyPassphrase = {};
};

// Overwrites every byte a string's buffer holds, then empties it: for a
// secret such as keyPassphrase.
void WipeText(std::string& text);

// Whether a PEM key file holds its key under a passphrase, which then has
// to come with the settings; false for a file that cannot be read.
bool KeyNeedsPassphrase(const std::string& keyFile);

// Why a file of certificates to trust cannot be used, as the session would
// load it (PEM certificates, at least one); empty when it can. A file that
// cannot be read gets the system's reason.
std::string CaFileProblem(const std::string& path);

class TlsSession final : public SocketStream {
public:
    // A context that cannot be set up (a CA file that does not load) shows
    // as the first Handshake()'s failure.
    TlsSession(int fd, const TlsSettings& settings);
    ~TlsSession() override;
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // Runs the handshake as far as the bytes at hand allow: kDone once it is
    // complete, kWouldBlock while it waits for the peer (HeldBytes() then
    // says whether it also waits for the kernel to take bytes), kFailed with
    // a TLS error number, or a socket one when the connection broke.
    StreamResult Handshake();
    // What a person can act on, for the failure just reported.
    const std::string& FailureText() const { return failure_; }
    // "TLSv1.3"; empty before the handshake is done.
    std::string Version() const;

    StreamResult Peek() override;
    StreamResult Read(void* buffer, size_t count) override;
    // Encrypts at most one large chunk per call, and only once the kernel
    // has taken the records of the one before.
    StreamResult Write(const void* data, size_t count) override;
    // The close_notify alert, then the end of the stream.
    void ShutdownWrite() override;
    size_t HeldBytes() const override { return cipherOut_.size() - cipherOutPos_; }
    StreamResult SendHeld() override;
    bool HoldsUnread() const override;

private:
    friend struct TlsBio;
    using Take = int (*)(ssl_st*, void*, size_t, size_t*);

    // SSL_read_ex or SSL_peek_ex, pulling records from the kernel as needed.
    StreamResult Receive(Take take, void* buffer, size_t count);
    // More ciphertext from the kernel: kDone when some came.
    StreamResult Fill();
    StreamResult Fail(int error, std::string text);
    void SetupFailed(int error, std::string text);
    StreamResult HandshakeFailure();
    static int VerifyCallback(int ok, x509_store_ctx_st* store);

    int fd_;
    std::string peerName_;
    ssl_st* ssl_ = nullptr;
    bool peerEnded_ = false;  // the kernel reported the end of the stream

    // Records from the kernel that OpenSSL has not taken: [inBegin_, inEnd_).
    std::unique_ptr<char[]> cipherIn_;
    size_t inBegin_ = 0;
    size_t inEnd_ = 0;
    // Records from OpenSSL that the kernel has not taken: [cipherOutPos_, end).
    std::string cipherOut_;
    size_t cipherOutPos_ = 0;

    int setupError_ = 0;  // the session could not be set up: Handshake() reports it
    std::string failure_;
    std::string verifyDetail_;  // what the first failed certificate check saw
};

}  // namespace platform
