// SPDX-License-Identifier: MIT
// The command line of ostrel-vorbel-send: the sendmail interface that mail
// programs call (recipients, -t, -f, -F, -i, -oi, --, and the options that
// mean nothing here, accepted and ignored), and the options that say where
// the message goes.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <string>
#include <vector>

namespace mailsend {

struct TSendOptions {
    std::vector<std::string> Recipients;
    bool RecipientsFromHeader = false;         // -t
    std::optional<std::string> EnvelopeFrom;   // -f, -r
    std::optional<std::string> FullName;       // -F
    bool DotEndsInput = true;                  // off with -i, -oi
    bool Verbose = false;                      // -v
    bool Help = false;
    bool Version = false;
    std::optional<std::string> Host;
    std::optional<std::string> Port;
    std::optional<std::string> Security;       // none, starttls, tls
    std::optional<std::string> User;
    std::optional<std::string> CaFile;
    std::optional<std::string> Config;         // --config, -C
    std::optional<std::string> PasswordCommand;
    std::optional<std::string> Auth;           // msmtp's mechanism names, send/Login.h
    std::optional<std::string> ClientCert;
    std::optional<std::string> ClientKey;
    std::optional<int> TimeoutSeconds;
};

// What was wrong with the command line, in words for the error line.
struct TUsageError {
    std::string Text;
};

// Reads the whole argv, the program name first; a TUsageError for anything that is not part of the
// interface.
std::variant<TSendOptions, TUsageError> ParseOptions(const QStringList& arguments);

// The one usage line, and the help text that --help prints.
std::string UsageLine();
std::string HelpText();

}  // namespace mailsend
