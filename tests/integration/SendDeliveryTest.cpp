// SPDX-License-Identifier: MIT
// ostrel-vorbel-send behind real mail programs and a real server: git
// send-email sends a two-patch series and mutt a message with an
// attachment through it to the private Postfix, and the Maildir shows them
// whole; Postfix's delivery reports come for -N success (and mutt's
// dsn_notify), none for -N never; a server that checks the greeting's name
// refuses a bare one; EHLO reaches SMTPUTF8 and 8BITMIME; the login's password comes from a command, or from the window's
// entry in a real secret store (the SecretStore tests run inside
// scripts/with-secret-store); a host name whose first address refuses
// (from a private /etc/hosts) reaches the server through its second.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "account/Outbox.h"
#include "account/SecretStore.h"
#include "tests/send/RunProgram.h"
#include "tests/support/LoopbackAddresses.h"
#include "tests/support/Maildir.h"
#include "tests/support/MimeReadBack.h"
#include "tests/support/PostfixTlsEnv.h"
#include "tests/support/PrivateHosts.h"

namespace {

using sendtest::ProgramResult;
using sendtest::RunProgram;
using testsupport::LoopbackAddress;
using testsupport::MailMessage;
using testsupport::PrivateHosts;

namespace fs = std::filesystem;

// Before main: entering a namespace needs a process of one thread. The
// program keeps the machine's network, where Postfix listens.
const bool kPrivateHosts = PrivateHosts::Enter(PrivateHosts::Network::System);

std::string Unique(const std::string& what) {
    return what + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

void Write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

class SendDelivery : public testsupport::PostfixTlsTest {
protected:
    void SetUp() override {
        PostfixTlsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        work_ = fs::temp_directory_path() / Unique("ov-send-delivery");
        fs::create_directories(work_ / "config");
    }
    void TearDown() override {
        if (!work_.empty()) fs::remove_all(work_);
    }
    // A command line run by the shell in the scratch directory, with a home
    // and a configuration of its own.
    ProgramResult Shell(const std::string& command, const std::string& input = {}) {
        return RunProgram("/bin/sh", {"-c", "cd '" + work_.string() + "' && " + command}, input,
                          {{"HOME", work_.string()}, {"XDG_CONFIG_HOME", (work_ / "config").string()},
                           {"GIT_CONFIG_NOSYSTEM", "1"}});
    }
    std::string Sender(const std::string& extra = {}) const {
        return std::string(OV_SEND_PROGRAM) + " --host 127.0.0.1 --port " + Server().PortText() + extra;
    }
    ProgramResult Send(const std::vector<std::string>& args, const std::string& message) {
        return RunProgram(OV_SEND_PROGRAM, args, message,
                          {{"XDG_CONFIG_HOME", (work_ / "config").string()},
                           {"XDG_CONFIG_DIRS", (work_ / "config").string()},
                           {"XDG_STATE_HOME", (work_ / "state").string()}});
    }
    app::TOutbox Outbox() const { return app::TOutbox((work_ / "state" / "ostrel-vorbel" / "outbox").string()); }
    std::vector<std::string> Login(uint16_t port, const std::string& security) const {
        return {"--host", "127.0.0.1", "--port", std::to_string(port), "--security", security,
                "--ca-file", TlsServer().caFile, "--user", TlsServer().user};
    }
    fs::path work_;
};

std::string BodyOfPatch(const std::string& patch) { return patch.substr(patch.find("\n\n") + 2); }

// -t reads its lists as RFC 5322 does: a comma in a name or a comment, a
// group, a blank before a colon, Resent- fields, an mbox "From " line and a
// CR in a value. Each message reaches exactly the mailboxes listed, and no
// Bcc field reaches anyone.
TEST_F(SendDelivery, RecipientsFromTheHeaderAsRfc5322ReadsThem) {
    const std::string token = Unique("lists");
    const struct {
        std::string fields;
        std::multiset<std::string> recipients;
        std::string to;
    } cases[] = {
        {"To: Doe, Ann <ann@x.example>, bob@x.example (Bob, Doe)\nBcc : carl@x.example\n",
         {"ann@x.example", "bob@x.example", "carl@x.example"}, "Doe, Ann <ann@x.example>, bob@x.example (Bob, Doe)"},
        {"To: Team: dan@x.example, eve@x.example;\nCc: \"Doe, Fay\" Jr <fay@x.example>\n",
         {"dan@x.example", "eve@x.example", "fay@x.example"}, "Team: dan@x.example, eve@x.example;"},
        {"To: old@x.example\nResent-To: gil@x.example\nResent-Bcc: hal@x.example\n", {"gil@x.example", "hal@x.example"},
         "old@x.example"},
    };
    Mailbox().Clear();
    size_t total = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string message = "From 8f3a2c Mon Sep 17 00:00:00 2001\nFrom: a@x.example\n" + cases[i].fields +
                                    "Subject: " + token + "-" + std::to_string(i) + "\rBcc: ivy@x.example\n\nbody\n";
        const ProgramResult sent = Send({"--host", "127.0.0.1", "--port", Server().PortText(), "-t"}, message);
        ASSERT_EQ(sent.exitCode, 0) << sent.standardError;
        total += cases[i].recipients.size();
    }
    ASSERT_TRUE(Mailbox().WaitForCount(total));
    std::vector<std::multiset<std::string>> deliveredTo(std::size(cases));
    for (const fs::path& file : Mailbox().Messages()) {
        const MailMessage message = testsupport::ReadMessage(file);
        const std::string subject = message.Header("Subject").value_or("");
        if (!subject.starts_with(token + "-")) continue;
        const size_t i = std::stoul(subject.substr(token.size() + 1));
        ASSERT_LT(i, std::size(cases));
        EXPECT_EQ(subject, token + "-" + std::to_string(i) + " Bcc: ivy@x.example");
        EXPECT_EQ(message.Header("To"), cases[i].to);
        EXPECT_FALSE(message.Header("Bcc")) << message.header;
        EXPECT_FALSE(message.Header("Resent-Bcc")) << message.header;
        EXPECT_FALSE(message.header.starts_with("From ")) << message.header;
        deliveredTo[i].insert(message.Header("Delivered-To").value_or(""));
    }
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(deliveredTo[i], cases[i].recipients) << cases[i].fields;
    EXPECT_EQ(Mailbox().Count(), total) << "no copy to anyone not listed";
}

TEST_F(SendDelivery, GitSendEmailSendsATwoPatchSeries) {
    const std::string token = Unique("series");
    const ProgramResult made = Shell(
        "git init -q repo && cd repo && git config user.name 'A U Thor' && git config user.email author@example.org"
        " && printf 'one\\n' > f && git add f && git commit -qm init"
        " && printf 'two\\n.\\n' >> f && git commit -qam '" + token + " second line'"
        " && printf 'three\\n' >> f && git commit -qam '" + token + " third line'"
        " && git format-patch -q -2 -o ../patches");
    ASSERT_EQ(made.exitCode, 0) << made.standardError;
    const ProgramResult sent = Shell("cd repo && git send-email --sendmail-cmd='" + Sender() +
                                     "' --to rcpt@example.org --suppress-cc=all --confirm=never --quiet ../patches/*");
    ASSERT_EQ(sent.exitCode, 0) << sent.standardError;

    const auto first = Mailbox().WaitForMessage("[PATCH 1/2] " + token);
    const auto second = Mailbox().WaitForMessage("[PATCH 2/2] " + token);
    ASSERT_TRUE(first && second);
    std::vector<fs::path> patches(fs::directory_iterator(work_ / "patches"), fs::directory_iterator());
    std::sort(patches.begin(), patches.end());
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(first->body, BodyOfPatch(testsupport::ReadFile(patches[0])));
    EXPECT_EQ(second->body, BodyOfPatch(testsupport::ReadFile(patches[1])));
    EXPECT_EQ(first->Header("From"), "A U Thor <author@example.org>");
    EXPECT_EQ(first->Header("Return-Path"), "<author@example.org>");
    // The series is one thread: the second answers the first.
    ASSERT_TRUE(first->Header("Message-Id"));
    EXPECT_EQ(second->Header("In-Reply-To"), first->Header("Message-Id"));
    EXPECT_EQ(second->Header("References"), first->Header("Message-Id"));
}

TEST_F(SendDelivery, MuttSendsAMessageWithAnAttachment) {
    const std::string token = Unique("mutt");
    std::string bytes = "attached \x00\x01\xff bytes\r\nand a line\n.\n";
    bytes += std::string(3000, 'z');
    Write(work_ / "attachment.bin", bytes);
    Write(work_ / "muttrc", "set sendmail=\"" + Sender() + "\"\nset from=\"Ann Sender <ann@example.org>\"\n"
                            "set use_from=yes\nset record=\"\"\nset charset=\"utf-8\"\n");
    const ProgramResult sent =
        Shell("mutt -n -F muttrc -s '" + token + "' -a attachment.bin -- rcpt@example.org", "Hello from mutt\n");
    ASSERT_EQ(sent.exitCode, 0) << sent.standardError;

    const auto message = Mailbox().WaitForMessage(token);
    ASSERT_TRUE(message);
    std::string error;
    const auto read = testsupport::ReadBack(message->path, "default", work_, error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->AllDefects(), "");
    ASSERT_EQ(read->parts.size(), 2u);
    EXPECT_EQ(read->parts[0].bytes, "Hello from mutt\n");
    EXPECT_EQ(read->parts[1].filename, "attachment.bin");
    EXPECT_EQ(read->parts[1].bytes, bytes);
}

// The password from --password-command, over both kinds of TLS; the
// server's refusal of a wrong one is exit status 77.
TEST_F(SendDelivery, PasswordFromACommand) {
    for (const auto& [port, security] : {std::pair{TlsServer().tlsPort, "tls"}, {TlsServer().submissionPort, "starttls"}}) {
        const std::string token = Unique(security);
        std::vector<std::string> args = Login(port, security);
        args.insert(args.end(), {"--password-command", "printf '%s\\n' '" + TlsServer().password + "'", "b@example.org"});
        const ProgramResult sent = Send(args, "From: a@example.org\nSubject: " + token + "\n\nbody\n");
        EXPECT_EQ(sent.exitCode, 0) << sent.standardError;
        EXPECT_EQ(sent.standardError, "");
        EXPECT_TRUE(Mailbox().WaitForMessage(token)) << security;
    }
    std::vector<std::string> args = Login(TlsServer().tlsPort, "tls");
    args.insert(args.end(), {"--password-command", "echo wrong", "b@example.org"});
    const ProgramResult refused = Send(args, "From: a@example.org\n\nbody\n");
    EXPECT_EQ(refused.exitCode, 77);
    EXPECT_EQ(refused.standardError.rfind("ostrel-vorbel-send: the server refused the login of " + TlsServer().user +
                                              ": 535 ",
                                          0),
              0u)
        << refused.standardError;
}

// The message whose stored text holds every needle, once count messages
// have arrived; nullopt when none does.
std::optional<MailMessage> FindMessage(const testsupport::Maildir& mailbox, const std::vector<std::string>& needles) {
    for (const fs::path& file : mailbox.Messages()) {
        MailMessage message = testsupport::ReadMessage(file);
        if (std::all_of(needles.begin(), needles.end(),
                        [&](const std::string& n) { return message.text.find(n) != std::string::npos; }))
            return message;
    }
    return std::nullopt;
}

// Postfix's report for -N success reaches the sender's mailbox as a
// multipart/report of report-type delivery-status, naming the recipient
// as ORCPT gave it; -N never makes none. The -N never message goes first,
// so that its report, were one made, would come before the other's.
TEST_F(SendDelivery, DsnSuccessReportArrivesAndNeverMakesNone) {
    const std::string never = Unique("dsn-never");
    const std::string success = Unique("dsn-success");
    const ProgramResult quiet = Send({"--host", "127.0.0.1", "--port", Server().PortText(), "-N", "never", "-V", never,
                                      "-f", "sender@example.org", "b@example.org"},
                                     "From: sender@example.org\nSubject: " + never + "\n\nbody\n");
    ASSERT_EQ(quiet.exitCode, 0) << quiet.standardError;
    const ProgramResult asked =
        Send({"--host", "127.0.0.1", "--port", Server().PortText(), "-v", "-N", "success", "-R", "hdrs", "-V", success,
              "-f", "sender@example.org", "c+tag@example.org"},
             "From: sender@example.org\nSubject: " + success + "\n\nbody\n");
    ASSERT_EQ(asked.exitCode, 0) << asked.standardError;
    EXPECT_NE(asked.standardError.find("> RCPT TO:<c+tag@example.org> NOTIFY=SUCCESS ORCPT=rfc822;c+2Btag@example.org"),
              std::string::npos) << asked.standardError;
    EXPECT_NE(asked.standardError.find("ostrel-vorbel-send: delivery reports requested\n"), std::string::npos);

    const auto report = Mailbox().WaitForMessage("Original-Envelope-Id: " + success);
    ASSERT_TRUE(report) << "no success report";
    EXPECT_EQ(report->Header("Delivered-To"), "sender@example.org");
    std::string error;
    const auto read = testsupport::ReadBack(report->path, "default", work_, error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->type, "multipart/report");
    const std::optional<std::string> type = read->Header("Content-Type");
    ASSERT_TRUE(type);
    EXPECT_TRUE(type->find("report-type=\"delivery-status\"") != std::string::npos ||
                type->find("report-type=delivery-status") != std::string::npos)
        << *type;
    EXPECT_NE(report->text.find("Action: delivered"), std::string::npos) << report->text;
    EXPECT_NE(report->text.find("Original-Recipient: rfc822;c+tag@example.org"), std::string::npos) << report->text;
    EXPECT_FALSE(FindMessage(Mailbox(), {"Original-Envelope-Id: " + never})) << "a report for -N never";
    EXPECT_TRUE(Mailbox().WaitForMessage("Subject: " + never));
}

// mutt with dsn_notify and dsn_return passes -N and -R; the report comes.
TEST_F(SendDelivery, MuttAsksForASuccessReport) {
    const std::string token = Unique("mutt-dsn");
    Write(work_ / "muttrc", "set sendmail=\"" + Sender() + "\"\nset from=\"Ann Sender <ann@example.org>\"\n"
                            "set use_from=yes\nset record=\"\"\nset dsn_notify=\"success\"\nset dsn_return=\"hdrs\"\n");
    const size_t before = Mailbox().Count();
    const ProgramResult sent = Shell("mutt -n -F muttrc -s '" + token + "' -- rcpt@example.org", "Hello\n");
    ASSERT_EQ(sent.exitCode, 0) << sent.standardError;
    ASSERT_TRUE(Mailbox().WaitForCount(before + 2)) << "the message and its report";
    ASSERT_TRUE(Mailbox().WaitForMessage("Subject: " + token));
    const auto report = FindMessage(Mailbox(), {"report-type=delivery-status", "Action: delivered", token});
    ASSERT_TRUE(report) << "no success report";
    EXPECT_EQ(report->Header("Delivered-To"), "ann@example.org");
}

// A server that wants a fully qualified name in the greeting (Postfix's
// reject_non_fqdn_helo_hostname, judged at RCPT TO) refuses a bare one,
// and the refusal names the greeting; --domain gets the message through.
TEST_F(SendDelivery, GreetingNameThatTheServerChecks) {
    const char* port = std::getenv("OV_SMTP_HELO_PORT");
    ASSERT_TRUE(port && *port) << "OV_SMTP_HELO_PORT not set";
    Write(work_ / "config" / "ostrel-vorbel.ini", "[Send]\nDomain=bare-name\n");
    const std::string token = Unique("helo");
    const std::string message = "From: a@example.org\nSubject: " + token + "\n\nbody\n";
    const ProgramResult refused = Send({"--host", "127.0.0.1", "--port", port, "b@example.org"}, message);
    EXPECT_EQ(refused.exitCode, 69);
    EXPECT_EQ(refused.standardError.rfind("ostrel-vorbel-send: the server refused the greeting EHLO bare-name: 504 "
                                          "5.5.2 <bare-name>: Helo command rejected",
                                          0),
              0u)
        << refused.standardError;
    const ProgramResult sent =
        Send({"--host", "127.0.0.1", "--port", port, "--domain", "client.example.org", "b@example.org"}, message);
    EXPECT_EQ(sent.exitCode, 0) << sent.standardError;
    const auto delivered = Mailbox().WaitForMessage(token);
    ASSERT_TRUE(delivered);
    EXPECT_NE(delivered->Header("Received")->find("client.example.org"), std::string::npos);
}

// EHLO learns SMTPUTF8 and 8BITMIME on the plain port: a UTF-8 recipient
// and an 8-bit body arrive as they were written.
TEST_F(SendDelivery, Utf8RecipientAndEightBitBody) {
    const std::string token = Unique("utf8");
    const std::string body = "gr\xc3\xbc\xc3\x9f \xe2\x82\xac\n";
    const ProgramResult sent =
        Send({"--host", "127.0.0.1", "--port", Server().PortText(), "-v", "j\xc3\xb6rg@example.org"},
             "From: a@example.org\nSubject: " + token + "\nContent-Type: text/plain; charset=utf-8\n\n" + body);
    ASSERT_EQ(sent.exitCode, 0) << sent.standardError;
    EXPECT_NE(sent.standardError.find("> MAIL FROM:<a@example.org> BODY=8BITMIME SMTPUTF8\n"), std::string::npos)
        << sent.standardError;
    const auto delivered = Mailbox().WaitForMessage(token);
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->Header("Delivered-To"), "j\xc3\xb6rg@example.org");
    EXPECT_EQ(delivered->body, body);
}

