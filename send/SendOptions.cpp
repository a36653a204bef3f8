// SPDX-License-Identifier: MIT
// The command line through QCommandLineParser in its compacted short-option
// mode, which reads sendmail's "-oi", "-odq", "-bp", "-faddress" and
// "-B8BITMIME" as an option with its value attached.
#include "send/SendOptions.h"

#include <QCommandLineParser>

#include <algorithm>

#include "send/Login.h"

namespace mailsend {

namespace {

// An option that is accepted and then forgotten: ParseOptions registers each one so that a mail
// program passing it is not turned away, and reads none of them back.
struct TIgnored {
    const char* name;
    // Must match how sendmail's callers write the option. If h were marked false, "-h3" would be
    // read as -h and an unknown -3 and the whole command line refused, and "-h 3" would leave "3"
    // among the recipients.
    bool takesValue;
};

// What mail programs pass to sendmail and that changes nothing here:
// delivery and error modes, hop count, queue options.
constexpr TIgnored kIgnored[] = {
    {"G", false}, {"h", true}, {"L", true}, {"m", false}, {"n", false}, {"O", true}, {"U", false},
};

// The text as UTF-8, the form in which TSendOptions and the error lines carry it.
std::string Bytes(const QString& text) { return text.toStdString(); }

}  // namespace

// The -N words in the form that goes on the wire: upper case, in a fixed order whatever order they
// were typed in, so "delay,success" gives "SUCCESS,DELAY". Null for what cannot be accepted: an
// unknown word, a word given twice, a blank beside a comma, an empty text, or never together with
// another word.
std::optional<std::string> DsnNotifyWords(const std::string& words) {
    const QStringList list = QString::fromStdString(words).toUpper().split(QLatin1Char(','));
    QStringList wire;
    // Collecting the known words, rather than checking each typed one, sets the order and takes
    // each word once at most.
    for (const char* word : {"SUCCESS", "FAILURE", "DELAY"})
        if (list.contains(QLatin1String(word))) wire << QLatin1String(word);
    // NEVER counts only when it is the whole list. In "never,delay" it stays an ordinary unmatched
    // word, and the size test below refuses the list.
    const bool never = list == QStringList{QStringLiteral("NEVER")};
    // A difference in size means that some typed word was unknown or repeated: "failure,failure"
    // has 2 entries but yields 1 word, and "delay,later" likewise.
    if (!never && (wire.isEmpty() || wire.size() != list.size())) return std::nullopt;
    return never ? std::string("NEVER") : Bytes(wire.join(QLatin1Char(',')));
}

// The -R word in upper case, or null when it is neither full nor hdrs; any letter case is taken.
std::optional<std::string> DsnReturnWord(const std::string& word) {
    const QString upper = QString::fromStdString(word).toUpper();
    if (upper != QLatin1String("FULL") && upper != QLatin1String("HDRS")) return std::nullopt;
    return Bytes(upper);
}

// Turns the arguments, program name first, into options, or into the text of the first usage error
// met. Values are checked even when --help is given, so "--help --timeout 0" is still an error.
std::variant<TSendOptions, TUsageError> ParseOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption readHeader(QStringLiteral("t"));
    // Two names of one option, so their values share one list: with "-f a -r b" the later one, b,
    // is the sender.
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
    const QCommandLineOption queue(QStringLiteral("queue"));
    const QCommandLineOption flush(QStringList{QStringLiteral("q"), QStringLiteral("flush")});
    const QCommandLineOption list(QStringLiteral("list"));
    // Has no short name, because -h is sendmail's hop count and is registered below among the
    // ignored options.
    const QCommandLineOption help(QStringLiteral("help"));
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption notify(QStringLiteral("N"), {}, QStringLiteral("never|success,failure,delay"));
    const QCommandLineOption returned(QStringLiteral("R"), {}, QStringLiteral("full|hdrs"));
    const QCommandLineOption envelopeId(QStringLiteral("V"), {}, QStringLiteral("envid"));
    const QCommandLineOption bodyType(QStringLiteral("B"), {}, QStringLiteral("7BIT|8BITMIME"));
    const QCommandLineOption domain(QStringLiteral("domain"), {}, QStringLiteral("name"));
    parser.addOptions({readHeader, from, fullName, dotIsText, mode, sendmailOption, verbose, config, host, port,
                       security, user, caFile, passwordCommand, timeout, auth, clientCert, clientKey, queue, flush,
                       list, help, version, notify, returned, envelopeId, bodyType, domain});
    // A letter in kIgnored must not also belong to an option above: QCommandLineParser refuses to
    // add a name twice, and the result of addOption is not looked at here.
    for (const TIgnored& ignored : kIgnored) {
        parser.addOption(ignored.takesValue
                             ? QCommandLineOption(QString::fromLatin1(ignored.name), {}, QStringLiteral("value"))
                             : QCommandLineOption(QString::fromLatin1(ignored.name)));
    }
    // parse() only reports an error, where process() would print it and end the program; this way
    // the caller decides on the output and the exit code.
    if (!parser.parse(arguments)) return TUsageError{Bytes(parser.errorText())};

