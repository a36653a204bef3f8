// SPDX-License-Identifier: MIT
// The server's side of SCRAM (RFC 5802 section 3, RFC 7677), computed with
// OpenSSL alone, independent of the client's library: the proof a server
// expects of the client and the signature it proves itself with, the RFCs'
// test vectors, and one exchange as a server runs it.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <string_view>
#include <vector>

namespace testsupport::scram {

inline std::string Base64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

inline std::string Unbase64(std::string_view text) {
    std::string out(text.size() / 4 * 3 + 1, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    size_t length = static_cast<size_t>(n);
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --length;
    out.resize(length);
    return out;
}

// RFC 5802 section 3, computed here with OpenSSL alone: what a server
// expects of the client, and the signature it proves itself with.
struct ScramProof {
    std::string proof;            // base64
    std::string serverSignature;  // base64
};

inline ScramProof ComputeScram(const EVP_MD* md, std::string_view preppedPassword, std::string_view saltBase64, int iterations,
                        std::string_view authMessage) {
    const std::string salt = Unbase64(saltBase64);
    const size_t size = static_cast<size_t>(EVP_MD_get_size(md));
    std::vector<unsigned char> salted(size), clientKey(size), storedKey(size), signature(size), serverKey(size),
        serverSignature(size);
    PKCS5_PBKDF2_HMAC(preppedPassword.data(), static_cast<int>(preppedPassword.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), iterations,
                      md, static_cast<int>(size), salted.data());
    auto hmac = [&](const std::vector<unsigned char>& key, std::string_view text, std::vector<unsigned char>& out) {
        unsigned int length = 0;
        HMAC(md, key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
             text.size(), out.data(), &length);
    };
    hmac(salted, "Client Key", clientKey);
    unsigned int length = 0;
    EVP_Digest(clientKey.data(), clientKey.size(), storedKey.data(), &length, md, nullptr);
    hmac(storedKey, authMessage, signature);
    std::string proof(size, '\0');
    for (size_t i = 0; i < size; ++i) proof[i] = static_cast<char>(clientKey[i] ^ signature[i]);
    hmac(salted, "Server Key", serverKey);
    hmac(serverKey, authMessage, serverSignature);
    return {Base64(proof), Base64(std::string(serverSignature.begin(), serverSignature.end()))};
}

struct ScramVector {
    const char* name;
    const EVP_MD* (*md)();
    const char* clientNonce;
    const char* serverNonce;  // what the server adds to the client's nonce
    const char* salt;
    const char* proof;
    const char* serverSignature;
};

// RFC 5802 section 5 and RFC 7677 section 3: user "user", password "pencil".
inline const ScramVector kVectors[] = {
    {"SCRAM-SHA-1", EVP_sha1, "fyko+d2lbbFgONRv9qkxdawL", "3rfcNHYJY1ZVvWVs7j", "QSXCR+Q6sek8bf92",
     "v0X8v3Bz2T0CJGbJQyF0X+HI4Ts=", "rmF9pqV8S7suAoZWja4dJRkFsKQ="},
    {"SCRAM-SHA-256", EVP_sha256, "rOprNGfwEbeRWgbNEkqO", "%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0", "W22ZaJ0SNY7soEsUEjb6gQ==",
     "dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=", "6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="},
};

inline std::string AuthMessage(std::string_view clientFirstBare, std::string_view serverFirst,
                        std::string_view combinedNonce) {
    return std::string(clientFirstBare) + "," + std::string(serverFirst) + ",c=biws,r=" + std::string(combinedNonce);
}

// One exchange with a server that knows prepped as the password: the
// client-final it expects, and the server-final it sends.
struct ScramServer {
    const ScramVector& vector;
    std::string preppedPassword;
    std::string clientFirstBare = {};
    std::string combinedNonce = {};
    std::string serverFirst = {};
    ScramProof expected = {};

    // Takes the client-first message; returns the server-first.
    std::string First(std::string_view clientFirst) {
        EXPECT_EQ(clientFirst.substr(0, 3), "n,,") << "no channel binding, no authorization identity";
        clientFirstBare = std::string(clientFirst.substr(3));
        const size_t nonceAt = clientFirstBare.find(",r=");
        EXPECT_NE(nonceAt, std::string::npos);
        combinedNonce = clientFirstBare.substr(nonceAt + 3) + vector.serverNonce;
        serverFirst = "r=" + combinedNonce + ",s=" + vector.salt + ",i=4096";
        expected = ComputeScram(vector.md(), preppedPassword, vector.salt, 4096,
                                AuthMessage(clientFirstBare, serverFirst, combinedNonce));
        return serverFirst;
    }
    std::string ExpectedClientFinal() const { return "c=biws,r=" + combinedNonce + ",p=" + expected.proof; }
};

}  // namespace testsupport::scram
