// SPDX-License-Identifier: MIT
// SecretStore: the passwords the window remembers, in the desktop's secret
// store (the Secret Service over D-Bus, through QtKeychain), one for each
// user at each server. Every operation answers later, from the event loop;
// a store that is missing, locked or refuses is answered in plain words.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace app {

struct TSecretResult {
    enum class Outcome {
        Done,      // stored, removed, or read into Password
        NotFound,  // nothing stored under that user and server
        Unusable,  // the store could not be used: Problem tells why
    };
    Outcome outcome = Outcome::Done;
    QString Password;
    QString Problem;
};

// What an entry holds: a password, or what an OAuth 2.0 sign-in granted
// (TOAuthGrant's text), each user at each server having one of each.
enum class TSecretKind { Password, OAuthGrant };

class SecretStore : public QObject {
public:
    using TDone = std::function<void(const TSecretResult&)>;

    // Operations still under way when the store goes answer nobody.
    explicit SecretStore(QObject* parent = nullptr) : QObject(parent) {}

    void Read(const QString& user, const QString& host, TDone done, TSecretKind kind = TSecretKind::Password);
    void Write(const QString& user, const QString& host, const QString& password, TDone done,
               TSecretKind kind = TSecretKind::Password);
    void Remove(const QString& user, const QString& host, TDone done, TSecretKind kind = TSecretKind::Password);

    // The store's entries of this program are told apart by the key.
    static QString Service();
    static QString Key(const QString& user, const QString& host, TSecretKind kind = TSecretKind::Password);
};

}  // namespace app