    TSendOptions options;
    options.Help = parser.isSet(help);
    options.Version = parser.isSet(version);
    options.RecipientsFromHeader = parser.isSet(readHeader);
    options.Verbose = parser.isSet(verbose);
    options.DotEndsInput = !parser.isSet(dotIsText);
    // The name the program was started by, without its directories: "/usr/sbin/sendmail" gives
    // "sendmail". A link of that name, or of "mailq", thereby changes the behaviour without any
    // option.
    const QString called = arguments.isEmpty() ? QString() : arguments.constFirst().section(QLatin1Char('/'), -1);
    options.QueueByName = called == QLatin1String("sendmail");
    options.List = parser.isSet(list) || called == QLatin1String("mailq");
    options.Flush = parser.isSet(flush);
    if (parser.isSet(queue)) options.Queue = true;
    // Each -o is looked at, not just the last, so "-oi -oem" keeps the effect of -oi. The value
    // comes without its letter: "-odq" arrives as "dq". Unlike a -b mode, an unknown value is
    // passed over without an error.
    for (const QString& value : parser.values(sendmailOption)) {
        // -oi is -i, -odq stores without a try; -oem, -odi, -odb, -oQ/dir
        // and the rest set sendmail's modes.
        if (value == QLatin1String("i")) options.DotEndsInput = false;
        if (value == QLatin1String("dq")) options.QueueOnly = true;
    }
    // An unknown mode is an error because it asks for a different job altogether; passing over it
    // would treat the call as an ordinary delivery.
    for (const QString& value : parser.values(mode)) {
        // -bm delivers mail, -bp lists the queue.
        if (value == QLatin1String("p")) options.List = true;
        else if (value != QLatin1String("m")) return TUsageError{"mode -b" + Bytes(value) + " is not supported"};
    }
    // Has to follow the loop above, which may set List from -bp. A program called as mailq has
    // List set as well, so -q is refused there too.
    if (options.Flush && options.List) return TUsageError{"-q and -bp do not go together"};
    // The value given last wins: "--port 25 --port 587" gives "587". Null means the option was
    // absent, which differs from an empty value such as -f "". The isSet test also keeps
    // constLast() from being called on an empty list.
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
    // The result is used only as a check and the word is stored as typed; AuthWords() supplies the
    // choices, so the message names what the login code knows.
    if (options.Auth && !AuthFromWord(*options.Auth)) return TUsageError{"--auth takes " + AuthWords()};
    if (const auto words = last(notify)) {
        const std::optional<std::string> wire = DsnNotifyWords(*words);
        if (!wire) return TUsageError{"-N takes never, or any of success, failure and delay joined by commas"};
        options.DsnNotify = *wire;
    }
    if (const auto word = last(returned)) {
        const std::optional<std::string> wire = DsnReturnWord(*word);
        if (!wire) return TUsageError{"-R takes full or hdrs"};
        options.DsnReturn = *wire;
    }
    if (const auto id = last(envelopeId)) {
        // Blank to tilde, bytes 32 to 126: this shuts out control characters, line ends among
        // them, and each byte of a UTF-8 letter beyond ASCII. It holds for an empty id too, hence
        // the separate test for one.
        const bool printable =
            std::all_of(id->begin(), id->end(), [](unsigned char c) { return c >= ' ' && c <= '~'; });
        if (id->empty() || id->size() > 100 || !printable)
            return TUsageError{"-V takes an envelope id of 1 to 100 printable ASCII characters"};
        options.DsnEnvelopeId = *id;
    }
    // -B 7BIT says nothing the body does not; another type is not ours to judge.
    options.EightBitBody =
        parser.isSet(bodyType) && parser.values(bodyType).constLast().toUpper() == QLatin1String("8BITMIME");
    options.Domain = last(domain);
    // The name becomes part of the EHLO command, where a blank would split the argument and a line
    // end would end the command early.
    if (options.Domain && (options.Domain->empty() || options.Domain->find_first_of(" \t\r\n") != std::string::npos))
        return TUsageError{"--domain takes a host name"};
    options.ClientCert = last(clientCert);
    options.ClientKey = last(clientKey);
    // toInt wants the whole text to be a number that fits an int, so "30s" and "99999999999" fail.
    // Zero is refused because ServerOf reads a value of 0 or less as no timeout of its own.
    if (const auto seconds = last(timeout)) {
        bool ok = false;
        const int value = QString::fromStdString(*seconds).toInt(&ok);
        if (!ok || value <= 0) return TUsageError{"--timeout takes a number of seconds above 0"};
        options.TimeoutSeconds = value;
    }
    // What is left after the options, in the order given and with duplicates kept. Options may
    // also follow a recipient; after "--" even an address that starts with a dash lands here.
    for (const QString& recipient : parser.positionalArguments()) options.Recipients.push_back(Bytes(recipient));
    return options;
}

