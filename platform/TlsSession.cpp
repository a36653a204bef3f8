// SPDX-License-Identifier: MIT
// TlsSession: an OpenSSL client session whose records go through a BIO of
// ours (TlsBio) into two buffers, and the recv()/send() calls that move
// those buffers to and from the descriptor. Every OpenSSL failure is turned
// here into a socket error number and a sentence naming the host.
#include "platform/TlsSession.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/Resolver.h"
#include "platform/SocketErrors.h"

namespace platform {

namespace {

// Room for several full records, so that one recv() takes whatever the
// kernel has and OpenSSL always finds its next record whole or nearly so.
constexpr size_t kInCapacity = 64 * 1024;
// Plain bytes encrypted by one Write: four full records, one send().
constexpr size_t kPlainChunk = 64 * 1024;

// The reason of the earliest error OpenSSL queued, in its words, or the
// system's where OpenSSL only passes on an error number.
std::string OpenSslReason() {
    const unsigned long e = ERR_peek_error();
    if (e == 0) return "unknown error";
    if (ERR_SYSTEM_ERROR(e)) return std::strerror(ERR_GET_REASON(e));
    const char* reason = ERR_reason_error_string(e);
    return reason ? reason : "error " + std::to_string(ERR_GET_REASON(e));
}

std::string NameText(const X509_NAME* name) {
    BIO* out = BIO_new(BIO_s_mem());
    X509_NAME_print_ex(out, name, 0, XN_FLAG_RFC2253);
    char* data = nullptr;
    const long n = BIO_get_mem_data(out, &data);
    std::string text(data, static_cast<size_t>(n > 0 ? n : 0));
    BIO_free(out);
    return text;
}

std::string TimeText(const ASN1_TIME* time) {
    BIO* out = BIO_new(BIO_s_mem());
    ASN1_TIME_print(out, time);
    char* data = nullptr;
    const long n = BIO_get_mem_data(out, &data);
    std::string text(data, static_cast<size_t>(n > 0 ? n : 0));
    BIO_free(out);
    return text;
}

// The names and addresses a certificate is for, "localhost, 127.0.0.1";
// its subject when it lists none.
std::string CertifiedNames(X509* cert) {
    std::string names;
    auto* sans = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; sans && i < sk_GENERAL_NAME_num(sans); ++i) {
        const GENERAL_NAME* san = sk_GENERAL_NAME_value(sans, i);
        std::string one;
        if (san->type == GEN_DNS) {
            one.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(san->d.dNSName)),
                       static_cast<size_t>(ASN1_STRING_length(san->d.dNSName)));
        } else if (san->type == GEN_IPADD) {
            const int length = ASN1_STRING_length(san->d.iPAddress);
            char text[INET6_ADDRSTRLEN] = "";
            if (length == 4 || length == 16)
                inet_ntop(length == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(san->d.iPAddress), text,
                          sizeof text);
            one = text;
        }
        if (one.empty()) continue;
        if (!names.empty()) names += ", ";
        names += one;
    }
    GENERAL_NAMES_free(sans);
    return names.empty() ? NameText(X509_get_subject_name(cert)) : names;
}

// What a person needs besides OpenSSL's reason to see why a certificate
// failed its check.
std::string CertificateDetail(int error, X509* cert) {
    if (!cert) return "";
    switch (error) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return " (the certificate is for " + CertifiedNames(cert) + ")";
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return " (the certificate of " + NameText(X509_get_subject_name(cert)) + " is valid from " +
               TimeText(X509_get0_notBefore(cert)) + " until " + TimeText(X509_get0_notAfter(cert)) + ")";
    default:
        return " (certificate " + NameText(X509_get_subject_name(cert)) + ", issued by " +
               NameText(X509_get_issuer_name(cert)) + ")";
    }
}

bool IsVersionRefusal(unsigned long e) {
    if (ERR_GET_LIB(e) != ERR_LIB_SSL) return false;
    switch (ERR_GET_REASON(e)) {
    case SSL_R_UNSUPPORTED_PROTOCOL:
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
    case SSL_R_NO_PROTOCOLS_AVAILABLE:
    case SSL_R_VERSION_TOO_LOW:
    case SSL_R_UNSUPPORTED_SSL_VERSION: return true;
    default: return false;
    }
}

// OpenSSL asks for the passphrase of an encrypted key here; userdata is
// the settings' passphrase. No passphrase: the key cannot be opened.
int GivePassphrase(char* buffer, int size, int, void* userdata) {
    const auto* passphrase = static_cast<const std::string*>(userdata);
    if (!passphrase || passphrase->empty() || passphrase->size() > static_cast<size_t>(size)) return -1;
    std::memcpy(buffer, passphrase->data(), passphrase->size());
    return static_cast<int>(passphrase->size());
}