// Catches a command line that gives up on the first address of a host:
// ::1 refuses (Postfix listens on 127.0.0.1 only), 127.0.0.1 takes the
// message. When both refuse, the error names the host and the count.
TEST_F(SendDelivery, HostWhoseFirstAddressRefusesIsReachedThroughTheSecond) {
    ASSERT_TRUE(kPrivateHosts) << PrivateHosts::Problem();
    PrivateHosts::Give("two-addresses.test", {"::1", "127.0.0.1"});
    LoopbackAddress refusing("::1", Server().port, LoopbackAddress::Refuses);
    ASSERT_TRUE(refusing.Valid()) << refusing.Problem();
    const std::string token = Unique("two-addresses");
    const ProgramResult sent = Send({"--host", "two-addresses.test", "--port", Server().PortText(), "b@example.org"},
                                    "From: a@example.org\nSubject: " + token + "\n\nbody\n");
    EXPECT_EQ(sent.exitCode, 0) << sent.standardError;
    EXPECT_EQ(sent.standardError, "");
    EXPECT_TRUE(Mailbox().WaitForMessage(token));

    const uint16_t closed = testsupport::FreePortOn({"::1", "127.0.0.1"});
    ASSERT_NE(closed, 0);
    const ProgramResult refused = Send({"--host", "two-addresses.test", "--port", std::to_string(closed),
                                        "b@example.org"}, "From: a@example.org\n\nbody\n");
    EXPECT_EQ(refused.exitCode, 75);  // worth a later try
    EXPECT_EQ(refused.standardError, "ostrel-vorbel-send: the connection to two-addresses.test port " +
                                         std::to_string(closed) + " failed: two-addresses.test: Connection refused, "
                                         "2 addresses tried\n");
    PrivateHosts::Reset();
}

