// SPDX-License-Identifier: MIT
// The OAuth 2.0 providers, the browser sign-in and the renewal. The sign-in
// runs Qt Network Authorization's authorization code flow with its loopback
// listener; PKCE (RFC 7636 section 4) is added to its two requests here. Qt
// 6.4 tells a refused token request only in a warning, so the answers of the
// token endpoint are also read here, from the network access manager that
// the flow uses. The renewal is one form POST (RFC 6749 section 6), read the
// same way.
#include "account/OAuth.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QRandomGenerator>

#include <array>

namespace app {

namespace {

// A text the window shows, in its language; the command line installs no
// translator and keeps the English text.
QString Tr(const char* text) { return QCoreApplication::translate("OAuth", text); }

// PresetOf falls back to the element at index 2, so Custom has to stay third. Its empty strings
// are not used as endpoints: the Effective methods read the user's own fields for Custom.
constexpr TOAuthPreset kPresets[] = {
    {TOAuthProvider::Google, "Google", "Google", "https://accounts.google.com/o/oauth2/v2/auth",
     "https://oauth2.googleapis.com/token", "https://mail.google.com/"},
    {TOAuthProvider::Microsoft, "Microsoft", "Microsoft",
     "https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
     "https://login.microsoftonline.com/common/oauth2/v2.0/token",
     "https://outlook.office.com/SMTP.Send offline_access"},
    {TOAuthProvider::Custom, "Custom", "Other provider", "", "", ""},
};

// fill overwrites the characters before clear drops the buffer; clear alone would leave the secret
// in freed memory.
void WipeText(QString& text) {
    text.fill(QChar(u'\0'));
    text.clear();
}

// The token endpoint's answer (RFC 6749 sections 5.1 and 5.2).
TOAuthResult ReadTokenReply(QNetworkReply& reply) {
    TOAuthResult result;
    // The attribute is missing when no HTTP answer came, and toInt then gives 0. The test for an
    // unreachable provider further down relies on that.
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QByteArray body = reply.readAll();
    // A body that is not a JSON object, such as an HTML error page, gives an empty object here.
    // The lookups below then yield empty values instead of failing.
    const QJsonObject json = QJsonDocument::fromJson(body).object();
    // The JSON object holds its own copies, so the raw bytes with the tokens can be cleared at
    // once.
    body.fill('\0');
    if (status == 200 && json.value(QLatin1String("access_token")).isString()) {
        result.outcome = TOAuthResult::Outcome::Granted;
        result.Access.Token = json.value(QLatin1String("access_token")).toString();
        const QJsonValue expiresIn = json.value(QLatin1String("expires_in"));
        // Both forms of the lifetime are taken: 3600 as a number and "3600" as a string give 3600
        // seconds. A missing or unreadable value gives 0.
        const qint64 seconds = expiresIn.isString() ? expiresIn.toString().toLongLong() : expiresIn.toInteger();
        // With 0 or a negative lifetime ExpiresAt stays null, which Usable takes as "not told" and
        // not as expired.
        if (seconds > 0) result.Access.ExpiresAt = QDateTime::currentDateTimeUtc().addSecs(seconds);
        // Empty when the provider sends no new refresh token with the access token.
        result.RefreshToken = json.value(QLatin1String("refresh_token")).toString();
        return result;
    }
    const QString error = json.value(QLatin1String("error")).toString();
    // Both the status and a named error are needed. A 400 with {"error":"invalid_grant"} is
    // Refused and asks for a new sign-in, while a 503, or a 400 without an error name, falls
    // through to Failed and may be tried again.
    if ((status == 400 || status == 401) && !error.isEmpty()) {
        // The grant is no good any more (expired, revoked, another client).
        result.outcome = TOAuthResult::Outcome::Refused;
        // The provider's text is cut, here to 100 characters and the description to 300, so that
        // an overlong answer cannot flood the status log.
        result.Problem = Tr(QT_TRANSLATE_NOOP("OAuth", "the provider refused: %1")).arg(error.left(100));
        const QString description = json.value(QLatin1String("error_description")).toString().left(300);
        if (!description.isEmpty()) result.Problem += QStringLiteral(" (%1)").arg(description);
        return result;
    }
    result.outcome = TOAuthResult::Outcome::Failed;
    // Qt also sets an error for an HTTP 500, so the error alone does not mean that the provider
    // was out of reach; only status 0 does. A 200 without a token takes the other branch and is
    // reported with its status.
    if (reply.error() != QNetworkReply::NoError && status == 0)
        result.Problem =
            Tr(QT_TRANSLATE_NOOP("OAuth", "the provider could not be reached: %1")).arg(reply.errorString());
    else
        result.Problem =
            Tr(QT_TRANSLATE_NOOP("OAuth", "the provider's token endpoint answered HTTP %1 without a token"))
                .arg(status);
    return result;
}

bool IsLoopbackHost(const QString& host) {
    const QHostAddress address(host);
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || address.isLoopback();
}

// What is wrong with one of the provider's addresses, each a whole
// sentence of its own for the translations.
struct UrlTexts {
    // Shown when the address is empty or only blanks.
    const char* missing;
    // Shown when strict parsing fails or the URL has no host.
    const char* notUrl;
    // Shown for any scheme but https, except http to this machine.
    const char* notHttps;
};
// QT_TRANSLATE_NOOP only marks the text for the translation tools and leaves it in English;
// UrlProblem passes it through Tr when it is shown. The context must stay "OAuth", the one that Tr
// looks up.
constexpr UrlTexts kAuthorizationUrlTexts{
    QT_TRANSLATE_NOOP("OAuth", "no authorization URL"),
    QT_TRANSLATE_NOOP("OAuth", "the authorization URL is no URL"),
    QT_TRANSLATE_NOOP("OAuth", "the authorization URL must be an https URL"),
};
constexpr UrlTexts kTokenUrlTexts{
    QT_TRANSLATE_NOOP("OAuth", "no token URL"),
    QT_TRANSLATE_NOOP("OAuth", "the token URL is no URL"),
    QT_TRANSLATE_NOOP("OAuth", "the token URL must be an https URL"),
};

// Returns the first problem found, or an empty string for a usable address. The blank test comes
// before the validity test so that an empty field is told as missing and not as malformed.
QString UrlProblem(const UrlTexts& texts, const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (text.trimmed().isEmpty()) return Tr(texts.missing);
    if (!url.isValid() || url.host().isEmpty()) return Tr(texts.notUrl);
    if (url.scheme() == QLatin1String("https")) return {};
    // A token must never cross a network in clear; this machine is no network.
    if (url.scheme() == QLatin1String("http") && IsLoopbackHost(url.host())) return {};
    return Tr(texts.notHttps);
}

// The URL alphabet has "-" and "_" in place of "+" and "/", and the "=" padding is dropped, as
// PKCE wants it: 32 bytes give 43 characters instead of 44.
QByteArray Base64Url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// A form body whose every value is percent-encoded whole: "+" in a token
// must not turn into a space at the server.
QByteArray FormBody(std::initializer_list<std::pair<const char*, QString>> fields) {
    QByteArray body;
    for (const auto& [name, value] : fields) {
        // An empty value leaves its field out altogether, so a client without a secret sends no
        // client_secret.
        if (value.isEmpty()) continue;
        // The test is on the body and not on the position in the list, so a skipped first field
        // leaves no stray "&" in front.
        if (!body.isEmpty()) body += '&';
        body += name;
        body += '=';
        // A refresh token "a+b" goes out as refresh_token=a%2Bb.
        body += QUrl::toPercentEncoding(value);
    }
    return body;
}

}  // namespace

// Returns a reference into the static table, so it stays valid for the whole run.
const TOAuthPreset& PresetOf(TOAuthProvider provider) {
    for (const TOAuthPreset& preset : kPresets)
        if (preset.Provider == provider) return preset;
    return kPresets[2];
}

// Reads back the Word that TAccount::Save writes; " microsoft " gives Microsoft. An empty word
// would give Custom, which is why TAccount::Load tests for it first and takes Google.
TOAuthProvider ProviderFromWord(const QString& word) {
    for (const TOAuthPreset& preset : kPresets)
        if (word.trimmed().compare(QLatin1String(preset.Word), Qt::CaseInsensitive) == 0) return preset.Provider;
    return TOAuthProvider::Custom;
}

// For a preset the user's own field is ignored but not cleared, so it is still there when Custom
// is chosen again. The token URL and the scope follow the same rule.
QString TOAuthSettings::EffectiveAuthorizationUrl() const {
    return Provider == TOAuthProvider::Custom ? AuthorizationUrl.trimmed()
                                              : QString::fromLatin1(PresetOf(Provider).AuthorizationUrl);
}

QString TOAuthSettings::EffectiveTokenUrl() const {
    return Provider == TOAuthProvider::Custom ? TokenUrl.trimmed() : QString::fromLatin1(PresetOf(Provider).TokenUrl);
}

// An empty scope for Custom is not reported by Problem. Microsoft's preset asks for offline_access
// because its endpoint gives a refresh token only with that scope.
QString TOAuthSettings::EffectiveScope() const {
    return Provider == TOAuthProvider::Custom ? Scope.trimmed() : QString::fromLatin1(PresetOf(Provider).Scope);
}

// The effective addresses are checked, not the raw fields, so leftovers in the Custom fields
// cannot stop a preset. Both OAuthSignIn::Start and OAuthRefresh call this before any request goes
// out.
QString TOAuthSettings::Problem() const {
    if (ClientId.trimmed().isEmpty())
        return Tr(QT_TRANSLATE_NOOP(
            "OAuth", "no client ID: register this program with the provider and enter the client ID it gives"));
    if (QString p = UrlProblem(kAuthorizationUrlTexts, EffectiveAuthorizationUrl()); !p.isEmpty()) return p;
    return UrlProblem(kTokenUrlTexts, EffectiveTokenUrl());
}

// Writes compact JSON, {"refresh_token":"r"} for a client without a secret. FromSecret reads the
// same two keys, and a grant already stored is lost if they are renamed.
QString TOAuthGrant::ToSecret() const {
    QJsonObject json{{QStringLiteral("refresh_token"), RefreshToken}};
    if (!ClientSecret.isEmpty()) json.insert(QStringLiteral("client_secret"), ClientSecret);
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

// Text that is no JSON object, such as a plain password, reads as an empty object and gives
// nullopt, as does a grant without a refresh token. A missing client secret is fine and stays
// empty.
std::optional<TOAuthGrant> TOAuthGrant::FromSecret(const QString& secret) {
    const QJsonObject json = QJsonDocument::fromJson(secret.toUtf8()).object();
    TOAuthGrant grant;
    grant.RefreshToken = json.value(QLatin1String("refresh_token")).toString();
    grant.ClientSecret = json.value(QLatin1String("client_secret")).toString();
    if (grant.RefreshToken.isEmpty()) return std::nullopt;
    return grant;
}

void TOAuthGrant::Wipe() {
    WipeText(RefreshToken);
    WipeText(ClientSecret);
}

// With an expiry at 12:00:30 and now at 12:00:00, now plus 60 seconds is 12:01:00, so the token
// already counts as used up. A null expiry leaves the token usable for as long as it is held.
bool TAccessToken::Usable(const QDateTime& now) const {
    return !Token.isEmpty() && (ExpiresAt.isNull() || now.addSecs(60) < ExpiresAt);
}

void TAccessToken::Wipe() {
    WipeText(Token);
    // A null expiry reads as "not told", but the emptied Token alone makes Usable return false.
    ExpiresAt = {};
}

// ------------------------------------------------------------- OAuthSignIn

OAuthSignIn::OAuthSignIn(const TOAuthSettings& settings, const QString& clientSecret, TOpenBrowser openBrowser,
                         TOAuthDone done, QObject* parent)
    : QObject(parent),
      settings_(settings),
      clientSecret_(clientSecret),
      openBrowser_(std::move(openBrowser)),
      done_(std::move(done)) {}

// A result that Finish has queued is dropped together with this object, so done_ is not called
// after destruction.
OAuthSignIn::~OAuthSignIn() {
    WipeText(clientSecret_);
    verifier_.fill('\0');
}

QString OAuthSignIn::RedirectUri() const { return flow_ ? flow_->replyHandler()->callback() : QString(); }

void OAuthSignIn::Start() {
    // A second call during or after a sign-in does nothing. After a failed settings check flow_ is
    // still null, but then finished_ keeps Finish from reporting twice.
    if (flow_) return;
    if (const QString problem = settings_.Problem(); !problem.isEmpty()) {
        Finish({TOAuthResult::Outcome::Failed, {}, {}, problem});
        return;
    }
    network_ = new QNetworkAccessManager(this);
    flow_ = new QOAuth2AuthorizationCodeFlow(network_, this);
    flow_->setAuthorizationUrl(QUrl(settings_.EffectiveAuthorizationUrl()));
    flow_->setAccessTokenUrl(QUrl(settings_.EffectiveTokenUrl()));
    flow_->setClientIdentifier(settings_.ClientId.trimmed());
    flow_->setClientIdentifierSharedKey(clientSecret_);
    flow_->setScope(settings_.EffectiveScope());
    // Port 0 lets the system pick a free one, which RedirectUri then shows. The flow is the
    // parent, so the listener goes with it.
    auto* listener = new QOAuthHttpServerReplyHandler(QHostAddress(QHostAddress::LocalHost), 0, flow_);
    if (!listener->isListening()) {
        Finish({TOAuthResult::Outcome::Failed, {}, {},
                Tr(QT_TRANSLATE_NOOP("OAuth", "no port on 127.0.0.1 to wait for the browser on"))});
        return;
    }
    listener->setCallbackText(
        Tr(QT_TRANSLATE_NOOP("OAuth", "Signed in. You may close this page and go back to Ostrel Vorbel.")));
    flow_->setReplyHandler(listener);

    // RFC 7636 section 4.1: 32 random bytes make a 43-character verifier.
    std::array<quint32, 8> random{};
    // Eight 32-bit words are the 32 bytes, drawn from the operating system's generator because the
    // verifier must not be predictable.
    QRandomGenerator::system()->fillRange(random.data(), random.size());
    verifier_ = Base64Url(QByteArray(reinterpret_cast<const char*>(random.data()), sizeof random));
    random.fill(0);
    const QByteArray challenge = Base64Url(QCryptographicHash::hash(verifier_, QCryptographicHash::Sha256));
    // The flow calls this before each request. The challenge is captured by value; the verifier is
    // read from the member, so it has to stay intact until the token request is built.
    flow_->setModifyParametersFunction(
        [this, challenge](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant>* parameters) {
            // Only the hash passes through the browser. The verifier follows in the direct request
            // to the token endpoint, so a code caught on its way back is no use without it.
            if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
                parameters->insert(QStringLiteral("code_challenge"), QString::fromLatin1(challenge));
                parameters->insert(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
            } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
                // replace is used because insert on a QMultiMap adds a second entry beside one
                // that is already there, and the parameter would be sent twice.
                parameters->replace(QStringLiteral("code_verifier"), QString::fromLatin1(verifier_));
                if (!clientSecret_.isEmpty()) parameters->replace(QStringLiteral("client_secret"), clientSecret_);
            }
        });

    // An empty openBrowser_ counts as a browser that did not start, so the sign-in ends at once
    // instead of waiting for a redirect.
    connect(flow_, &QAbstractOAuth::authorizeWithBrowser, this, [this](const QUrl& url) {
        if (!openBrowser_ || !openBrowser_(url))
            Finish({TOAuthResult::Outcome::Failed, {}, {},
                    Tr(QT_TRANSLATE_NOOP("OAuth", "no browser could be started"))});
    });
    connect(flow_, &QAbstractOAuth::granted, this, [this] {
        TOAuthResult result{
            TOAuthResult::Outcome::Granted, {flow_->token(), flow_->expirationAt()}, flow_->refreshToken(), {}};
        Finish(std::move(result));
    });
    // The provider's answer in the redirect: the user or the provider said no.
    connect(flow_, &QAbstractOAuth2::error, this,
            [this](const QString& error, const QString& description, const QUrl&) {
                QString problem = Tr(QT_TRANSLATE_NOOP("OAuth", "the sign-in was refused: %1")).arg(error.left(100));
                if (!description.isEmpty()) problem += QStringLiteral(" (%1)").arg(description.left(300));
                Finish({TOAuthResult::Outcome::Refused, {}, {}, problem});
            });
    // The manager reports each reply it finishes, so the URL picks out the token request. Answers
    // that are not a clean 200 are read and reported here; a good one is left to the flow, which
    // emits granted.
    connect(network_, &QNetworkAccessManager::finished, this, [this](QNetworkReply* reply) {
        if (reply->url() != flow_->accessTokenUrl()) return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 200 && reply->error() == QNetworkReply::NoError) return;  // the flow takes it
        TOAuthResult result = ReadTokenReply(*reply);
        Finish(std::move(result));
    });
    // Comes last: the listener, the parameter function and the connections must be in place, since
    // grant may ask for the browser at once.
    flow_->grant();
}

