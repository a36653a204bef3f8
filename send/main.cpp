// SPDX-License-Identifier: MIT
// ostrel-vorbel-send: reads one message on standard input and submits it
// through the server of the window's settings file, as sendmail's command
// line does for mail programs and scripts. Everything that can be checked
// is checked before the connection: the options, the settings, the header,
// the envelope and the password; and the whole message is read (spooled)
// before it, so that the program writing it is never cut off. With
// queueing on, a message the server cannot take now waits in the outbox.
#include <iconv.h>
#include <langinfo.h>
#include <netdb.h>
#include <sys/stat.h>
#include <sysexits.h>
#include <unistd.h>

#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "account/Account.h"
#include "account/Settings.h"
#include "platform/IniFile.h"
#include "send/Addresses.h"
#include "send/Login.h"
#include "send/MessageInput.h"
#include "send/Password.h"
#include "send/Queue.h"
#include "send/SendOptions.h"
#include "send/Submission.h"
#include "smtp/AddressList.h"

namespace {

const char kName[] = "ostrel-vorbel-send";

void Say(const std::string& line) { std::fprintf(stderr, "%s: %s\n", kName, line.c_str()); }

void Trace(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// The outcome of a check before anything was sent.
struct TRefusal {
    int ExitCode;
    std::string Text;
};

// The From field's display name: an atom phrase as it stands, else a quoted
// string, else (beyond ASCII) an RFC 2047 encoded word.
std::string Phrase(const std::string& name) {
    bool plain = true;
    bool ascii = true;
    for (unsigned char c : name) {
        if (c >= 128) ascii = false;
        else if (c < 32 || c == 127 || std::strchr("()<>[]:;@\\,.\"", c)) plain = false;
    }
    if (!ascii) {
        const QByteArray encoded = QByteArray::fromStdString(name).toBase64();
        return "=?UTF-8?B?" + encoded.toStdString() + "?=";
    }
    if (plain) return name;
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') quoted += '\\';
        if (c != '\r' && c != '\n') quoted += c;
    }
    return quoted + "\"";
}

smtp::TSmtpSecurity SecurityFromOption(const std::string& word, bool& known) {
    known = true;
    if (strcasecmp(word.c_str(), "none") == 0) return smtp::smtpSecurityNone;
    if (strcasecmp(word.c_str(), "starttls") == 0) return smtp::smtpSecurityStartTls;
    if (strcasecmp(word.c_str(), "tls") == 0) return smtp::smtpSecurityImplicitTls;
    known = false;
    return smtp::smtpSecurityNone;
}

// The settings file: --config, else the user's own, else the first of
// $XDG_CONFIG_DIRS (/etc/xdg) that has one, for users who have none.
std::string SettingsName(const mailsend::TSendOptions& options) {
    if (options.Config) return *options.Config;
    const std::string name = app::SettingsFileName(OV_WINDOW_PROGRAM);
    struct stat info {};
    if (::stat(platform::TIniFile(name).Path().c_str(), &info) == 0) return name;
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string list = dirs && *dirs ? dirs : "/etc/xdg";
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        const std::string dir = list.substr(start, end - start);
        start = end + 1;
        if (dir.empty() || dir[0] != '/') continue;
        if (::stat((dir + "/" + name).c_str(), &info) == 0) return dir + "/" + name;
    }
    return name;
}

// The name EHLO gives: --domain, else the settings' [Send] Domain, else this
// host's fully qualified name, else "localhost". A bare host name is what
// servers that check the greeting refuse (Postfix's reject_non_fqdn_helo_hostname).
std::string GreetingName(const mailsend::TSendOptions& options, const platform::TIniFile& ini) {
    if (options.Domain) return *options.Domain;
    const std::string configured = ini.ReadString("Send", "Domain", "");
    if (!configured.empty()) return configured;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || !*host) return "localhost";
    if (std::strchr(host, '.')) return host;
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    std::string name = "localhost";
    if (::getaddrinfo(host, nullptr, &hints, &found) == 0 && found && found->ai_canonname &&
        std::strchr(found->ai_canonname, '.'))
        name = found->ai_canonname;
    if (found) ::freeaddrinfo(found);
    return name;
}

