// SPDX-License-Identifier: MIT
// The server side of TLS for tests: a test CA and server certificates made
// with OpenSSL when a test first asks for them (nothing is committed, no key
// outlives the process), and the server end of one TLS connection on an
// accepted socket, driven by blocking calls with a time limit, from a helper
// thread while the test thread runs the loop under test.
#pragma once

#include <chrono>
#include <string>

struct ssl_st;
struct ssl_ctx_st;

namespace testsupport {

// The base64 of bytes (RFC 4648), as an AUTH exchange carries them.
std::string Base64(const std::string& bytes);

// The certificate a test server presents.
enum class TestCertificate {
    Localhost,  // the test CA's, for localhost, 127.0.0.1 and ::1
    OtherHost,  // the test CA's, for other.example only
    Expired,    // the test CA's, for localhost, expired yesterday
    UnknownCa,  // for localhost, from a CA that no one trusts
};

class TestPki {
public:
    // Made once per process; the files go when it ends.
    static const TestPki& Get();
    ~TestPki();
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;

    // The test CA's certificate (PEM), for the client's CA file.
    const std::string& CaFile() const { return caFile_; }
    // A server context presenting the certificate. Versions are OpenSSL's
    // TLS1_x_VERSION numbers, 0 for no bound. The caller frees it.
    ssl_ctx_st* NewServerContext(TestCertificate which, int minVersion = 0, int maxVersion = 0) const;

private:
    TestPki();
    struct Material;
    Material* material_;
    std::string dir_;
    std::string caFile_;
};

class TlsServerEnd {
public:
    using Limit = std::chrono::milliseconds;

    // fd stays the caller's; the context is reference-counted.
    TlsServerEnd(int fd, ssl_ctx_st* context);
    ~TlsServerEnd();
    TlsServerEnd(const TlsServerEnd&) = delete;
    TlsServerEnd& operator=(const TlsServerEnd&) = delete;

    bool Handshake(Limit limit = std::chrono::seconds(10));
    bool Send(const std::string& data, Limit limit = std::chrono::seconds(10));
    // Reads until count bytes came; fewer when the peer closed, failed or
    // the limit passed.
    std::string Read(size_t count, Limit limit = std::chrono::seconds(10));
    // Reads until the peer ends the connection; closeNotify tells whether
    // it sent its close_notify alert first.
    std::string ReadUntilClosed(bool& closeNotify, Limit limit = std::chrono::seconds(10));
    bool SendCloseNotify(Limit limit = std::chrono::seconds(10));
    // One read that does not wait: appends what the session has, and
    // returns the number of bytes, 0 when none are there yet, or -1 once
    // the peer has ended the connection or the session failed.
    long ReadAvailable(std::string& out);
    // Plain bytes wait inside the session, which poll() does not show.
    bool HasPending() const;
    // Sends a TLS 1.2 HelloRequest.
    bool RequestRenegotiation(Limit limit = std::chrono::seconds(10));
    // "TLSv1.3" once the handshake is done.
    std::string Version() const;
    // The server name the client indicated; empty when it sent none.
    std::string ServerName() const;
    // Why the last call failed, in OpenSSL's words.
    const std::string& Error() const { return error_; }

private:
    template <class Op>
    bool Drive(Op op, Limit limit);

    int fd_;
    ssl_st* ssl_;
    std::string error_;
};

}  // namespace testsupport
