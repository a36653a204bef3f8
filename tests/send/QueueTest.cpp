// SPDX-License-Identifier: MIT
// The outbox of ostrel-vorbel-send against the scripted server: every way
// a send fails, with and without --queue (the exit code, what waits in the
// outbox, what the server was given); the program writing into the pipe
// never cut off; -odq, -bp and -q; and what turns queueing on.
#include <gtest/gtest.h>

#include <sysexits.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <tuple>

#include "account/Outbox.h"
#include "tests/send/RunProgram.h"
#include "tests/support/FakeSmtpServer.h"
#include "tests/support/TlsTestServer.h"

namespace sendtest {
namespace {

using testsupport::FakeSmtpServer;
namespace fs = std::filesystem;

using Script = std::function<void(FakeSmtpServer&)>;

const std::string kMessage = "From: a@x.org\nSubject: s\nDate: Mon, 7 Jun 1999 14:05:09 +0200\nMessage-ID: <1@x.org>\n"
                             "\nbody\n";
const std::string kWire = "From: a@x.org\r\nSubject: s\r\nDate: Mon, 7 Jun 1999 14:05:09 +0200\r\n"
                          "Message-ID: <1@x.org>\r\n\r\nbody\r\n";

FakeSmtpServer& Greet(FakeSmtpServer& s) { return s.Send("220 fake ready\r\n").ExpectPrefix("EHLO ", "250 fake"); }

FakeSmtpServer& Envelope(FakeSmtpServer& s, std::vector<std::pair<std::string, std::string>> recipients) {
    Greet(s).Expect("MAIL FROM:<a@x.org>", "250 ok");
    for (const auto& [address, reply] : recipients) s.Expect("RCPT TO:<" + address + ">", reply);
    return s;
}

// The server of a row: the script's, or none (a port where nothing listens).
uint16_t Listen(std::optional<FakeSmtpServer>& server, const Script& script) {
    if (!script) return testsupport::ClosedPort();
    server.emplace();
    script(*server);
    return server->Port();
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A scratch home of settings and state for each test.
class Outbox : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        home_ = fs::temp_directory_path() / ("ov-queue-test-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(home_);
        fs::create_directories(home_ / "config");
        fs::create_directories(home_ / "system");
    }
    void TearDown() override { fs::remove_all(home_); }

    fs::path OutboxDir() const { return home_ / "state" / "ostrel-vorbel" / "outbox"; }
    app::TOutbox Box() const { return app::TOutbox(OutboxDir().string()); }
    std::map<std::string, std::string> Environment() const {
        return {{"XDG_CONFIG_HOME", (home_ / "config").string()},
                {"XDG_CONFIG_DIRS", (home_ / "system").string()},
                {"XDG_STATE_HOME", (home_ / "state").string()},
                {"DBUS_SESSION_BUS_ADDRESS", ""},
                {"DISPLAY", ""}};
    }
    ProgramResult Run(const std::vector<std::string>& args, const std::string& input = {},
                      const std::string& program = OV_SEND_PROGRAM) {
        return RunProgram(program, args, input, Environment());
    }
    std::vector<std::string> Server(uint16_t port, int timeout = 30) const {
        return {"--host", "127.0.0.1", "--port", std::to_string(port), "--timeout", std::to_string(timeout)};
    }
    // The message of the one file in new/, after its envelope.
    std::string StoredMessage(const std::string& id) const {
        const std::string text = ReadFile(OutboxDir() / "new" / id);
        return text.substr(text.find("\n\n") + 2);
    }

    fs::path home_;
};

struct Failure {
    const char* name;
    Script plain;  // the dialogue without --queue; empty: nothing listens
    Script queued;  // with it, where it differs
    int plainExit;
    int queuedExit;
    std::vector<std::string> waiting;  // the outbox file's recipients with --queue; empty: nothing kept
    bool deliveredWithQueue;           // the server took the message (for some recipients) with --queue
    std::string reply;                 // the outbox file's last reply begins so
};

void PrintTo(const Failure& failure, std::ostream* os) { *os << failure.name; }

const std::vector<std::string> kTwo{"b@y.org", "c@z.org"};

const Failure kFailures[] = {
    {"NoListener", {}, {}, EX_TEMPFAIL, EX_OK, kTwo, false, "the connection to 127.0.0.1 port "},
    {"Greeting421", [](FakeSmtpServer& s) { s.Send("421 4.3.2 busy\r\n").WaitForClose(); }, {}, EX_TEMPFAIL,
     EX_OK, kTwo, false, "421 4.3.2 busy"},
    {"GreetingTimeout", [](FakeSmtpServer& s) { s.WaitForClose(); }, {}, EX_TEMPFAIL, EX_OK, kTwo, false,
     "the connection to 127.0.0.1 port "},
    {"DataTimeout",
     [](FakeSmtpServer& s) {
         Envelope(s, {{"b@y.org", "250 ok"}, {"c@z.org", "250 ok"}}).Expect("DATA", "354 go").ReadData().WaitForClose();
     },
     {}, EX_TEMPFAIL, EX_OK, kTwo, false, "the connection to 127.0.0.1 port "},
    {"Mail451",
     [](FakeSmtpServer& s) {
         Greet(s).Expect("MAIL FROM:<a@x.org>", "451 4.3.0 later").Expect("QUIT", "221 bye");
     },
     {}, EX_TEMPFAIL, EX_OK, kTwo, false, "451 4.3.0 later"},
    {"Rcpt451",
     [](FakeSmtpServer& s) {
         Envelope(s, {{"b@y.org", "451 4.3.0 later"}, {"c@z.org", "451 4.3.0 later"}}).Expect("QUIT", "221 bye");
     },
     {}, EX_TEMPFAIL, EX_OK, kTwo, false, "451 4.3.0 later"},
    {"Data451",
     [](FakeSmtpServer& s) {
         Envelope(s, {{"b@y.org", "250 ok"}, {"c@z.org", "250 ok"}})
             .Expect("DATA", "354 go")
             .ReadData("451 4.3.0 try later")
             .Expect("QUIT", "221 bye");
     },
     {}, EX_TEMPFAIL, EX_OK, kTwo, false, "451 4.3.0 try later"},
    {"Refused550ForAll",
     [](FakeSmtpServer& s) {
         Envelope(s, {{"b@y.org", "550 5.1.1 no"}, {"c@z.org", "550 5.1.1 no"}}).Expect("QUIT", "221 bye");
     },
     {}, EX_NOUSER, EX_NOUSER, {}, false, ""},
    // All or none, queue or not: a caller that sends again gives nobody a second copy.
    {"Refused550ForOne",
     [](FakeSmtpServer& s) {
         Envelope(s, {{"b@y.org", "250 ok"}, {"c@z.org", "550 5.1.1 no"}}).Expect("QUIT", "221 bye");
     },
     {}, EX_NOUSER, EX_NOUSER, {}, false, ""},
    // Queued alone: the other recipient has it now.
    {"Refused450ForOne",
     [](FakeSmtpServer& s) {
         Envelope(s, {{"b@y.org", "250 ok"}, {"c@z.org", "450 4.2.1 busy"}}).Expect("QUIT", "221 bye");
     },
     [](FakeSmtpServer& s) {
         Envelope(s, {{"b@y.org", "250 ok"}, {"c@z.org", "450 4.2.1 busy"}})
             .Expect("DATA", "354 go")
             .ReadData("250 2.0.0 queued")
             .Expect("QUIT", "221 bye");
     },
     EX_TEMPFAIL, EX_OK, {"c@z.org"}, true, "450 4.2.1 busy"},
};

class FailureTable : public Outbox, public ::testing::WithParamInterface<std::tuple<Failure, bool>> {};

TEST_P(FailureTable, ExitCodeWhatWaitsAndWhatWasDelivered) {
    const auto& [failure, queue] = GetParam();
    std::optional<FakeSmtpServer> server;
    const uint16_t port = Listen(server, queue && failure.queued ? failure.queued : failure.plain);
    std::vector<std::string> args = Server(port, 1);
    if (queue) args.push_back("--queue");
    args.insert(args.end(), kTwo.begin(), kTwo.end());
    const ProgramResult result = Run(args, kMessage);
    EXPECT_EQ(result.exitCode, queue ? failure.queuedExit : failure.plainExit) << result.standardError;
    if (server) EXPECT_TRUE(server->WaitIdle());

    if (!queue) {
        EXPECT_FALSE(fs::exists(home_ / "state")) << "the outbox is not touched without --queue";
        return;
    }
    const std::vector<std::string> ids = Box().Ids();
    EXPECT_TRUE(fs::is_empty(OutboxDir() / "tmp"));
    if (failure.deliveredWithQueue) EXPECT_EQ(server->LastMessage(), kWire);
    if (failure.waiting.empty()) {
        EXPECT_TRUE(ids.empty());
        EXPECT_TRUE(Box().FailedIds().empty());
        EXPECT_EQ(result.standardError.find("queued:"), std::string::npos) << result.standardError;
        return;
    }
    ASSERT_EQ(ids.size(), 1u);
    off_t size = 0;
    const auto envelope = Box().Peek(ids[0], size);
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->Recipients, failure.waiting);
    EXPECT_EQ(envelope->From, "a@x.org");
    EXPECT_EQ(envelope->Tries, 1);
    EXPECT_EQ(envelope->LastReply.substr(0, failure.reply.size()), failure.reply);
    EXPECT_EQ(StoredMessage(ids[0]), kWire);
    EXPECT_NE(result.standardError.find("ostrel-vorbel-send: queued: " + ids[0] + ": "), std::string::npos)
        << result.standardError;
    EXPECT_EQ(fs::status(OutboxDir()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(OutboxDir() / "new" / ids[0]).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutQueue, FailureTable,
                         ::testing::Combine(::testing::ValuesIn(kFailures), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<FailureTable::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Queued" : "Plain");
                         });

// The program writing the message is never cut off: the whole input is
// read before the server is asked, whatever it answers.
struct Refusal {
    const char* name;
    Script script;  // empty: nothing listens
    int plainExit;
    int queuedExit;
};

void PrintTo(const Refusal& refusal, std::ostream* os) { *os << refusal.name; }

const Refusal kRefusals[] = {
    {"ServerDown", {}, EX_TEMPFAIL, EX_OK},
    {"RecipientRefused",
     [](FakeSmtpServer& s) { Envelope(s, {{"b@y.org", "550 5.1.1 no"}}).Expect("QUIT", "221 bye"); }, EX_NOUSER,
     EX_NOUSER},
    // Before, the server's timeout ran out while the writer was still writing.
    {"ServerSilent", [](FakeSmtpServer& s) { s.WaitForClose(); }, EX_TEMPFAIL, EX_OK},
};

class PipeWriter : public Outbox, public ::testing::WithParamInterface<std::tuple<Refusal, bool>> {};

TEST_P(PipeWriter, IsNeverCutOff) {
    const auto& [refusal, queue] = GetParam();
    std::optional<FakeSmtpServer> server;
    const uint16_t port = Listen(server, refusal.script);
    // Far more than a pipe holds, so the writer waits on the reader.
    std::string input = kMessage;
    for (int i = 0; i < 40000; ++i) input += "line " + std::to_string(i) + " of a long report from a backup job\n";
    std::vector<std::string> args = Server(port, 1);
    if (queue) args.push_back("--queue");
    args.push_back("b@y.org");
    const ProgramResult result = Run(args, input);
    EXPECT_EQ(result.exitCode, queue ? refusal.queuedExit : refusal.plainExit) << result.standardError;
    EXPECT_EQ(result.inputWritten, input.size());
    if (server) EXPECT_TRUE(server->WaitIdle());
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutQueue, PipeWriter,
                         ::testing::Combine(::testing::ValuesIn(kRefusals), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<PipeWriter::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Queued" : "Plain");
                         });

// -odq stores without a try; -bp lists; -q sends the stored bytes, keeps
// what the server refuses for now and moves what it refuses for good to
// failed/.
TEST_F(Outbox, StoredListedAndFlushed) {
    EXPECT_EQ(Run({"-bp"}).standardOutput, "outbox empty\n");
    FakeSmtpServer first;
    ASSERT_EQ(Run([&] {
                  auto a = Server(first.Port());
                  a.insert(a.end(), {"-odq", "b@y.org"});
                  return a;
              }(),
                  kMessage)
                  .exitCode,
              0);
    std::vector<std::string> ids = Box().Ids();
    ASSERT_EQ(ids.size(), 1u);
    const ProgramResult listed = Run({"-bp"});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_TRUE(std::regex_match(listed.standardOutput,
                                 std::regex(ids[0] + "  \\d+s  " + std::to_string(kWire.size()) +
                                            " bytes  from <a@x\\.org> to <b@y\\.org>  tries 0\n")))
        << listed.standardOutput;

    // For now: kept, with its try and the reply.
    Envelope(first, {{"b@y.org", "452 4.3.1 full"}}).Expect("QUIT", "221 bye");
    ProgramResult flushed = Run({"-q"});
    EXPECT_EQ(flushed.exitCode, EX_TEMPFAIL);
    EXPECT_EQ(flushed.standardError, "ostrel-vorbel-send: kept: " + ids[0] + ": recipient <b@y.org> refused: 452 4.3.1 full\n"
                                     "ostrel-vorbel-send: kept: " + ids[0] + ": nothing was sent: 1 of 1 recipients refused\n");
    EXPECT_TRUE(first.WaitIdle());
    off_t size = 0;
    EXPECT_EQ(Box().Peek(ids[0], size)->Tries, 1);
    EXPECT_EQ(Box().Peek(ids[0], size)->LastReply, "452 4.3.1 full");
    EXPECT_EQ(StoredMessage(ids[0]), kWire);
}

// Each flush goes to the port stored with the message: one server each.
TEST_F(Outbox, FlushDeliversTheStoredBytesAndEmptiesTheOutbox) {
    FakeSmtpServer server;
    Envelope(server, {{"b@y.org", "250 ok"}}).Expect("DATA", "354 go").ReadData("250 2.0.0 queued").Expect("QUIT", "221 bye");
    auto args = Server(server.Port());
    args.insert(args.end(), {"-odq", "b@y.org"});
    ASSERT_EQ(Run(args, kMessage).exitCode, 0);
    const std::string id = Box().Ids().at(0);
    const std::string stored = StoredMessage(id);
    const ProgramResult flushed = Run({"-q"});
    EXPECT_EQ(flushed.exitCode, 0) << flushed.standardError;
    EXPECT_EQ(flushed.standardError, "");
    EXPECT_TRUE(server.WaitIdle());
    EXPECT_EQ(server.LastMessage(), stored);
    EXPECT_TRUE(Box().Ids().empty());
    EXPECT_EQ(Run({"-bp"}).standardOutput, "outbox empty\n");
}

// The DSN request of -N, -R and -V (and -B 8BITMIME) is kept with the
// message and goes with it when the flush sends it.
TEST_F(Outbox, DsnRequestSurvivesTheOutbox) {
    FakeSmtpServer server;
    server.Send("220 fake ready\r\n").ExpectPrefix("EHLO ", "250-fake\r\n250-8BITMIME\r\n250 DSN")
        .Expect("MAIL FROM:<a@x.org> BODY=8BITMIME RET=FULL ENVID=q+2B1", "250 ok")
        .Expect("RCPT TO:<b@y.org> NOTIFY=DELAY ORCPT=rfc822;b@y.org", "250 ok")
        .Expect("DATA", "354 go").ReadData("250 2.0.0 queued").Expect("QUIT", "221 bye");
    auto args = Server(server.Port());
    args.insert(args.end(), {"-N", "delay", "-R", "full", "-V", "q+1", "-B", "8BITMIME", "-odq", "b@y.org"});
    ASSERT_EQ(Run(args, kMessage).exitCode, 0);
    const std::string id = Box().Ids().at(0);
    const std::string file = ReadFile(OutboxDir() / "new" / id);
    EXPECT_NE(file.find("\nDSN-Notify: DELAY\nDSN-Return: FULL\nDSN-Envelope-Id: q+1\nBody: 8BITMIME\n"),
              std::string::npos) << file;
    const ProgramResult flushed = Run({"-q"});
    EXPECT_EQ(flushed.exitCode, 0) << flushed.standardError;
    EXPECT_TRUE(server.WaitIdle());
    EXPECT_EQ(server.LastMessage(), kWire);
}

TEST_F(Outbox, FlushMovesWhatIsRefusedForGoodToFailed) {
    FakeSmtpServer server;
    Envelope(server, {{"b@y.org", "550 5.1.1 no such user"}}).Expect("QUIT", "221 bye");
    auto args = Server(server.Port());
    args.insert(args.end(), {"-odq", "b@y.org"});
    ASSERT_EQ(Run(args, kMessage).exitCode, 0);
    const std::string id = Box().Ids().at(0);
    const ProgramResult flushed = Run({"-q"});
    EXPECT_EQ(flushed.exitCode, 0);
    EXPECT_EQ(flushed.standardError,
              "ostrel-vorbel-send: failed: " + id + ": recipient <b@y.org> refused: 550 5.1.1 no such user\n"
              "ostrel-vorbel-send: failed: " + id + ": nothing was sent: 1 of 1 recipients refused\n"
              "ostrel-vorbel-send: failed: " + id + ": moved to " + OutboxDir().string() + "/failed\n");
    EXPECT_TRUE(server.WaitIdle());
    EXPECT_TRUE(Box().Ids().empty());
    ASSERT_EQ(Box().FailedIds(), std::vector<std::string>{id});
    const std::string failed = ReadFile(OutboxDir() / "failed" / id);
    EXPECT_EQ(failed.substr(failed.find("\n\n") + 2), kWire);
    EXPECT_NE(failed.find("\nLast-Reply: 550 5.1.1 no such user\n"), std::string::npos) << failed;
    EXPECT_EQ(Run({"-bp"}).standardOutput,
              "outbox empty\n1 refused for good in " + OutboxDir().string() + "/failed\n");
}

// The outbox keeps how the account logs in, and never the token: a queued
// message of an OAuth account is flushed with its own mechanism (not the
// strongest password mechanism offered), and one with no token source at
// hand waits, as one without its password does.
TEST_F(Outbox, FlushLogsInWithTheStoredMechanism) {
    using testsupport::Base64;
    using testsupport::TestPki;
    const std::vector<std::string> login{"--security", "tls", "--ca-file", TestPki::Get().CaFile(), "--user", "ann",
                                         "--auth", "xoauth2", "-odq", "b@y.org"};
    FakeSmtpServer server;
    auto args = Server(server.Port());
    args.insert(args.end(), login.begin(), login.end());
    args.insert(args.end() - 2, {"--password-command", "echo ya29.token"});
    ASSERT_EQ(Run(args, kMessage).exitCode, 0);
    const std::string id = Box().Ids().at(0);
    const std::string stored = ReadFile(OutboxDir() / "new" / id);
    EXPECT_NE(stored.find("\nAuth: xoauth2\n"), std::string::npos) << stored;
    // The command that prints the token, never what it printed.
    const size_t command = stored.find("\nPassword-Command: echo ya29.token\n");
    ASSERT_NE(command, std::string::npos) << stored;
    EXPECT_GT(stored.find("ya29.token"), command) << stored;
    EXPECT_EQ(stored.find("ya29.token", stored.find("ya29.token") + 1), std::string::npos) << stored;

    server.StartTls()
        .Send("220 fake ready\r\n")
        .ExpectPrefix("EHLO ", "250-fake\r\n250 AUTH PLAIN SCRAM-SHA-256 XOAUTH2")
        .Expect("AUTH XOAUTH2 " + Base64("user=ann\x01" "auth=Bearer ya29.token\x01\x01"), "235 2.7.0 ok")
        .Expect("MAIL FROM:<a@x.org>", "250 ok")
        .Expect("RCPT TO:<b@y.org>", "250 ok")
        .Expect("DATA", "354 go")
        .ReadData("250 queued")
        .Expect("QUIT", "221 bye");
    const ProgramResult flushed = Run({"-q"});
    EXPECT_EQ(flushed.exitCode, 0) << flushed.standardError;
    EXPECT_TRUE(server.WaitIdle());
    EXPECT_TRUE(Box().Ids().empty());

    // No password command, and no sign-in of the window's to renew a token with.
    FakeSmtpServer unused;
    unused.AllowUnfinished();
    args = Server(unused.Port());
    args.insert(args.end(), login.begin(), login.end());
    ASSERT_EQ(Run(args, kMessage).exitCode, 0);
    const std::string waiting = Box().Ids().at(0);
    const ProgramResult kept = Run({"-q"});
    EXPECT_EQ(kept.exitCode, EX_TEMPFAIL);
    EXPECT_EQ(kept.standardError.rfind("ostrel-vorbel-send: kept: " + waiting + ": no OAuth 2.0 sign-in to renew", 0),
              0u)
        << kept.standardError;
    EXPECT_EQ(Box().Ids(), std::vector<std::string>{waiting});
}

// A send with queueing on first tries what already waits, oldest first.
TEST_F(Outbox, QueueingSendFlushesWhatWaitsFirst) {
    FakeSmtpServer server;
    // One connection for the waiting message, then none: the new one finds
    // the server gone and waits too.
    auto args = Server(server.Port());
    args.insert(args.end(), {"-odq", "b@y.org"});
    ASSERT_EQ(Run(args, kMessage).exitCode, 0);
    const std::string older = Box().Ids().at(0);
    Envelope(server, {{"b@y.org", "250 ok"}}).Expect("DATA", "354 go").ReadData("250 2.0.0 queued").Expect("QUIT", "221 bye");
    auto second = Server(testsupport::ClosedPort());
    second.insert(second.end(), {"--queue", "c@z.org"});
    const ProgramResult result = Run(second, kMessage);
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_TRUE(server.WaitIdle());
    EXPECT_EQ(server.LastMessage(), kWire);
    const std::vector<std::string> ids = Box().Ids();
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_NE(ids[0], older);
    EXPECT_EQ(result.standardError.rfind("ostrel-vorbel-send: queued: " + ids[0] + ": the connection to", 0), 0u)
        << result.standardError;
}

// Queueing is on with [Send] Queue=1, and by default when the program is
// called as sendmail; the settings come from $XDG_CONFIG_DIRS for a user
// who has none of his own; mailq lists.
TEST_F(Outbox, QueueingFromTheSettingsOrTheName) {
    const uint16_t closed = testsupport::ClosedPort();
    std::ofstream(home_ / "system" / "ostrel-vorbel.ini")
        << "[Data]\nHostName=127.0.0.1\nPort=" << closed << "\nFrom=a@x.org\n";
    const ProgramResult plain = Run({"b@y.org"}, kMessage);
    EXPECT_EQ(plain.exitCode, EX_TEMPFAIL) << plain.standardError;
    EXPECT_NE(plain.standardError.find("port " + std::to_string(closed)), std::string::npos) << plain.standardError;
    EXPECT_TRUE(Box().Ids().empty());

    fs::create_directories(home_ / "bin");
    fs::create_symlink(OV_SEND_PROGRAM, home_ / "bin" / "sendmail");
    fs::create_symlink(OV_SEND_PROGRAM, home_ / "bin" / "mailq");
    const ProgramResult asSendmail = Run({"-oi", "b@y.org"}, kMessage, (home_ / "bin" / "sendmail").string());
    EXPECT_EQ(asSendmail.exitCode, 0) << asSendmail.standardError;
    EXPECT_EQ(Box().Ids().size(), 1u);
    const ProgramResult mailq = Run({}, {}, (home_ / "bin" / "mailq").string());
    EXPECT_EQ(mailq.standardOutput.rfind(Box().Ids().at(0) + "  ", 0), 0u) << mailq.standardOutput;

    // The user's own settings hide the system's.
    std::ofstream(home_ / "config" / "ostrel-vorbel.ini")
        << "[Data]\nHostName=127.0.0.1\nPort=" << closed << "\nFrom=a@x.org\n[Send]\nQueue=1\n";
    EXPECT_EQ(Run({"b@y.org"}, kMessage).exitCode, 0);
    EXPECT_EQ(Box().Ids().size(), 2u);
    std::ofstream(home_ / "config" / "ostrel-vorbel.ini")
        << "[Data]\nHostName=127.0.0.1\nPort=" << closed << "\nFrom=a@x.org\n[Send]\nQueue=0\n";
    EXPECT_EQ(Run({"b@y.org"}, kMessage, (home_ / "bin" / "sendmail").string()).exitCode, EX_TEMPFAIL);
    EXPECT_EQ(Run({"--queue", "b@y.org"}, kMessage).exitCode, 0);
    EXPECT_EQ(Box().Ids().size(), 3u);
}

}  // namespace
}  // namespace sendtest
