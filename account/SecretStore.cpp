// SPDX-License-Identifier: MIT
// SecretStore over QtKeychain's jobs. A job lives until it has finished,
// since the store's library still calls it until then, and then deletes
// itself; its answer reaches the caller only while the store is there.
#include "account/SecretStore.h"

#include <QCoreApplication>

#include <qt6keychain/keychain.h>

namespace app {

namespace {

// The problem's text is in the window's language; the command line installs
// no translator and keeps the English text.
TSecretResult ResultOf(const QKeychain::Job& job) {
    TSecretResult result;
    switch (job.error()) {
    case QKeychain::NoError: return result;
    case QKeychain::EntryNotFound: result.outcome = TSecretResult::Outcome::NotFound; return result;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        result.Problem = QCoreApplication::translate("SecretStore", "the secret store is locked or refused access");
        break;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        result.Problem = QCoreApplication::translate("SecretStore", "no secret store is running on this desktop");
        break;
    default:
        // D-Bus's own account: no session bus, no secret service on it, ...
        result.Problem = QCoreApplication::translate("SecretStore", "the secret store cannot be reached");
        break;
    }
    result.outcome = TSecretResult::Outcome::Unusable;
    if (!job.errorString().isEmpty()) result.Problem += QStringLiteral(" (%1)").arg(job.errorString());
    return result;
}

template <class JobType>
JobType* Start(SecretStore* store, const QString& key, SecretStore::TDone done,
               const std::function<void(JobType&)>& fill = {}) {
    auto* job = new JobType(SecretStore::Service());
    job->setAutoDelete(true);
    job->setKey(key);
    if (fill) fill(*job);
    QObject::connect(job, &QKeychain::Job::finished, store, [store, done = std::move(done)](QKeychain::Job* finished) {
        TSecretResult result = ResultOf(*finished);
        if (result.outcome == TSecretResult::Outcome::Done)
            if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished)) result.Password = read->textData();
        // From the loop, not from inside the store library's callback: the
        // answer may open a modal prompt.
        if (done) QMetaObject::invokeMethod(store, [done, result] { done(result); }, Qt::QueuedConnection);
    });
    job->start();
    return job;
}

}  // namespace

QString SecretStore::Service() { return QStringLiteral("Ostrel Vorbel"); }

QString SecretStore::Key(const QString& user, const QString& host, TSecretKind kind) {
    // A host holds no "@"; a user name may ("ann@example.org").
    const QString key = user + QLatin1Char('@') + host.trimmed().toLower();
    return kind == TSecretKind::OAuthGrant ? QStringLiteral("oauth2:") + key : key;
}

void SecretStore::Read(const QString& user, const QString& host, TDone done, TSecretKind kind) {
    Start<QKeychain::ReadPasswordJob>(this, Key(user, host, kind), std::move(done));
}

void SecretStore::Write(const QString& user, const QString& host, const QString& password, TDone done,
                        TSecretKind kind) {
    Start<QKeychain::WritePasswordJob>(this, Key(user, host, kind), std::move(done),
                                       [&password](QKeychain::WritePasswordJob& job) { job.setTextData(password); });
}

void SecretStore::Remove(const QString& user, const QString& host, TDone done, TSecretKind kind) {
    Start<QKeychain::DeletePasswordJob>(this, Key(user, host, kind), std::move(done));
}

}  // namespace app
