// SPDX-License-Identifier: MIT
// The command line through QCommandLineParser in its compacted short-option
// mode, which reads sendmail's "-oi", "-faddress" and "-B8BITMIME" as an
// option with its value attached.
#include "send/SendOptions.h"

#include <QCommandLineParser>

#include "send/Login.h"

namespace mailsend {

namespace {

struct TIgnored {
    const char* name;
    bool takesValue;
};

// What mail programs pass to sendmail and that changes nothing here: body
// type, delivery and error modes, hop count, DSN requests, queue options.
constexpr TIgnored kIgnored[] = {
    {"B", true}, {"G", false}, {"h", true}, {"L", true}, {"m", false}, {"n", false},
    {"N", true}, {"O", true},  {"R", true}, {"U", false}, {"V", true},
};

std::string Bytes(const QString& text) { return text.toStdString(); }

}  // namespace

std::variant<TSendOptions, TUsageError> ParseOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption readHeader(QStringLiteral("t"));
    const QCommandLineOption from(QStringList{QStringLiteral("f"), QStringLiteral("r")}, {}, QStringLiteral("address"));
    const QCommandLineOption fullName(QStringLiteral("F"), {}, QStringLiteral("name"));
    const QCommandLineOption dotIsText(QStringLiteral("i"));
    const QCommandLineOption mode(QStringLiteral("b"), {}, QStringLiteral("mode"));
    const QCommandLineOption sendmailOption(QStringLiteral("o"), {}, QStringLiteral("option"));
    const QCommandLineOption verbose(QStringLiteral("v"));
    const QCommandLineOption config(QStringList{QStringLiteral("config"), QStringLiteral("C")}, {},
                                    QStringLiteral("file"));
    const QCommandLineOption host(QStringLiteral("host"), {}, QStringLiteral("host"));
    const QCommandLineOption port(QStringLiteral("port"), {}, QStringLiteral("port"));
    const QCommandLineOption security(QStringLiteral("security"), {}, QStringLiteral("none|starttls|tls"));
    const QCommandLineOption user(QStringLiteral("user"), {}, QStringLiteral("name"));
    const QCommandLineOption caFile(QStringLiteral("ca-file"), {}, QStringLiteral("file"));
    const QCommandLineOption passwordCommand(QStringLiteral("password-command"), {}, QStringLiteral("command"));
    const QCommandLineOption timeout(QStringLiteral("timeout"), {}, QStringLiteral("seconds"));
    const QCommandLineOption auth(QStringLiteral("auth"), {}, QStringLiteral("mechanism"));
    const QCommandLineOption clientCert(QStringLiteral("client-cert"), {}, QStringLiteral("file"));
    const QCommandLineOption clientKey(QStringLiteral("client-key"), {}, QStringLiteral("file"));
    const QCommandLineOption help(QStringLiteral("help"));
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOptions({readHeader, from, fullName, dotIsText, mode, sendmailOption, verbose, config, host, port,
                       security, user, caFile, passwordCommand, timeout, help, version, auth, clientCert, clientKey});
    for (const TIgnored& ignored : kIgnored) {
        parser.addOption(ignored.takesValue
                             ? QCommandLineOption(QString::fromLatin1(ignored.name), {}, QStringLiteral("value"))
                             : QCommandLineOption(QString::fromLatin1(ignored.name)));
    }
    if (!parser.parse(arguments)) return TUsageError{Bytes(parser.errorText())};

    TSendOptions options;
    options.Help = parser.isSet(help);
    options.Version = parser.isSet(version);
    options.RecipientsFromHeader = parser.isSet(readHeader);
    options.Verbose = parser.isSet(verbose);
    options.DotEndsInput = !parser.isSet(dotIsText);
    for (const QString& value : parser.values(sendmailOption)) {
        // -oi is -i; -oem, -odi, -oQ/dir and the rest set sendmail's modes.
        if (value == QLatin1String("i")) options.DotEndsInput = false;
    }
    for (const QString& value : parser.values(mode)) {
        // -bm, deliver mail, is the only mode there is.
        if (value != QLatin1String("m")) return TUsageError{"mode -b" + Bytes(value) + " is not supported"};
    }
    auto last = [&parser](const QCommandLineOption& option) -> std::optional<std::string> {
        if (!parser.isSet(option)) return std::nullopt;
        return Bytes(parser.values(option).constLast());
    };
    options.EnvelopeFrom = last(from);
    options.FullName = last(fullName);
    options.Host = last(host);
    options.Port = last(port);
    options.Security = last(security);
    options.User = last(user);
    options.CaFile = last(caFile);
    options.Config = last(config);
    options.PasswordCommand = last(passwordCommand);
    options.Auth = last(auth);
    if (options.Auth && !AuthFromWord(*options.Auth)) return TUsageError{"--auth takes " + AuthWords()};
    options.ClientCert = last(clientCert);
    options.ClientKey = last(clientKey);
    if (const auto seconds = last(timeout)) {
        bool ok = false;
        const int value = QString::fromStdString(*seconds).toInt(&ok);
        if (!ok || value <= 0) return TUsageError{"--timeout takes a number of seconds above 0"};
        options.TimeoutSeconds = value;
    }
    for (const QString& recipient : parser.positionalArguments()) options.Recipients.push_back(Bytes(recipient));
    return options;
}

std::string UsageLine() {
    return "usage: ostrel-vorbel-send [-t] [-i] [-f address] [-F name] [-v] [--host host] [--port port] "
           "[--security none|starttls|tls] [--user name] [--ca-file file] [--password-command command] "
           "[--auth mechanism] [--client-cert file] [--client-key file] "
           "[--timeout seconds] [--config file] [--] [recipient...]";
}

std::string HelpText() {
    return UsageLine() +
           "\n\n"
           "Sends the message on standard input through the SMTP server of the Ostrel Vorbel settings file.\n"
           "\n"
           "  -t                     recipients also from the To, Cc and Bcc header fields\n"
           "  -i, -oi                a line holding only \".\" does not end the message\n"
           "  -f, -r address         envelope sender (else the message's From, else the settings' From)\n"
           "  -F name                the sender's name, for a From header field added to the message\n"
           "  -v                     show the SMTP dialogue on standard error\n"
           "  --host, --port         the server, in place of the settings' HostName and Port\n"
           "  --security             none, starttls or tls, in place of the settings' Security\n"
           "  --user                 the login name, in place of the settings' UserName\n"
           "  --ca-file              certificates to trust besides the system's\n"
           "  --password-command     a command whose first output line is the password (or the OAuth token)\n"
           "  --auth                 " + AuthWords() + "\n"
           "                         how to log in, in place of the settings' Auth (default: on)\n"
           "  --client-cert, --client-key  the TLS client certificate and its key (PEM files)\n"
           "  --timeout              seconds to wait on a silent server (default: those of RFC 5321)\n"
           "  --config, -C file      another settings file\n"
           "\n"
           "See ostrel-vorbel-send(1) for the exit codes.\n";
}

}  // namespace mailsend