// Loads the client certificate and its key into the context; the problem
// in words, or empty.
std::string LoadClientCertificate(SSL_CTX* context, const TlsSettings& settings) {
    const std::string& keyFile = settings.keyFile.empty() ? settings.certFile : settings.keyFile;
    ERR_clear_error();
    if (SSL_CTX_use_certificate_chain_file(context, settings.certFile.c_str()) != 1)
        return "cannot load the client certificate '" + settings.certFile + "': " + OpenSslReason();
    SSL_CTX_set_default_passwd_cb(context, GivePassphrase);
    SSL_CTX_set_default_passwd_cb_userdata(context, const_cast<std::string*>(&settings.keyPassphrase));
    const int loaded = SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_set_default_passwd_cb_userdata(context, nullptr);
    if (loaded != 1) {
        std::string why = OpenSslReason();
        if (settings.keyPassphrase.empty()) why += " (an encrypted key needs its passphrase)";
        return "cannot load the client key '" + keyFile + "': " + why;
    }
    if (SSL_CTX_check_private_key(context) != 1)
        return "the client key '" + keyFile + "' does not belong to the certificate '" + settings.certFile + "'";
    return {};
}

}  // namespace

void WipeText(std::string& text) {
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

bool KeyNeedsPassphrase(const std::string& keyFile) {
    // "BEGIN ENCRYPTED PRIVATE KEY" (PKCS #8), or the older "Proc-Type: 4,ENCRYPTED".
    BIO* file = BIO_new_file(keyFile.c_str(), "r");
    if (!file) {
        ERR_clear_error();
        return false;
    }
    bool encrypted = false;
    std::array<char, 256> line{};
    while (!encrypted && BIO_gets(file, line.data(), static_cast<int>(line.size())) > 0)
        encrypted = std::strstr(line.data(), "ENCRYPTED") != nullptr;
    BIO_free(file);
    return encrypted;
}

std::string CaFileProblem(const std::string& path) {
    // A folder opens and reads as an empty file: it has no certificate to give.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    ERR_clear_error();
    X509_STORE* store = X509_STORE_new();
    X509_LOOKUP* lookup = store ? X509_STORE_add_lookup(store, X509_LOOKUP_file()) : nullptr;
    // The loading that SSL_CTX_load_verify_locations does, into a store of its own.
    const bool loaded = lookup && X509_load_cert_crl_file(lookup, path.c_str(), X509_FILETYPE_PEM) > 0;
    std::string problem = loaded ? std::string() : OpenSslReason();
    if (loaded) {
        const STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
        bool certificate = false;
        for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
            certificate = certificate || X509_OBJECT_get_type(sk_X509_OBJECT_value(objects, i)) == X509_LU_X509;
        if (!certificate) problem = "no certificate in it";
    }
    X509_STORE_free(store);
    ERR_clear_error();
    return problem;
}

// The BIO between OpenSSL and the session's buffers. Reading an empty
// buffer asks OpenSSL to retry, which it reports as "wants to read".
struct TlsBio {
    static TlsSession* Session(BIO* bio) { return static_cast<TlsSession*>(BIO_get_data(bio)); }

    static int Read(BIO* bio, char* out, int size) {
        TlsSession* s = Session(bio);
        BIO_clear_retry_flags(bio);
        const size_t n = std::min(s->inEnd_ - s->inBegin_, static_cast<size_t>(size));
        if (n == 0) {
            BIO_set_retry_read(bio);
            return -1;
        }
        std::memcpy(out, s->cipherIn_.get() + s->inBegin_, n);
        s->inBegin_ += n;
        if (s->inBegin_ == s->inEnd_) s->inBegin_ = s->inEnd_ = 0;
        return static_cast<int>(n);
    }

    static int Write(BIO* bio, const char* data, int size) {
        BIO_clear_retry_flags(bio);
        Session(bio)->cipherOut_.append(data, static_cast<size_t>(size));
        return size;
    }

    static long Control(BIO*, int command, long, void*) {
        // OpenSSL flushes after each handshake flight; the bytes are ours already.
        return command == BIO_CTRL_FLUSH ? 1 : 0;
    }

    static int Create(BIO* bio) {
        BIO_set_init(bio, 1);
        return 1;
    }

    static const BIO_METHOD* Method() {
        static BIO_METHOD* method = [] {
            BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "ov socket buffers");
            BIO_meth_set_read(m, Read);
            BIO_meth_set_write(m, Write);
            BIO_meth_set_ctrl(m, Control);
            BIO_meth_set_create(m, Create);
            return m;
        }();
        return method;
    }
};

