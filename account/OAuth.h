// SPDX-License-Identifier: MIT
// OAuth 2.0 for the mail account: the providers the user picks from (Google
// and Microsoft with their public endpoints and SMTP scopes, or endpoints of
// the user's own), the sign-in through the desktop's browser (the
// authorization code flow of RFC 6749 section 4.1 with PKCE, RFC 7636, and a
// loopback redirect, RFC 8252 section 7.3, through Qt Network Authorization),
// and the renewal of the access token with the refresh token (RFC 6749
// section 6). The window and the command line share it; the project has no
// client ID of its own, so the user's is always used.
//
// What is kept where: the refresh token and the client secret in the secret
// store (TOAuthGrant), the provider, client ID and endpoints in the settings
// file, the access token in memory only. No token is ever logged.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QOAuth2AuthorizationCodeFlow;

namespace app {

enum class TOAuthProvider { Google, Microsoft, Custom };

// A provider's public endpoints and the scope that lets a client send mail.
struct TOAuthPreset {
    TOAuthProvider Provider;
    const char* Word;  // in the settings file
    const char* Name;  // in the dialog
    const char* AuthorizationUrl;
    const char* TokenUrl;
    const char* Scope;
};

const TOAuthPreset& PresetOf(TOAuthProvider provider);
// Any letter case; an unknown word is Custom.
TOAuthProvider ProviderFromWord(const QString& word);

struct TOAuthSettings {
    TOAuthProvider Provider = TOAuthProvider::Google;
    QString ClientId;
    // Used by Custom only; a preset's own are fixed.
    QString AuthorizationUrl;
    QString TokenUrl;
    QString Scope;

    QString EffectiveAuthorizationUrl() const;
    QString EffectiveTokenUrl() const;
    QString EffectiveScope() const;
    // Why a sign-in or a renewal cannot start (no client ID, an endpoint that
    // is no http or https URL); empty when it can.
    QString Problem() const;
};

// What the secret store keeps for an account that signed in with OAuth 2.0.
struct TOAuthGrant {
    QString RefreshToken;
    QString ClientSecret;  // empty for a client without one

    QString ToSecret() const;
    static std::optional<TOAuthGrant> FromSecret(const QString& secret);
    void Wipe();
};

// The access token, in memory only, and when it stops working.
struct TAccessToken {
    QString Token;
    QDateTime ExpiresAt;  // null: the provider did not say

    // Still good a minute from now, so that it does not expire during the send.
    bool Usable(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    void Wipe();
};

struct TOAuthResult {
    enum class Outcome {
        Granted,  // Access holds a token; RefreshToken a new one when the provider gave one
        Refused,  // the provider refused the grant or the renewal: the user must sign in again
        Failed,   // no usable answer (no connection, a server error): worth trying again later
    };
    Outcome outcome = Outcome::Failed;
    TAccessToken Access;
    QString RefreshToken;
    QString Problem;  // in words, for the status log; never a token
};

using TOAuthDone = std::function<void(TOAuthResult)>;

// Opens a URL in the user's browser: the window's is the desktop's.
using TOpenBrowser = std::function<bool(const QUrl&)>;

// One sign-in: listens on 127.0.0.1 at a port of the system's choice, has
// the browser open the provider's authorization page, takes the code the
// provider redirects back with and trades it, with the PKCE verifier, for
// the tokens. done is called once, from the event loop, unless the sign-in
// is destroyed first.
class OAuthSignIn : public QObject {
public:
    OAuthSignIn(const TOAuthSettings& settings, const QString& clientSecret, TOpenBrowser openBrowser, TOAuthDone done,
                QObject* parent = nullptr);
    ~OAuthSignIn() override;

    void Start();
    // The loopback redirect the provider is told; empty before Start.
    QString RedirectUri() const;

private:
    void Finish(TOAuthResult result);

    TOAuthSettings settings_;
    QString clientSecret_;
    TOpenBrowser openBrowser_;
    TOAuthDone done_;
    QNetworkAccessManager* network_ = nullptr;
    QOAuth2AuthorizationCodeFlow* flow_ = nullptr;
    QByteArray verifier_;
    bool finished_ = false;
};

// Renews the access token with the refresh token (RFC 6749 section 6).
// done is called once, from the event loop, unless the renewal is
// destroyed first.
class OAuthRefresh : public QObject {
public:
    OAuthRefresh(const TOAuthSettings& settings, const TOAuthGrant& grant, TOAuthDone done, QObject* parent = nullptr);
    ~OAuthRefresh() override;

private:
    TOAuthDone done_;
    QNetworkAccessManager* network_ = nullptr;
};

}  // namespace app