// Every end of the sign-in comes through here and the first one wins: an error that follows a
// reported result finds finished_ set and is ignored. The listener is closed so that the port does
// not stay open until the object is destroyed.
void OAuthSignIn::Finish(TOAuthResult result) {
    if (finished_) return;
    finished_ = true;
    verifier_.fill('\0');
    if (flow_) {
        if (auto* listener = qobject_cast<QOAuthHttpServerReplyHandler*>(flow_->replyHandler())) listener->close();
    }
    // From the loop, so that done may destroy this sign-in.
    QMetaObject::invokeMethod(
        this,
        [this, result = std::move(result)]() mutable {
            if (done_) done_(std::move(result));
        },
        Qt::QueuedConnection);
}

// ------------------------------------------------------------ OAuthRefresh

OAuthRefresh::OAuthRefresh(const TOAuthSettings& settings, const TOAuthGrant& grant, TOAuthDone done, QObject* parent)
    : QObject(parent), done_(std::move(done)) {
    // Queued, so even a settings problem found in this constructor reaches done only after the
    // constructor has returned. With this as the context, the call is dropped if the renewal is
    // destroyed first.
    auto report = [this](TOAuthResult result) {
        QMetaObject::invokeMethod(
            this,
            [this, result = std::move(result)]() mutable {
                if (done_) done_(std::move(result));
            },
            Qt::QueuedConnection);
    };
    if (const QString problem = settings.Problem(); !problem.isEmpty()) {
        report({TOAuthResult::Outcome::Failed, {}, {}, problem});
        return;
    }
    network_ = new QNetworkAccessManager(this);
    QNetworkRequest request{QUrl(settings.EffectiveTokenUrl())};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    // In milliseconds, so one minute. A stalled connection is then aborted, and the finished
    // handler still runs and reports.
    request.setTransferTimeout(60 * 1000);
    // The values are copied into the body here; settings and grant are not used after the
    // constructor, so the caller need not keep them alive.
    QByteArray body = FormBody({{"grant_type", QStringLiteral("refresh_token")},
                                {"refresh_token", grant.RefreshToken},
                                {"client_id", settings.ClientId.trimmed()},
                                {"client_secret", grant.ClientSecret}});
    QNetworkReply* reply = network_->post(request, body);
    body.fill('\0');
    // deleteLater takes effect only back in the event loop, so the reply can still be read on the
    // next line. Deleting it directly inside its own signal would not be allowed.
    connect(reply, &QNetworkReply::finished, this, [reply, report] {
        reply->deleteLater();
        report(ReadTokenReply(*reply));
    });
}

// The request belongs to network_, a child of this object, so destroying the renewal also ends a
// request still on its way.
OAuthRefresh::~OAuthRefresh() = default;

}  // namespace app
