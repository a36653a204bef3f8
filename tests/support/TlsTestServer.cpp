// SPDX-License-Identifier: MIT
// Test certificates made with OpenSSL's X509 calls (EC P-256 keys: fast to
// make), and a blocking TLS server end over a non-blocking descriptor: each
// call drives OpenSSL and waits with poll() for what it asks for.
#include "tests/support/TlsTestServer.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <fcntl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testsupport {

// Makes the keys and certificates that TLS tests need, and runs the server side of one TLS session
// on a socket. TestPki::Get builds one Material per process and writes its first CA to a file for
// the client; NewServerContext puts a chosen server certificate into an SSL_CTX, from which a
// TlsServerEnd makes its session. The handshake, sending, shutdown and waiting reads go through
// Drive, which repeats an OpenSSL call until it succeeds, fails or runs out of time, and leaves
// the reason in error_. ReadAvailable tries just once. Failed checks during set-up throw instead.
std::string Base64(const std::string& bytes) {
    // EVP_EncodeBlock writes four characters for every three bytes begun, then a NUL. 4 bytes need
    // 4 * 2 + 1 = 9 places; n is 8, so the resize drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr long kDay = 24 * 60 * 60;

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificates: ") + what + " failed");
}

EVP_PKEY* NewKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    Check(key != nullptr, "EC key generation");
    return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Check(ext != nullptr, value);
    X509_add_ext(cert, ext, -1);
    // X509_add_ext stored a copy, so this one is still ours to free.
    X509_EXTENSION_free(ext);
}

// A CA's certificate when issuer is null (self-signed), else a server's.
X509* NewCertificate(EVP_PKEY* key, const char* commonName, const char* names, X509* issuer, EVP_PKEY* issuerKey,
                     long notBefore, long notAfter) {
    static long serial = 1;
    X509* cert = X509_new();
    X509_set_version(cert, X509_VERSION_3);
    // The counter runs on across issuers, so no two certificates from one CA share a serial
    // number.
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    // Both bounds are seconds relative to now: -30 * kDay to -kDay is a validity that ended a day
    // ago.
    X509_gmtime_adj(X509_getm_notBefore(cert), notBefore);
    X509_gmtime_adj(X509_getm_notAfter(cert), notAfter);
    X509_set_pubkey(cert, key);
    X509_NAME* subject = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                               -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : subject);
    X509* signer = issuer ? issuer : cert;
    // "hash" digests the public key, so X509_set_pubkey must come first. A CA needs this
    // identifier too: "keyid:always" below copies it from the issuer and fails if there is none.
    AddExtension(cert, signer, NID_subject_key_identifier, "hash");
    if (issuer) {
        AddExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
        AddExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert, signer, NID_key_usage, "critical,digitalSignature");
        AddExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        AddExtension(cert, signer, NID_subject_alt_name, names);
    } else {
        AddExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // The signature covers the names, dates and extensions, so signing comes last; a later change
    // would invalidate it. X509_sign returns the signature's length, hence the test for above 0.
    Check(X509_sign(cert, issuer ? issuerKey : key, EVP_sha256()) > 0, "signing");
    return cert;
}

}  // namespace

// Owns its keys and certificates. The initializers run in the order of declaration, so a key must
// stand before the certificates that use it, and a CA before those it signs.
struct TestPki::Material {
    EVP_PKEY* caKey = NewKey();
    X509* ca = NewCertificate(caKey, "Ostrel Vorbel Test CA", nullptr, nullptr, nullptr, -kDay, 30 * kDay);
    EVP_PKEY* strangerKey = NewKey();
    X509* stranger = NewCertificate(strangerKey, "Untrusted Test CA", nullptr, nullptr, nullptr, -kDay, 30 * kDay);
    EVP_PKEY* serverKey = NewKey();
    X509* localhost = NewCertificate(serverKey, "localhost", "DNS:localhost,IP:127.0.0.1,IP:::1", ca, caKey, -kDay,
                                     30 * kDay);
    X509* otherHost = NewCertificate(serverKey, "other.example", "DNS:other.example", ca, caKey, -kDay, 30 * kDay);
    X509* expired = NewCertificate(serverKey, "localhost", "DNS:localhost,IP:127.0.0.1", ca, caKey, -30 * kDay, -kDay);
    // Has matching names and valid dates, so what sets it apart is its signer, which is not in the
    // CA file.
    X509* unknownCa = NewCertificate(serverKey, "localhost", "DNS:localhost,IP:127.0.0.1", stranger, strangerKey,
                                     -kDay, 30 * kDay);