// What -odq stored goes out through the account stored with it (STARTTLS,
// the login, the CA file, the password command) byte for byte as it was
// stored, and leaves the outbox.
TEST_F(SendDelivery, FlushDeliversTheStoredBytes) {
    const std::string token = Unique("flush");
    Write(work_ / "password", TlsServer().password + "\n");
    std::vector<std::string> args = Login(TlsServer().submissionPort, "starttls");
    args.insert(args.end(), {"--password-command", "cat '" + (work_ / "password").string() + "'", "-odq", "-i",
                             "b@example.org"});
    const std::string message = "From: Ann <a@example.org>\nTo: b@example.org\nSubject: " + token +
                                "\n\nfirst line\n.\n..two dots\n\xc3\xa9t\xc3\xa9\n" + std::string(3000, 'x') + "\nlast";
    const ProgramResult stored = Send(args, message);
    ASSERT_EQ(stored.exitCode, 0) << stored.standardError;
    const std::vector<std::string> ids = Outbox().Ids();
    ASSERT_EQ(ids.size(), 1u);
    const std::string file = testsupport::ReadFile(fs::path(Outbox().Directory()) / "new" / ids[0]);
    EXPECT_EQ(file.find(TlsServer().password), std::string::npos) << "never the password";
    std::string queued = file.substr(file.find("\n\n") + 2);

    const ProgramResult flushed = Send({"-q"}, "");
    EXPECT_EQ(flushed.exitCode, 0) << flushed.standardError;
    EXPECT_EQ(flushed.standardError, "");
    EXPECT_TRUE(Outbox().Ids().empty());
    const auto delivered = Mailbox().WaitForMessage(token);
    ASSERT_TRUE(delivered);
    // Postfix stores LF line ends, and puts its own trace fields first.
    std::string expected;
    for (char c : queued)
        if (c != '\r') expected += c;
    ASSERT_GE(delivered->text.size(), expected.size());
    EXPECT_EQ(delivered->text.substr(delivered->text.size() - expected.size()), expected);
    const std::string trace = delivered->text.substr(0, delivered->text.size() - expected.size());
    for (const std::string& line : testsupport::Split(trace, '\n')) {
        if (line.empty() || line[0] == ' ' || line[0] == '\t') continue;
        const std::string name = line.substr(0, line.find(':'));
        EXPECT_TRUE(name == "Return-Path" || name == "X-Original-To" || name == "Delivered-To" || name == "Received")
            << line;
    }
}