mailsend::TFlushOptions FlushOptions(const mailsend::TSendOptions& options, bool quiet, const app::TAccount& account,
                                     const std::string& greetingName) {
    mailsend::TFlushOptions flush;
    flush.Quiet = quiet;
    flush.Verbose = options.Verbose;
    flush.PasswordCommand = options.PasswordCommand;
    // A queued message of an OAuth account renews its token through the
    // sign-in the window left, as a message sent now does.
    flush.AccessToken = [account](const std::string& user, const std::string& host) {
        return mailsend::AccessTokenFromSignIn(account, user, host);
    };
    flush.TimeoutSeconds = options.TimeoutSeconds;
    flush.Domain = greetingName;
    flush.Say = Say;
    if (options.Verbose) flush.Trace = Trace;
    return flush;
}

// -q: every waiting message, after any other flush has ended.
int FlushOutbox(const mailsend::TSendOptions& options) {
    const app::TOutbox outbox;
    const app::TOutbox::TFlushLock lock(outbox, true);
    bool accountPresent = false;
    const platform::TIniFile ini(SettingsName(options));
    const app::TAccount account = app::TAccount::Load(ini, accountPresent);
    mailsend::Flush(outbox, FlushOptions(options, false, account, GreetingName(options, ini)));
    return outbox.Ids().empty() ? EX_OK : EX_TEMPFAIL;
}

// The addr-specs of an address list, as the envelope takes them; ";"
// parts entries too, as people write them.
std::vector<std::string> AddressesOf(const std::string& list) {
    namespace al = smtp::addresslist;
    std::vector<std::string> addresses;
    for (const al::Mailbox& box : al::Parse(list, al::Separators::CommaOrSemicolon).Mailboxes)
        addresses.push_back(box.Address);
    return addresses;
}

// The envelope, as sendmail makes it: the recipients given, and with -t
// those of the header's Resent-To, Resent-Cc and Resent-Bcc when it has
// any (a message sent on again), else of its To, Cc and Bcc, whose fields
// of blind copies are then taken out; the sender from -f, else the From
// field, else the settings.
mailsend::TEnvelope Envelope(const mailsend::TSendOptions& options, const platform::TIniFile& ini,
                             mailsend::TMessageInput& message) {
    mailsend::TEnvelope envelope;
    auto addRecipient = [&envelope](const std::string& address) {
        if (std::find(envelope.Recipients.begin(), envelope.Recipients.end(), address) == envelope.Recipients.end())
            envelope.Recipients.push_back(address);
    };
    for (const std::string& argument : options.Recipients) {
        for (const std::string& address : AddressesOf(argument)) {
            if (!mailsend::IsUsableAddress(address)) throw TRefusal{EX_USAGE, "not an address: " + argument};
            addRecipient(address);
        }
    }
    const bool resent = message.Find("Resent-To") || message.Find("Resent-Cc") || message.Find("Resent-Bcc");
    const auto namesRecipients = [prefix = std::string(resent ? "Resent-" : "")](const std::string& name) {
        for (const char* kind : {"To", "Cc", "Bcc"})
            if (strcasecmp(name.c_str(), (prefix + kind).c_str()) == 0) return true;
        return false;
    };
    if (options.RecipientsFromHeader) {
        for (const mailsend::THeaderField& field : message.Fields()) {
            if (!namesRecipients(field.Name)) continue;
            for (const std::string& address : AddressesOf(field.Value())) {
                if (!mailsend::IsUsableAddress(address))
                    throw TRefusal{EX_DATAERR, "nothing was sent: not an address in " + field.Name + ": " + address};
                addRecipient(address);
            }
        }
    }
    if (envelope.Recipients.empty())
        throw !options.RecipientsFromHeader ? TRefusal{EX_USAGE, "no recipient given"}
              : resent ? TRefusal{EX_DATAERR, "nothing was sent: its Resent-To, Resent-Cc and Resent-Bcc name nobody"}
                       : TRefusal{EX_DATAERR, "nothing was sent: the message has no To, Cc or Bcc"};
    message.RemoveAll("Bcc");
    message.RemoveAll("Resent-Bcc");

    const mailsend::THeaderField* fromField = message.Find("From");
    std::vector<std::string> fromAddresses;
    if (fromField) fromAddresses = AddressesOf(fromField->Value());
    if (options.EnvelopeFrom) {
        envelope.From = smtp::addresslist::SoleAddress(*options.EnvelopeFrom).value_or(*options.EnvelopeFrom);
    } else if (!fromAddresses.empty()) {
        envelope.From = fromAddresses.front();
    } else {
        envelope.From = ini.ReadString("Data", "From", "");
        if (envelope.From.empty())
            throw TRefusal{EX_CONFIG, "no sender: give -f, a From field, or From in the [Data] section of " + ini.Path()};
    }
    if (!envelope.From.empty() && !mailsend::IsUsableAddress(envelope.From))
        throw TRefusal{options.EnvelopeFrom ? EX_USAGE : EX_DATAERR, "not a sender address: " + envelope.From};
    return envelope;
}