    ~Material() {
        for (X509* cert : {ca, stranger, localhost, otherHost, expired, unknownCa}) X509_free(cert);
        for (EVP_PKEY* key : {caKey, strangerKey, serverKey}) EVP_PKEY_free(key);
    }
};

const TestPki& TestPki::Get() {
    // Built on the first call, even if several threads arrive together. If the constructor throws,
    // the next call tries again.
    static TestPki pki;
    return pki;
}

TestPki::TestPki() : material_(new Material) {
    char dir[] = "/tmp/ov-test-pki-XXXXXX";
    Check(::mkdtemp(dir) != nullptr, "mkdtemp");
    dir_ = dir;
    caFile_ = dir_ + "/ca.pem";
    FILE* f = std::fopen(caFile_.c_str(), "w");
    Check(f != nullptr, "writing the CA file");
    PEM_write_X509(f, material_->ca);
    std::fclose(f);
}

TestPki::~TestPki() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    delete material_;
}

SSL_CTX* TestPki::NewServerContext(TestCertificate which, int minVersion, int maxVersion) const {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    Check(ctx != nullptr, "SSL_CTX_new");
    X509* cert = material_->localhost;
    switch (which) {
    case TestCertificate::Localhost: break;
    case TestCertificate::OtherHost: cert = material_->otherHost; break;
    case TestCertificate::Expired: cert = material_->expired; break;
    case TestCertificate::UnknownCa: cert = material_->unknownCa; break;
    }
    // The context takes its own references to the certificate and key, so freeing it leaves
    // material_ intact. The one serverKey fits whichever certificate was chosen.
    Check(SSL_CTX_use_certificate(ctx, cert) == 1, "SSL_CTX_use_certificate");
    Check(SSL_CTX_use_PrivateKey(ctx, material_->serverKey) == 1, "SSL_CTX_use_PrivateKey");
    // At its default security level OpenSSL 3 refuses TLS 1.0 and 1.1, even when the minimum
    // version admits them.
    if (minVersion != 0 && minVersion < TLS1_2_VERSION) SSL_CTX_set_security_level(ctx, 0);  // old versions at all
    if (minVersion != 0) SSL_CTX_set_min_proto_version(ctx, minVersion);
    if (maxVersion != 0) SSL_CTX_set_max_proto_version(ctx, maxVersion);
    return ctx;
}

// --------------------------------------------------------- the server end

TlsServerEnd::TlsServerEnd(int fd, SSL_CTX* context) : fd_(fd), ssl_(SSL_new(context)) {
    Check(ssl_ != nullptr, "SSL_new");
    // OpenSSL writes to the descriptor with write(): a client that has gone
    // must fail the write, not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    SSL_set_fd(ssl_, fd);
    SSL_set_accept_state(ssl_);
    // Blocking calls with a time limit: the descriptor waits in poll().
    Check(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0, "fcntl");
}

// SSL_set_fd does not hand over the descriptor, so it stays open here. Nor does this send a
// close_notify; SendCloseNotify has to come first for that.
TlsServerEnd::~TlsServerEnd() { SSL_free(ssl_); }

template <class Op>
bool TlsServerEnd::Drive(Op op, Limit limit) {
    // One deadline covers the retries of this operation, however often poll() wakes.
    const auto deadline = Clock::now() + limit;
    for (;;) {
        // SSL_get_error also looks at the thread's error queue; an old entry there could make a
        // mere WANT_READ look like a failure.
        ERR_clear_error();
        const int rc = op();
        if (rc > 0) return true;
        const int e = SSL_get_error(ssl_, rc);
        short events = 0;
        if (e == SSL_ERROR_WANT_READ) events = POLLIN;
        if (e == SSL_ERROR_WANT_WRITE) events = POLLOUT;
        if (events == 0) {
            const char* reason = ERR_reason_error_string(ERR_peek_error());
            // ReadUntilClosed compares error_ with this exact text.
            if (e == SSL_ERROR_ZERO_RETURN)
                error_ = "close_notify";
            else if (reason)
                error_ = reason;
            else if (e == SSL_ERROR_SYSCALL)
                error_ = "connection closed";
            else
                error_ = "SSL error " + std::to_string(e);
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd_, events, 0};
        // Less than a millisecond left rounds down to 0 and counts as timed out. If poll() fails,
        // say on a signal, the operation is simply tried again under the same deadline.
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) == 0) {
            error_ = "timed out";
            return false;
        }
    }
}

