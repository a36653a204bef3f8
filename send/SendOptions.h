// SPDX-License-Identifier: MIT
// The command line of ostrel-vorbel-send: the sendmail interface that mail
// programs call (recipients, -t, -f, -F, -i, -oi, --, the DSN requests -N,
// -R and -V of RFC 3461, the body type -B, the queue's -odq, -q and -bp,
// and the options that mean nothing here, accepted and ignored),
// the options that say where the message goes, and the name it was called
// by (sendmail queues, mailq lists).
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
    // --queue; unset: the settings' [Send] Queue, else on when called as sendmail.
    std::optional<bool> Queue;
    bool QueueByName = false;  // called as sendmail
    bool QueueOnly = false;    // -odq: into the outbox without a try
    bool Flush = false;        // -q, --flush
    bool List = false;         // -bp, --list, or called as mailq
    // Delivery status notifications, as the words go on the wire: -N
    // ("NEVER", or any of "SUCCESS,FAILURE,DELAY"), -R ("FULL", "HDRS"), -V.
    std::string DsnNotify;
    std::string DsnReturn;
    std::string DsnEnvelopeId;
    bool EightBitBody = false;           // -B 8BITMIME
    std::optional<std::string> Domain;   // --domain: the name EHLO gives
};

// -N's words in their wire form ("success,delay" gives "SUCCESS,DELAY");
// none for a list that is not one.
std::optional<std::string> DsnNotifyWords(const std::string& words);
// -R's word in its wire form ("hdrs" gives "HDRS"); none for another.
std::optional<std::string> DsnReturnWord(const std::string& word);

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