// Ends without a line break, which HelpText relies on when it puts its own blank line after it.
// The options of kIgnored are not mentioned.
std::string UsageLine() {
    return "usage: ostrel-vorbel-send [-t] [-i] [-f address] [-F name] [-v] [-N never|success,failure,delay] "
           "[-R full|hdrs] [-V envid] [-B 7BIT|8BITMIME] [--host host] [--port port] [--domain name] "
           "[--security none|starttls|tls] [--user name] [--ca-file file] [--password-command command] "
           "[--auth mechanism] [--client-cert file] [--client-key file] "
           "[--timeout seconds] [--config file] [--queue] [-odq] [--] [recipient...]\n"
           "       ostrel-vorbel-send -q | -bp [-v] [--config file] [--password-command command] [--timeout seconds]";
}

// Built at each call rather than held as a constant, because the --auth choices come from
// AuthWords(), the same source as the --auth error. A new option has to be added here and in
// UsageLine by hand, since nothing is drawn from the parser.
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
           "  -N never|success,failure,delay  which delivery reports the server should send back (DSN)\n"
           "  -R full|hdrs           a failure report carries the whole message, or its header\n"
           "  -V envid               the message's name in the delivery reports\n"
           "  -B 8BITMIME            the body may hold 8-bit bytes (found without it too)\n"
           "  --host, --port         the server, in place of the settings' HostName and Port\n"
           "  --domain name          the name the greeting gives, in place of the settings' [Send] Domain\n"
           "  --security             none, starttls or tls, in place of the settings' Security\n"
           "  --user                 the login name, in place of the settings' UserName\n"
           "  --ca-file              certificates to trust besides the system's\n"
           "  --password-command     a command whose first output line is the password (or the OAuth token)\n"
           "  --auth                 " + AuthWords() + "\n"
           "                         how to log in, in place of the settings' Auth (default: on)\n"
           "  --client-cert, --client-key  the TLS client certificate and its key (PEM files)\n"
           "  --timeout              seconds to wait on a silent server (default: those of RFC 5321)\n"
           "  --config, -C file      another settings file\n"
           "  --queue                keep the message in the outbox when the server cannot take it now\n"
           "  -odq                   put the message into the outbox without a try\n"
           "  -q, --flush            send the messages that wait in the outbox\n"
           "  -bp, --list            list the messages that wait in the outbox\n"
           "\n"
           "See ostrel-vorbel-send(1) for the exit codes.\n";
}

}  // namespace mailsend
