// SPDX-License-Identifier: MIT
// How ostrel-vorbel-send logs in: the mechanism of --auth or the settings'
// Auth key (msmtp's names), the client certificate, and where an OAuth 2.0
// access token comes from when no --password-command prints one: renewed
// with the refresh token that the window's sign-in left in the secret store.
#pragma once

#include <optional>
#include <string>

#include "account/Account.h"
#include "smtp/SmtpProt.h"

namespace mailsend {

// One value of --auth / Auth.
struct TAuthChoice {
    const char* Word;  // msmtp's name: "on", "off", "plain", ...
    bool LogsIn;       // "off" never does; every other one does when there is a user (or a certificate)
    bool Token;        // the password is an OAuth 2.0 access token
    bool Certificate;  // the TLS client certificate says who the user is
    smtp::TSmtpAuthMechanism Mechanism;  // what the SMTP client is asked for
};

// Any letter case; nullopt for a word that is none of them.
std::optional<TAuthChoice> AuthFromWord(const std::string& word);

// The words, for the usage text: "on|off|plain|...|external".
std::string AuthWords();

// Why a login cannot be had; ExitCode is the sysexits code to end with.
struct TLoginError {
    int ExitCode;
    std::string Text;
};

// An access token for user at host, renewed with the refresh token the
// window's sign-in keeps in the secret store (a new refresh token the
// provider hands out replaces it there). Raises TLoginError: EX_NOPERM
// when the provider refuses (the user must sign in again), EX_TEMPFAIL when
// it cannot be reached, EX_CONFIG when there is no sign-in to renew.
std::string AccessTokenFromSignIn(const app::TAccount& account, const std::string& user, const std::string& host);

}  // namespace mailsend