TlsSession::TlsSession(int fd, const TlsSettings& settings)
    : fd_(fd), peerName_(settings.serverName), cipherIn_(new char[kInCapacity]) {
    ERR_clear_error();
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context) {
        SetupFailed(socket_error::kTlsHandshakeFailed, "TLS cannot be set up: " + OpenSslReason());
        return;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, VerifyCallback);
    SSL_CTX_set_default_verify_paths(context);
    if (!settings.caFile.empty() && SSL_CTX_load_verify_locations(context, settings.caFile.c_str(), nullptr) != 1) {
        SetupFailed(socket_error::kTlsCaFileUnusable,
                    "cannot load the CA file '" + settings.caFile + "': " + OpenSslReason());
        SSL_CTX_free(context);
        return;
    }
    if (!settings.certFile.empty()) {
        if (std::string problem = LoadClientCertificate(context, settings); !problem.empty()) {
            SetupFailed(socket_error::kTlsClientCertificateUnusable, std::move(problem));
            SSL_CTX_free(context);
            return;
        }
    }
    ssl_ = SSL_new(context);
    SSL_CTX_free(context);  // the session holds its own reference
    if (!ssl_) {
        SetupFailed(socket_error::kTlsHandshakeFailed, "TLS cannot be set up: " + OpenSslReason());
        return;
    }
    SSL_set_app_data(ssl_, this);
    SSL_set_hostflags(ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (!LiteralAddress(peerName_).empty()) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), peerName_.c_str());
    } else {
        SSL_set1_host(ssl_, peerName_.c_str());
        SSL_set_tlsext_host_name(ssl_, peerName_.c_str());
    }
    BIO* bio = BIO_new(TlsBio::Method());
    BIO_set_data(bio, this);
    SSL_set_bio(ssl_, bio, bio);
    SSL_set_connect_state(ssl_);
    ERR_clear_error();
}

TlsSession::~TlsSession() { SSL_free(ssl_); }

int TlsSession::VerifyCallback(int ok, x509_store_ctx_st* store) {
    if (ok) return ok;
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* self = ssl ? static_cast<TlsSession*>(SSL_get_app_data(ssl)) : nullptr;
    // The first failure is the one OpenSSL reports; later ones only follow from it.
    if (self && self->verifyDetail_.empty())
        self->verifyDetail_ =
            CertificateDetail(X509_STORE_CTX_get_error(store), X509_STORE_CTX_get_current_cert(store));
    return ok;
}

std::string TlsSession::Version() const {
    return ssl_ && SSL_is_init_finished(ssl_) ? SSL_get_version(ssl_) : "";
}

// ------------------------------------------------------------- handshake

StreamResult TlsSession::Handshake() {
    if (!ssl_) return {StreamResult::kFailed, 0, setupError_};
    for (;;) {
        ERR_clear_error();
        const int rc = SSL_do_handshake(ssl_);
        // A failure's alert goes out too, so that the server knows why.
        const StreamResult sent = SendHeld();
        if (rc == 1) {
            if (sent.status == StreamResult::kFailed)
                return Fail(sent.error, "connection to " + peerName_ + " broken after the TLS handshake: " +
                                            SocketErrorText(sent.error));
            return {StreamResult::kDone, 0, 0};
        }
        if (SSL_get_error(ssl_, rc) != SSL_ERROR_WANT_READ) return HandshakeFailure();
        if (sent.status == StreamResult::kFailed)
            return Fail(sent.error, "connection to " + peerName_ + " broken during the TLS handshake: " +
                                        SocketErrorText(sent.error));
        const StreamResult got = Fill();
        switch (got.status) {
        case StreamResult::kDone: continue;
        case StreamResult::kWouldBlock: return got;
        case StreamResult::kEnd:
            return Fail(socket_error::kTlsClosedInHandshake,
                        "connection closed by " + peerName_ + " during the TLS handshake");
        case StreamResult::kFailed:
            return Fail(got.error, "connection to " + peerName_ + " broken during the TLS handshake: " +
                                       SocketErrorText(got.error));
        }
    }
}

StreamResult TlsSession::HandshakeFailure() {
    const long verify = SSL_get_verify_result(ssl_);
    if (verify != X509_V_OK) {
        const bool otherHost = verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH;
        return Fail(otherHost ? socket_error::kTlsCertificateOtherHost : socket_error::kTlsCertificateUntrusted,
                    std::string("certificate verify failed: ") + X509_verify_cert_error_string(verify) + " for " +
                        peerName_ + verifyDetail_);
    }
    const unsigned long e = ERR_peek_error();
    std::string text = "TLS handshake with " + peerName_ + " failed: " + OpenSslReason();
    if (IsVersionRefusal(e)) return Fail(socket_error::kTlsNoCommonVersion, text + " (TLS 1.2 at least is required)");
    if (ERR_GET_LIB(e) == ERR_LIB_SSL && ERR_GET_REASON(e) == SSL_R_WRONG_VERSION_NUMBER)
        text += " (the server does not speak TLS on this port)";
    return Fail(socket_error::kTlsHandshakeFailed, text);
}

