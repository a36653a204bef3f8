// SPDX-License-Identifier: MIT
// The --auth words (msmtp's, so that a msmtp configuration carries over)
// and the renewal of an OAuth 2.0 access token (RFC 6749 section 6) on a
// QtCore event loop that exists only while the secret store and the
// provider answer; the SMTP session runs on the program's own poll loop.
#include "send/Login.h"

#include <sysexits.h>

#include <QCoreApplication>
#include <QTimer>

#include <strings.h>

#include "account/OAuth.h"
#include "account/SecretStore.h"

namespace mailsend {

namespace {

// Both AuthFromWord and AuthWords read this table, so a new row is accepted and listed at once, in
// the order given here. In the "off" row LogsIn is false, and the mechanism only fills the field.
const TAuthChoice kChoices[] = {
    {"on", true, false, false, smtp::smtpAuthAuto},
    {"off", false, false, false, smtp::smtpAuthAuto},
    {"plain", true, false, false, smtp::smtpAuthPlain},
    {"login", true, false, false, smtp::smtpAuthLogin},
    {"cram-md5", true, false, false, smtp::smtpAuthCramMd5},
    {"scram-sha-1", true, false, false, smtp::smtpAuthScramSha1},
    {"scram-sha-256", true, false, false, smtp::smtpAuthScramSha256},
    {"oauthbearer", true, true, false, smtp::smtpAuthOAuthBearer},
    {"xoauth2", true, true, false, smtp::smtpAuthXOAuth2},
    {"external", true, false, true, smtp::smtpAuthExternal},
};

// One limit for the whole exchange: reading the store, renewing the token and writing a new
// refresh token share these 90 seconds.
constexpr int kWaitMs = 90 * 1000;

}  // namespace

std::optional<TAuthChoice> AuthFromWord(const std::string& word) {
    // Whole words are compared, so "SCRAM-SHA-1" matches its row while "scram-sha" matches none.
    for (const TAuthChoice& choice : kChoices)
        if (strcasecmp(word.c_str(), choice.Word) == 0) return choice;
    return std::nullopt;
}

std::string AuthWords() {
    std::string words;
    // The separator goes before each word but the first: "on", then "on|off". One operand has to
    // be a std::string for the + to join text.
    for (const TAuthChoice& choice : kChoices) words += (words.empty() ? "" : "|") + std::string(choice.Word);
    return words;
}

// Runs a chain of callbacks as if it were one blocking call: the store's answer starts the
// renewal, and the renewal's answer either finishes or first writes the new refresh token. The
// callbacks leave their outcome in the locals below, and errors are thrown only after the event
// loop has ended, not through Qt's dispatch. The function creates its own QCoreApplication, so
// none may exist when it is called.
std::string AccessTokenFromSignIn(const app::TAccount& account, const std::string& user, const std::string& host) {
    if (const QString problem = account.OAuth.Problem(); !problem.isEmpty())
        throw TLoginError{EX_CONFIG, "no OAuth 2.0 sign-in to renew: " + problem.toStdString() +
                                         " (sign in in the window's account dialog, or give --password-command)"};
    // QCoreApplication keeps referring to argc and argv, so these are declared before it and
    // outlive it.
    int argc = 1;
    char name[] = "ostrel-vorbel-send";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    const QString qUser = QString::fromStdString(user);
    const QString qHost = QString::fromStdString(host);
    app::SecretStore store;
    std::optional<TLoginError> failure;
    app::TAccessToken access;
    std::unique_ptr<app::OAuthRefresh> refresh;
    bool done = false;
    auto finish = [&done] {
        done = true;
        QCoreApplication::quit();
    };

    store.Read(
        qUser, qHost,
        [&](const app::TSecretResult& read) {
            std::optional<app::TOAuthGrant> grant;
            if (read.outcome == app::TSecretResult::Outcome::Done) grant = app::TOAuthGrant::FromSecret(read.Password);
            // An unusable store may work later and gives EX_TEMPFAIL; a missing sign-in stays
            // missing until the user acts and gives EX_CONFIG.
            if (!grant) {
                failure =
                    read.outcome == app::TSecretResult::Outcome::Unusable
                        ? TLoginError{EX_TEMPFAIL, read.Problem.toStdString() + " (give --password-command instead)"}
                        : TLoginError{EX_CONFIG, "the secret store holds no OAuth 2.0 sign-in for " + user + " at " +
                                                     host + " (sign in in the window's account dialog)"};
                return finish();
            }
            // The grant is wiped below and ends with this callback, while the renewal answers
            // later and may need the client secret to store a new grant. Hence a copy of its own.
            const QString clientSecret = grant->ClientSecret;
            refresh =
                std::make_unique<app::OAuthRefresh>(account.OAuth, *grant, [&, clientSecret](app::TOAuthResult result) {
                    switch (result.outcome) {
                    case app::TOAuthResult::Outcome::Granted:
                        access = result.Access;
                        // No new refresh token means that the stored one stays in use and nothing
                        // has to be written.
                        if (result.RefreshToken.isEmpty()) return finish();
                        // The provider retired the old refresh token: keep the new one.
                        store.Write(
                            qUser, qHost, app::TOAuthGrant{result.RefreshToken, clientSecret}.ToSecret(),
                            [&](const app::TSecretResult&) { finish(); }, app::TSecretKind::OAuthGrant);
                        // No finish() yet: the loop must keep running until the store has answered
                        // the write. That answer is not examined, so the access token is used even
                        // if the write failed.
                        return;
                    case app::TOAuthResult::Outcome::Refused:
                        failure = TLoginError{
                            EX_NOPERM, "the OAuth 2.0 sign-in could not be renewed: " + result.Problem.toStdString() +
                                           "; sign in again in the window's account dialog"};
                        return finish();
                    case app::TOAuthResult::Outcome::Failed:
                        failure = TLoginError{EX_TEMPFAIL, "the OAuth 2.0 access token could not be renewed: " +
                                                               result.Problem.toStdString()};
                        return finish();
                    }
                });
            grant->Wipe();
        },
        app::TSecretKind::OAuthGrant);
    // Quits without setting done, which is how the check after the loop recognises that time ran
    // out.
    QTimer::singleShot(kWaitMs, &application, [] { QCoreApplication::quit(); });
    // A callback may already have finished inside Read(). Its quit() would have had no effect
    // before exec(), and the loop would then wait for the timer.
    if (!done) QCoreApplication::exec();
    refresh.reset();
    // Goes before the general check, because a refused renewal also leaves the token empty and
    // would otherwise be reported as no answer.
    if (failure) throw *failure;
    if (!done || access.Token.isEmpty())
        throw TLoginError{EX_TEMPFAIL, "the secret store or the provider did not answer"};
    // The UTF-8 bytes are overwritten only after the string has been built from them; the returned
    // string is the caller's to wipe.
    QByteArray bytes = access.Token.toUtf8();
    std::string token(bytes.constData(), static_cast<size_t>(bytes.size()));
    bytes.fill('\0');
    access.Wipe();
    return token;
}

}  // namespace mailsend