// From the header on: the envelope, the spool, the password and the send.
int Submit(const mailsend::TSendOptions& options, const platform::TIniFile& ini, const app::TAccount& account,
           const mailsend::TAuthChoice& auth, bool queue, mailsend::TServer server,
           mailsend::TMessageInput& message) {
    try {
        message.ReadHeader();
    } catch (const mailsend::TMessageError& e) {
        throw TRefusal{EX_DATAERR, std::string("nothing was sent: ") + e.what()};
    } catch (const mailsend::TInputError& e) {
        throw TRefusal{EX_IOERR, std::string("nothing was sent: ") + e.what()};
    }
    const mailsend::TEnvelope envelope = Envelope(options, ini, message);
    // Fields added below may move the field's storage: its value is kept.
    const mailsend::THeaderField* fromField = message.Find("From");
    const std::optional<std::string> fromValue = fromField ? std::optional(fromField->Value()) : std::nullopt;
    if (!fromValue) {
        const std::string address = envelope.From.empty() ? ini.ReadString("Data", "From", "") : envelope.From;
        if (address.empty()) throw TRefusal{EX_DATAERR, "nothing was sent: no address for the From field"};
        message.Add("From", options.FullName && !options.FullName->empty()
                                ? Phrase(*options.FullName) + " <" + address + ">"
                                : address);
    }
    if (!message.Find("Date")) message.Add("Date", smtp::TCustomSmtpClient::FormatMessageDate(platform::Now()));
    if (!message.Find("Message-ID")) {
        const std::string domainOf = fromValue.value_or(envelope.From);
        message.Add("Message-ID",
                    smtp::TCustomSmtpClient::MakeMessageId(smtp::TCustomSmtpClient::MessageIdDomainFor(domainOf)));
    }

    // The whole message, before any connection: into the outbox when it
    // may wait there, else into a file of its own that goes with the program.
    app::TOutboxEnvelope stored;
    stored.From = envelope.From;
    stored.Recipients = envelope.Recipients;
    stored.Host = server.Host;
    stored.Port = server.Port;
    stored.Security = app::Utf8(app::SecurityWord(server.Security));
    stored.User = server.User;
    stored.CaFile = server.CaFile;
    // The default "on" is the mechanism of a file without the key.
    if (auth.LogsIn && auth.Mechanism != smtp::smtpAuthAuto) stored.Auth = auth.Word;
    stored.ClientCertFile = server.ClientCertFile;
    stored.ClientKeyFile = server.ClientKeyFile;
    stored.PasswordCommand = options.PasswordCommand.value_or("");
    stored.TimeoutSeconds = options.TimeoutSeconds.value_or(0);
    stored.DsnNotify = options.DsnNotify;
    stored.DsnReturn = options.DsnReturn;
    stored.DsnEnvelopeId = options.DsnEnvelopeId;
    stored.EightBit = options.EightBitBody;
    const app::TOutbox outbox;
    std::optional<app::TOutboxWriter> spool;
    try {
        spool.emplace(queue ? outbox.Begin(stored) : app::TOutbox::Spool(stored));
        for (std::string line; message.NextLine(line);) spool->AppendLine(line);
    } catch (const mailsend::TMessageError& e) {
        throw TRefusal{EX_DATAERR, std::string("nothing was sent: ") + e.what()};
    } catch (const mailsend::TInputError& e) {
        throw TRefusal{EX_IOERR, std::string("nothing was sent: ") + e.what()};
    } catch (const app::TOutboxError& e) {
        throw TRefusal{EX_CANTCREAT, std::string("nothing was sent: ") + e.what()};
    }
    app::TOutboxEntry entry = spool->Commit();
    if (options.QueueOnly) {
        if (options.Verbose) Say("queued: " + entry.Id());
        return EX_OK;
    }

    // What already waits goes first, quietly; a flush under way elsewhere
    // is left to it.
    std::map<std::string, std::string> unreachable;
    if (queue) {
        const app::TOutbox::TFlushLock lock(outbox, false);
        if (lock.Held()) unreachable = mailsend::Flush(outbox, FlushOptions(options, true, account, server.Domain));
    }
    if (const auto it = unreachable.find(mailsend::ServerName(server)); it != unreachable.end()) {
        Say("queued: " + entry.Id() + ": " + it->second);
        return EX_OK;
    }

    if (mailsend::NeedsSecret(server)) {
        try {
            if (options.PasswordCommand)
                server.Password = mailsend::PasswordFromCommand(*options.PasswordCommand);
            else if (auth.Token)
                server.Password = mailsend::AccessTokenFromSignIn(account, server.User, server.Host);
            else
                server.Password = mailsend::PasswordFromSecretStore(server.User, server.Host);
        } catch (const mailsend::TPasswordError& e) {
            if (queue) outbox.Remove(entry);
            throw TRefusal{EX_CONFIG, std::string("no password: ") + e.what()};
        } catch (const mailsend::TLoginError& e) {
            if (queue) outbox.Remove(entry);
            throw TRefusal{e.ExitCode, e.Text};
        }
    }

    mailsend::TSettled settled = mailsend::TSettled::Sent;
    mailsend::TOutcome outcome;
    try {
        outcome = mailsend::Deliver(entry, std::move(server),
                                    queue ? mailsend::TPartialDelivery::WhenOthersWait : mailsend::TPartialDelivery::Never,
                                    options.Verbose ? mailsend::TSubmission::TTrace(Trace) : nullptr,
                                    queue ? &outbox : nullptr, false, settled);
    } catch (const app::TOutboxError& e) {
        throw TRefusal{EX_CANTCREAT, std::string("the outbox: ") + e.what()};
    }
    // Silence on success, as sendmail keeps it, unless the dialogue was asked for.
    if (!queue || settled != mailsend::TSettled::Kept) {
        if (outcome.ExitCode != EX_OK || options.Verbose)
            for (const std::string& line : outcome.Lines) Say(line);
        return outcome.ExitCode;
    }
    // Kept: the message is in good hands, as with a mail server that queues.
    if (outcome.Delivered) {
        for (const std::string& line : outcome.Lines) Say(line);
        std::string waiting;
        for (const std::string& address : outcome.Deferred) waiting += (waiting.empty() ? "<" : ", <") + address + ">";
        Say("queued: " + entry.Id() + ": for " + waiting);
    } else {
        if (options.Verbose)
            for (const std::string& line : outcome.Lines) Say(line);
        Say("queued: " + entry.Id() + ": " + (outcome.Deferred.empty() ? outcome.Lines.back() : outcome.Reply));
    }
    return EX_OK;
}