// Two flushes at once, a timer's and a person's, over 50 waiting messages:
// each message arrives once.
TEST_F(SendDelivery, TwoFlushesAtOnceDeliverEachMessageOnce) {
    const std::string token = Unique("twice");
    const size_t before = Mailbox().Count();
    for (int i = 0; i < 50; ++i) {
        const ProgramResult stored =
            Send({"--host", "127.0.0.1", "--port", Server().PortText(), "-odq", "b@example.org"},
                 "From: a@example.org\nSubject: " + token + " number " + std::to_string(i) + " end\n\nbody\n");
        ASSERT_EQ(stored.exitCode, 0) << stored.standardError;
    }
    ASSERT_EQ(Outbox().Ids().size(), 50u);
    ProgramResult first, second;
    std::thread one([&] { first = Send({"-q"}, ""); });
    std::thread two([&] { second = Send({"-q"}, ""); });
    one.join();
    two.join();
    EXPECT_EQ(first.exitCode, 0) << first.standardError;
    EXPECT_EQ(second.exitCode, 0) << second.standardError;
    EXPECT_TRUE(Outbox().Ids().empty());
    ASSERT_TRUE(Mailbox().WaitForCount(before + 50));
    std::multiset<std::string> subjects;
    for (const fs::path& file : Mailbox().Messages()) {
        const auto subject = testsupport::ReadMessage(file).Header("Subject");
        if (subject && subject->find(token) != std::string::npos) subjects.insert(*subject);
    }
    EXPECT_EQ(subjects.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(subjects.count(token + " number " + std::to_string(i) + " end"), 1u) << i;
}

// Inside scripts/with-secret-store: the password the window remembers.
TEST_F(SendDelivery, SecretStorePassword) {
    int argc = 1;
    char name[] = "send_delivery_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    app::SecretStore store;
    bool written = false;
    store.Write(QString::fromStdString(TlsServer().user), QStringLiteral("127.0.0.1"),
                QString::fromStdString(TlsServer().password), [&](const app::TSecretResult& result) {
                    EXPECT_EQ(result.outcome, app::TSecretResult::Outcome::Done) << result.Problem.toStdString();
                    written = true;
                    QCoreApplication::quit();
                });
    if (!written) QCoreApplication::exec();
    ASSERT_TRUE(written);

    const std::string token = Unique("store");
    std::vector<std::string> args = Login(TlsServer().submissionPort, "starttls");
    args.push_back("b@example.org");
    const ProgramResult sent = Send(args, "From: a@example.org\nSubject: " + token + "\n\nbody\n");
    EXPECT_EQ(sent.exitCode, 0) << sent.standardError;
    EXPECT_TRUE(Mailbox().WaitForMessage(token));

    // Nothing remembered for another user: a clear failure, no prompt.
    args = {"--host", "127.0.0.1", "--port", std::to_string(TlsServer().submissionPort), "--security", "starttls",
            "--ca-file", TlsServer().caFile, "--user", "nobody-stored", "b@example.org"};
    const ProgramResult none = Send(args, "From: a@example.org\n\nbody\n");
    EXPECT_EQ(none.exitCode, 78);
    EXPECT_EQ(none.standardError,
              "ostrel-vorbel-send: no password: the secret store holds no password for nobody-stored at 127.0.0.1 "
              "(remember one in the window's account dialog, or give --password-command)\n");
}

}  // namespace
