// SPDX-License-Identifier: MIT
// ostrel-vorbel-send: reads one message on standard input and submits it
// through the server of the window's settings file, as sendmail's command
// line does for mail programs and scripts. Everything that can be checked
// is checked before the connection: the options, the settings, the header,
// the envelope and the password.
#include <sys/stat.h>
#include <sysexits.h>
#include <unistd.h>

#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <chrono>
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
#include "send/SendOptions.h"
#include "send/Submission.h"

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

std::string WithoutBrackets(std::string address) {
    if (address.size() >= 2 && address.front() == '<' && address.back() == '>') address = address.substr(1, address.size() - 2);
    return address;
}

smtp::TSmtpSecurity SecurityFromOption(const std::string& word, bool& known) {
    known = true;
    if (strcasecmp(word.c_str(), "none") == 0) return smtp::smtpSecurityNone;
    if (strcasecmp(word.c_str(), "starttls") == 0) return smtp::smtpSecurityStartTls;
    if (strcasecmp(word.c_str(), "tls") == 0) return smtp::smtpSecurityImplicitTls;
    known = false;
    return smtp::smtpSecurityNone;
}

int Run(const mailsend::TSendOptions& options) {
    // Where the message goes: the settings file, then the options.
    const std::string settingsName = options.Config ? *options.Config : app::SettingsFileName(OV_WINDOW_PROGRAM);
    const platform::TIniFile ini(settingsName);
    struct stat info {};
    if (options.Config && ::stat(ini.Path().c_str(), &info) != 0) throw TRefusal{EX_CONFIG, "no settings file " + ini.Path()};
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
    if (!auth->Mechanism)
        throw TRefusal{EX_CONFIG, "this version cannot log in with " + std::string(auth->Word) + " yet"};
    const std::string clientCert = options.ClientCert ? *options.ClientCert : app::Utf8(account.ClientCertFile);
    if (!clientCert.empty() || options.ClientKey)
        throw TRefusal{EX_CONFIG, "this version cannot present a client certificate yet"};
    server.Mechanism = *auth->Mechanism;
    if (server.Security != smtp::smtpSecurityNone && auth->LogsIn) server.User = user;
    server.CaFile = options.CaFile ? *options.CaFile : app::Utf8(account.CaFile);
    if (!server.CaFile.empty() && ::access(server.CaFile.c_str(), R_OK) != 0)
        throw TRefusal{EX_CONFIG, "the CA file " + server.CaFile + " cannot be read"};
    if (options.TimeoutSeconds) {
        const std::chrono::milliseconds wait = std::chrono::seconds(*options.TimeoutSeconds);
        server.Timeouts = {wait, wait, wait, wait, wait, wait, wait};
    }

    // The header decides the envelope.
    mailsend::TMessageInput message(STDIN_FILENO, options.DotEndsInput);
    try {
        message.ReadHeader();
    } catch (const mailsend::TMessageError& e) {
        throw TRefusal{EX_DATAERR, std::string("nothing was sent: ") + e.what()};
    } catch (const mailsend::TInputError& e) {
        throw TRefusal{EX_IOERR, std::string("nothing was sent: ") + e.what()};
    }
    mailsend::TEnvelope envelope;
    auto addRecipient = [&envelope](const std::string& address) {
        if (std::find(envelope.Recipients.begin(), envelope.Recipients.end(), address) == envelope.Recipients.end())
            envelope.Recipients.push_back(address);
    };
    for (const std::string& argument : options.Recipients) {
        for (const std::string& address : mailsend::AddressesOf(argument)) {
            if (!mailsend::IsUsableAddress(address)) throw TRefusal{EX_USAGE, "not an address: " + argument};
            addRecipient(address);
        }
    }
    if (options.RecipientsFromHeader) {
        for (const mailsend::THeaderField& field : message.Fields()) {
            if (strcasecmp(field.Name.c_str(), "To") && strcasecmp(field.Name.c_str(), "Cc") &&
                strcasecmp(field.Name.c_str(), "Bcc"))
                continue;
            for (const std::string& address : mailsend::AddressesOf(field.Value())) {
                if (!mailsend::IsUsableAddress(address))
                    throw TRefusal{EX_DATAERR, "nothing was sent: not an address in " + field.Name + ": " + address};
                addRecipient(address);
            }
        }
    }
    if (envelope.Recipients.empty())
        throw options.RecipientsFromHeader ? TRefusal{EX_DATAERR, "nothing was sent: the message has no To, Cc or Bcc"}
                                           : TRefusal{EX_USAGE, "no recipient given"};
    message.RemoveAll("Bcc");

    const mailsend::THeaderField* fromField = message.Find("From");
    std::vector<std::string> fromAddresses;
    if (fromField) fromAddresses = mailsend::AddressesOf(fromField->Value());
    if (options.EnvelopeFrom) {
        envelope.From = WithoutBrackets(*options.EnvelopeFrom);
    } else if (!fromAddresses.empty()) {
        envelope.From = fromAddresses.front();
    } else {
        envelope.From = ini.ReadString("Data", "From", "");
        if (envelope.From.empty())
            throw TRefusal{EX_CONFIG, "no sender: give -f, a From field, or From in the [Data] section of " + ini.Path()};
    }
    if (!envelope.From.empty() && !mailsend::IsUsableAddress(envelope.From))
        throw TRefusal{options.EnvelopeFrom ? EX_USAGE : EX_DATAERR, "not a sender address: " + envelope.From};
    if (!fromField) {
        const std::string address = envelope.From.empty() ? ini.ReadString("Data", "From", "") : envelope.From;
        if (address.empty()) throw TRefusal{EX_DATAERR, "nothing was sent: no address for the From field"};
        message.Add("From", options.FullName && !options.FullName->empty()
                                ? Phrase(*options.FullName) + " <" + address + ">"
                                : address);
    }
    if (!message.Find("Date")) message.Add("Date", smtp::TCustomSmtpClient::FormatMessageDate(platform::Now()));
    if (!message.Find("Message-ID")) {
        const std::string domainOf = fromAddresses.empty() ? envelope.From : fromAddresses.front();
        message.Add("Message-ID",
                    smtp::TCustomSmtpClient::MakeMessageId(smtp::TCustomSmtpClient::MessageIdDomainFor(domainOf)));
    }

    if (!server.User.empty()) {
        try {
            if (options.PasswordCommand)
                server.Password = mailsend::PasswordFromCommand(*options.PasswordCommand);
            else if (auth->Token)
                server.Password = mailsend::AccessTokenFromSignIn(account, server.User, server.Host);
            else
                server.Password = mailsend::PasswordFromSecretStore(server.User, server.Host);
        } catch (const mailsend::TPasswordError& e) {
            throw TRefusal{EX_CONFIG, std::string("no password: ") + e.what()};
        } catch (const mailsend::TLoginError& e) {
            throw TRefusal{e.ExitCode, e.Text};
        }
    }

    mailsend::TSubmission submission(std::move(server), std::move(envelope), message,
                                 options.Verbose ? mailsend::TSubmission::TTrace(Trace) : nullptr);
    const mailsend::TOutcome outcome = submission.Run();
    // Silence on success, as sendmail keeps it, unless the dialogue was asked for.
    if (outcome.ExitCode != EX_OK || options.Verbose)
        for (const std::string& line : outcome.Lines) Say(line);
    return outcome.ExitCode;
}

}  // namespace

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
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