int Run(const mailsend::TSendOptions& options) {
    if (options.List) {
        std::fputs(mailsend::ListText(app::TOutbox(), std::time(nullptr)).c_str(), stdout);
        return EX_OK;
    }
    if (options.Flush) return FlushOutbox(options);

    // Where the message goes: the settings file, then the options.
    const platform::TIniFile ini(SettingsName(options));
    struct stat info {};
    if (options.Config && ::stat(ini.Path().c_str(), &info) != 0) throw TRefusal{EX_CONFIG, "no settings file " + ini.Path()};
    const bool queue = options.QueueOnly || options.Queue.value_or(ini.ReadBool("Send", "Queue", options.QueueByName));
    mailsend::TServer server;
    server.Host = options.Host ? *options.Host : ini.ReadString("Data", "HostName", "");
    server.Port = options.Port ? *options.Port : ini.ReadString("Data", "Port", "smtp");
    if (server.Host.empty())
        throw TRefusal{EX_CONFIG, "no server: give --host, or HostName in the [Data] section of " + ini.Path()};
    bool accountPresent = false;
    const app::TAccount account = app::TAccount::Load(ini, accountPresent);
    server.Security = account.Security;
    if (options.Security) {
        bool known = false;
        server.Security = SecurityFromOption(*options.Security, known);
        if (!known) throw TRefusal{EX_USAGE, "--security takes none, starttls or tls"};
    }
    // As in the window: a login only over TLS, and only with a user name.
    const std::string user = options.User ? *options.User : app::Utf8(account.UserName);
    if (options.User && server.Security == smtp::smtpSecurityNone)
        throw TRefusal{EX_CONFIG, "a login needs --security starttls or tls: the password would go out in clear"};
    // How to log in: --auth, else the settings' Auth (msmtp's names).
    const std::string authWord = options.Auth ? *options.Auth : app::Utf8(account.Auth);
    const std::optional<mailsend::TAuthChoice> auth = mailsend::AuthFromWord(authWord.empty() ? "on" : authWord);
    if (!auth) throw TRefusal{EX_CONFIG, "Auth in " + ini.Path() + " takes " + mailsend::AuthWords()};
    // The client certificate, for EXTERNAL or a server that asks for one.
    server.ClientCertFile = options.ClientCert ? *options.ClientCert : app::Utf8(account.ClientCertFile);
    server.ClientKeyFile = options.ClientKey ? *options.ClientKey : app::Utf8(account.ClientKeyFile);
    if (server.ClientCertFile.empty() && !server.ClientKeyFile.empty())
        throw TRefusal{EX_CONFIG, "a client key without its certificate: give --client-cert too"};
    if (auth->Certificate && server.ClientCertFile.empty())
        throw TRefusal{EX_CONFIG, "--auth external needs a client certificate: give --client-cert, or ClientCertFile "
                                  "in the [Account] section of " + ini.Path()};
    if (!server.ClientCertFile.empty() && server.Security == smtp::smtpSecurityNone)
        throw TRefusal{EX_CONFIG, "a client certificate needs --security starttls or tls"};
    for (const std::string* file : {&server.ClientCertFile, &server.ClientKeyFile})
        if (!file->empty() && ::access(file->c_str(), R_OK) != 0)
            throw TRefusal{EX_CONFIG, "the client certificate file " + *file + " cannot be read"};
    server.Mechanism = auth->Mechanism;
    if (server.Security != smtp::smtpSecurityNone && auth->LogsIn) server.User = user;
    server.CaFile = options.CaFile ? *options.CaFile : app::Utf8(account.CaFile);
    if (!server.CaFile.empty() && ::access(server.CaFile.c_str(), R_OK) != 0)
        throw TRefusal{EX_CONFIG, "the CA file " + server.CaFile + " cannot be read"};
    if (options.TimeoutSeconds) server.Timeouts = smtp::TSmtpTimeouts::All(std::chrono::seconds(*options.TimeoutSeconds));
    server.Domain = GreetingName(options, ini);

    // The header decides the envelope. A message refused from here on is
    // still read to its end.
    mailsend::TMessageInput message(STDIN_FILENO, options.DotEndsInput);
    try {
        return Submit(options, ini, account, *auth, queue, std::move(server), message);
    } catch (const TRefusal&) {
        message.Drain();
        throw;
    }
}