bool TlsServerEnd::Handshake(Limit limit) {
    return Drive([&] { return SSL_do_handshake(ssl_); }, limit);
}

bool TlsServerEnd::Send(const std::string& data, Limit limit) {
    size_t done = 0;
    while (done < data.size()) {
        size_t n = 0;
        // done moves only after success, so a retry passes the same buffer and length, as OpenSSL
        // demands. The limit starts anew with each round.
        if (!Drive([&] { return SSL_write_ex(ssl_, data.data() + done, data.size() - done, &n); }, limit))
            return false;
        done += n;
    }
    return true;
}

std::string TlsServerEnd::Read(size_t count, Limit limit) {
    std::string out;
    char buf[16384];
    while (out.size() < count) {
        size_t n = 0;
        // Asks for no more than is still lacking, so later bytes stay in the session for the next
        // read. For a count of 20000, a full first read of 16384 leaves 3616 to ask for.
        if (!Drive([&] { return SSL_read_ex(ssl_, buf, std::min(sizeof buf, count - out.size()), &n); }, limit))
            break;
        out.append(buf, n);
    }
    return out;
}

std::string TlsServerEnd::ReadUntilClosed(bool& closeNotify, Limit limit) {
    std::string out;
    char buf[16384];
    size_t n = 0;
    while (Drive([&] { return SSL_read_ex(ssl_, buf, sizeof buf, &n); }, limit)) out.append(buf, n);
    // The loop ends only when Drive fails, which sets error_, so this judges that very failure; a
    // timeout or a dropped connection gives false.
    closeNotify = error_ == "close_notify";
    return out;
}

long TlsServerEnd::ReadAvailable(std::string& out) {
    char buf[16384];
    size_t n = 0;
    ERR_clear_error();
    if (SSL_read_ex(ssl_, buf, sizeof buf, &n) == 1) {
        out.append(buf, n);
        return static_cast<long>(n);
    }
    const int e = SSL_get_error(ssl_, 0);
    // Nothing has failed yet, so error_ keeps its earlier text.
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return 0;
    const char* reason = ERR_reason_error_string(ERR_peek_error());
    error_ = e == SSL_ERROR_ZERO_RETURN ? "close_notify" : reason ? reason : "connection closed";
    return -1;
}

// SSL_pending counts decrypted bytes, while SSL_has_pending also sees records not yet processed.
// True therefore does not promise that ReadAvailable returns any bytes.
bool TlsServerEnd::HasPending() const { return SSL_pending(ssl_) > 0 || SSL_has_pending(ssl_); }

bool TlsServerEnd::SendCloseNotify(Limit limit) {
    // 0 from SSL_shutdown: ours is sent, the peer's not yet seen.
    return Drive([&] { return SSL_shutdown(ssl_) >= 0 ? 1 : -1; }, limit);
}

bool TlsServerEnd::RequestRenegotiation(Limit limit) {
    // This only schedules the request, and TLS 1.3 refuses it. SSL_do_handshake then sends it and
    // does not wait for the client's answer; that is handled in later reads.
    if (SSL_renegotiate(ssl_) != 1) {
        error_ = "SSL_renegotiate refused";
        return false;
    }
    return Drive([&] { return SSL_do_handshake(ssl_); }, limit);
}

// Until the handshake is finished the version is not settled, so the result is empty.
std::string TlsServerEnd::Version() const { return SSL_is_init_finished(ssl_) ? SSL_get_version(ssl_) : ""; }

std::string TlsServerEnd::ServerName() const {
    const char* name = SSL_get_servername(ssl_, TLSEXT_NAMETYPE_host_name);
    return name ? name : "";
}

}  // namespace testsupport