void TlsSession::SetupFailed(int error, std::string text) {
    Fail(error, std::move(text));
    SSL_free(ssl_);
    ssl_ = nullptr;
    setupError_ = error;
}

StreamResult TlsSession::Fail(int error, std::string text) {
    failure_ = std::move(text);
    ERR_clear_error();
    return {StreamResult::kFailed, 0, error};
}

// ---------------------------------------------------------------- reading

StreamResult TlsSession::Fill() {
    if (peerEnded_) return {StreamResult::kEnd, 0, 0};
    if (inEnd_ - inBegin_ == kInCapacity)  // never a partial record: not TLS
        return Fail(socket_error::kTlsSessionFailed, "TLS record from " + peerName_ + " too long");
    // OpenSSL asks for more only when it has taken every whole record, so
    // at most a partial one is moved to the front.
    if (inBegin_ > 0) {
        std::memmove(cipherIn_.get(), cipherIn_.get() + inBegin_, inEnd_ - inBegin_);
        inEnd_ -= inBegin_;
        inBegin_ = 0;
    }
    const StreamResult r = ReceiveBytes(fd_, cipherIn_.get() + inEnd_, kInCapacity - inEnd_);
    if (r.status == StreamResult::kDone) inEnd_ += r.bytes;
    if (r.status == StreamResult::kEnd) peerEnded_ = true;
    return r;
}

StreamResult TlsSession::Receive(Take take, void* buffer, size_t count) {
    if (!ssl_) return {StreamResult::kFailed, 0, socket_error::kTlsSessionFailed};
    for (;;) {
        ERR_clear_error();
        size_t n = 0;
        const int rc = take(ssl_, buffer, count, &n);
        const int error = rc == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl_, rc);
        // Reading can make OpenSSL answer (a key update, a refused
        // renegotiation); a broken connection shows on the next read.
        SendHeld();
        switch (error) {
        case SSL_ERROR_NONE: return {StreamResult::kDone, n, 0};
        case SSL_ERROR_ZERO_RETURN: return {StreamResult::kEnd, 0, 0};  // the peer's close_notify
        case SSL_ERROR_WANT_READ: break;
        default:
            return Fail(socket_error::kTlsSessionFailed,
                        "TLS session with " + peerName_ + " failed: " + OpenSslReason());
        }
        const StreamResult got = Fill();
        // The end of the stream without close_notify: what came before it
        // stands, as on a plain connection.
        if (got.status != StreamResult::kDone) return got;
    }
}

StreamResult TlsSession::Peek() {
    char byte;
    return Receive(SSL_peek_ex, &byte, 1);
}

StreamResult TlsSession::Read(void* buffer, size_t count) { return Receive(SSL_read_ex, buffer, count); }

bool TlsSession::HoldsUnread() const { return inEnd_ > inBegin_ || (ssl_ && SSL_pending(ssl_) > 0); }

// ---------------------------------------------------------------- sending

StreamResult TlsSession::SendHeld() {
    while (cipherOutPos_ < cipherOut_.size()) {
        const StreamResult r = SendBytes(fd_, cipherOut_.data() + cipherOutPos_, cipherOut_.size() - cipherOutPos_);
        if (r.status != StreamResult::kDone) return r;
        cipherOutPos_ += r.bytes;
    }
    cipherOut_.clear();  // keeps the capacity
    cipherOutPos_ = 0;
    return {};
}

StreamResult TlsSession::Write(const void* data, size_t count) {
    if (!ssl_) return {StreamResult::kFailed, 0, socket_error::kTlsSessionFailed};
    StreamResult r = SendHeld();
    if (r.status != StreamResult::kDone) return r;
    ERR_clear_error();
    size_t written = 0;
    // The buffer grows as needed, so OpenSSL takes the whole chunk at once.
    if (SSL_write_ex(ssl_, data, std::min(count, kPlainChunk), &written) != 1)
        return Fail(socket_error::kTlsSessionFailed,
                    "TLS session with " + peerName_ + " failed: " + OpenSslReason());
    r = SendHeld();
    if (r.status == StreamResult::kFailed) return r;
    return {StreamResult::kDone, written, 0};
}

void TlsSession::ShutdownWrite() {
    if (ssl_ && SSL_is_init_finished(ssl_)) {
        ERR_clear_error();
        SSL_shutdown(ssl_);
        SendHeld();
        ERR_clear_error();
    }
    ::shutdown(fd_, SHUT_WR);
}

}  // namespace platform