// The arguments in the locale's encoding, as UTF-8 (Qt takes every locale
// for UTF-8): a name given as ISO 8859-1 under such a locale arrives whole.
// Bytes that are not of that encoding stay as they are.
QStringList Arguments(int argc, char* argv[]) {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    const bool utf8 = !codeset || strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "ANSI_X3.4-1968") == 0;
    iconv_t convert = utf8 ? reinterpret_cast<iconv_t>(-1) : iconv_open("UTF-8", codeset);
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        std::string text = argv[i];
        if (convert != reinterpret_cast<iconv_t>(-1)) {
            std::string out(text.size() * 4, '\0');
            char* in = text.data();
            size_t inLeft = text.size();
            char* to = out.data();
            size_t outLeft = out.size();
            iconv(convert, nullptr, nullptr, nullptr, nullptr);
            if (iconv(convert, &in, &inLeft, &to, &outLeft) != static_cast<size_t>(-1) && inLeft == 0)
                text.assign(out.data(), out.size() - outLeft);
        }
        arguments << QString::fromStdString(text);
    }
    if (convert != reinterpret_cast<iconv_t>(-1)) iconv_close(convert);
    std::setlocale(LC_CTYPE, "C");
    return arguments;
}

}  // namespace

int main(int argc, char* argv[]) {
    const QStringList arguments = Arguments(argc, argv);
    const auto parsed = mailsend::ParseOptions(arguments);
    if (const auto* error = std::get_if<mailsend::TUsageError>(&parsed)) {
        Say(error->Text);
        std::fprintf(stderr, "%s\n", mailsend::UsageLine().c_str());
        return EX_USAGE;
    }
    const auto& options = std::get<mailsend::TSendOptions>(parsed);
    if (options.Help) {
        std::fputs(mailsend::HelpText().c_str(), stdout);
        return EX_OK;
    }
    if (options.Version) {
        std::printf("%s %s\n", kName, OV_VERSION);
        return EX_OK;
    }
    try {
        return Run(options);
    } catch (const TRefusal& refusal) {
        Say(refusal.Text);
        return refusal.ExitCode;
    } catch (const std::exception& e) {
        Say(std::string("nothing was sent: ") + e.what());
        return EX_SOFTWARE;
    }
}
