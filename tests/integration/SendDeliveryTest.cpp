// SPDX-License-Identifier: MIT
// ostrel-vorbel-send behind real mail programs and a real server: git
// send-email sends a two-patch series and mutt a message with an
// attachment through it to the private Postfix, and the Maildir shows them
// whole; the login's password comes from a command, or from the window's
// entry in a real secret store (the SecretStore tests run inside
// scripts/with-secret-store); a host name whose first address refuses
// (from a private /etc/hosts) reaches the server through its second.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <fstream>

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
        return RunProgram(OV_SEND_PROGRAM, args, message, {{"XDG_CONFIG_HOME", (work_ / "config").string()}});
    }
    std::vector<std::string> Login(uint16_t port, const std::string& security) const {
        return {"--host", "127.0.0.1", "--port", std::to_string(port), "--security", security,
                "--ca-file", TlsServer().caFile, "--user", TlsServer().user};
    }
    fs::path work_;
};

std::string BodyOfPatch(const std::string& patch) { return patch.substr(patch.find("\n\n") + 2); }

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
                                         "2 addresses tried (Winsock error #10061)\n");
    PrivateHosts::Reset();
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
