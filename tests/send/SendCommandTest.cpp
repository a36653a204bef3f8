// SPDX-License-Identifier: MIT
// ostrel-vorbel-send as mail programs run it, against the scripted server:
// one table of options and messages with the exact envelope and bytes the
// server reads, the exit code and every line on standard error; and one
// row for each exit code, from a server that gives that answer.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include "tests/send/RunProgram.h"
#include "tests/support/FakeSmtpServer.h"
#include "tests/support/TlsTestServer.h"

namespace sendtest {
namespace {

using testsupport::FakeSmtpServer;
using testsupport::TestCertificate;
using testsupport::TestPki;

const std::string kUsage =
    "usage: ostrel-vorbel-send [-t] [-i] [-f address] [-F name] [-v] [-N never|success,failure,delay] "
    "[-R full|hdrs] [-V envid] [-B 7BIT|8BITMIME] [--host host] [--port port] [--domain name] "
    "[--security none|starttls|tls] [--user name] [--ca-file file] [--password-command command] "
    "[--auth mechanism] [--client-cert file] [--client-key file] "
    "[--timeout seconds] [--config file] [--queue] [-odq] [--] [recipient...]\n"
    "       ostrel-vorbel-send -q | -bp [-v] [--config file] [--password-command command] [--timeout seconds]\n";

// A header with the fields the program would otherwise add, so the bytes
// on the wire are known in advance.
const std::string kFixed = "Date: Mon, 7 Jun 1999 14:05:09 +0200\nMessage-ID: <1@x.org>\n";

using Script = std::function<void(FakeSmtpServer&)>;

FakeSmtpServer& Greet(FakeSmtpServer& s) { return s.Send("220 fake ready\r\n").ExpectPrefix("EHLO ", "250 fake"); }

// The greeting and the envelope, every recipient accepted.
Script Envelope(std::string from, std::vector<std::string> to) {
    return [from, to](FakeSmtpServer& s) {
        Greet(s).Expect("MAIL FROM:<" + from + ">", "250 ok");
        for (const std::string& r : to) s.Expect("RCPT TO:<" + r + ">", "250 ok");
    };
}

// The envelope, the message and the goodbye, every step accepted.
Script Delivery(std::string from, std::vector<std::string> to) {
    return [envelope = Envelope(from, to)](FakeSmtpServer& s) {
        envelope(s);
        s.Expect("DATA", "354 go").ReadData("250 2.0.0 queued").Expect("QUIT", "221 bye");
    };
}

// A server whose EHLO offers the extensions named and that takes one
// message, its MAIL FROM and RCPT TO exactly as given.
Script Offering(std::string extensions, std::string mailFrom, std::string rcptTo = "RCPT TO:<b@y.org>") {
    return [=](FakeSmtpServer& s) {
        s.Send("220 fake\r\n").ExpectPrefix("EHLO ", "250-fake\r\n250 " + extensions).Expect(mailFrom, "250 ok")
            .Expect(rcptTo, "250 ok").Expect("DATA", "354 go").ReadData("250 queued").Expect("QUIT", "221 bye");
    };
}

// After a greeting of the test's own: one message from a@x.org to b@y.org.
FakeSmtpServer& OneMessage(FakeSmtpServer& s) {
    return s.Expect("MAIL FROM:<a@x.org>", "250 ok").Expect("RCPT TO:<b@y.org>", "250 ok").Expect("DATA", "354 go")
        .ReadData("250 queued").Expect("QUIT", "221 bye");
}

struct Row {
    const char* name;
    std::vector<std::string> args;  // after --host and --port; "{ca}" is the test CA's file
    std::string input;
    Script script;         // empty: the program must not connect
    int exitCode;
    // Exact, or with a leading "~" its beginning; "{port}" is the server's
    // port, "{closed}" one where nothing listens (also in args).
    std::string standardError;
    std::string message;        // exact bytes of the message the server read
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
        text.replace(at, what.size(), with);
    return text;
}

std::string Base64(const std::string& in) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        uint32_t n = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size()) n |= static_cast<unsigned char>(in[i + 1]) << 8;
        if (i + 2 < in.size()) n |= static_cast<unsigned char>(in[i + 2]);
        out += k[n >> 18 & 63];
        out += k[n >> 12 & 63];
        out += i + 1 < in.size() ? k[n >> 6 & 63] : '=';
        out += i + 2 < in.size() ? k[n & 63] : '=';
    }
    return out;
}

class SendCommand : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        // No settings file of the user's: an empty configuration directory.
        config_ = std::filesystem::temp_directory_path() / ("ov-send-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(config_);
    }
    void TearDown() override { std::filesystem::remove_all(config_); }
    ProgramResult Run(const std::vector<std::string>& args, const std::string& input) {
        // Nor a secret store: the session bus is not the user's.
        return RunProgram(OV_SEND_PROGRAM, args, input,
                          {{"XDG_CONFIG_HOME", config_.string()}, {"XDG_CONFIG_DIRS", (config_ / "system").string()},
                           {"XDG_STATE_HOME", (config_ / "state").string()}, {"DBUS_SESSION_BUS_ADDRESS", ""},
                           {"DISPLAY", ""}});
    }
    std::filesystem::path config_;
};

TEST_P(SendCommand, EnvelopeBytesExitCodeAndErrorLines) {
    const Row& row = GetParam();
    FakeSmtpServer server;
    if (row.script) row.script(server);
    const std::string closed = std::to_string(testsupport::ClosedPort());
    std::vector<std::string> args{"--host", "127.0.0.1", "--port", server.PortText(), "--timeout", "30"};
    for (const std::string& a : row.args)
        args.push_back(Replace(Replace(a, "{ca}", TestPki::Get().CaFile()), "{closed}", closed));
    const ProgramResult result = Run(args, row.input);
    EXPECT_EQ(result.exitCode, row.exitCode);
    const std::string expected = Replace(Replace(row.standardError, "{port}", server.PortText()), "{closed}", closed);
    if (expected.rfind("~", 0) == 0)
        EXPECT_EQ(result.standardError.substr(0, expected.size() - 1), expected.substr(1)) << result.standardError;
    else
        EXPECT_EQ(result.standardError, expected);
    EXPECT_TRUE(server.WaitIdle());
    EXPECT_EQ(server.LastMessage(), row.message);
}

const std::string kLongLine(5000, 'x');

INSTANTIATE_TEST_SUITE_P(
    OptionsAndMessages, SendCommand,
    ::testing::Values(
        // LF becomes CR LF; the envelope sender is the From field's address.
        Row{"RecipientsAsArguments", {"b@y.org", "c@z.org"},
            "From: Ann <a@x.org>\nTo: b@y.org\nSubject: hi\n" + kFixed + "\nline 1\nline 2\n",
            Delivery("a@x.org", {"b@y.org", "c@z.org"}), 0, "",
            "From: Ann <a@x.org>\r\nTo: b@y.org\r\nSubject: hi\r\n" + Replace(kFixed, "\n", "\r\n") +
                "\r\nline 1\r\nline 2\r\n"},
        // -t reads To, Cc and Bcc past names, comments, quotes and groups;
        // Bcc is not sent; an argument adds to them, once each.
        Row{"RecipientsFromTheHeader", {"-t", "d@w.org", "b@y.org"},
            "From: a@x.org\nTo: \"Doe, Bee\" <b@y.org>, c@z.org (Cee)\nCc: friends: e@v.org, <f@u.org>;\n"
            "Bcc: g@t.org\n" + kFixed + "\nbody\n",
            Delivery("a@x.org", {"d@w.org", "b@y.org", "c@z.org", "e@v.org", "f@u.org", "g@t.org"}), 0, "",
            "From: a@x.org\r\nTo: \"Doe, Bee\" <b@y.org>, c@z.org (Cee)\r\nCc: friends: e@v.org, <f@u.org>;\r\n" +
                Replace(kFixed, "\n", "\r\n") + "\r\nbody\r\n"},
        // A folded Bcc goes whole, a folded To stays folded.
        Row{"FoldedFields", {"-t"},
            "From: a@x.org\nTo: b@y.org,\n c@z.org\nBCC: d@w.org,\n\te@v.org\n" + kFixed + "\nbody\n",
            Delivery("a@x.org", {"b@y.org", "c@z.org", "d@w.org", "e@v.org"}), 0, "",
            "From: a@x.org\r\nTo: b@y.org,\r\n c@z.org\r\n" + Replace(kFixed, "\n", "\r\n") + "\r\nbody\r\n"},
        // A blank before the colon still makes a field: the Bcc went into
        // the body, seen by every recipient, and x got nothing.
        Row{"BccWithABlankBeforeItsColon", {"-t"},
            "From: a@x.org\nTo: b@y.org\nBcc : x@example.org\nSubject: s\n" + kFixed + "\nbody\n",
            Delivery("a@x.org", {"b@y.org", "x@example.org"}), 0, "",
            "From: a@x.org\r\nTo: b@y.org\r\nSubject: s\r\n" + Replace(kFixed, "\n", "\r\n") + "\r\nbody\r\n"},
        // A message sent on: its Resent- fields name the recipients, not
        // To, Cc and Bcc; Resent-Bcc goes out no more than Bcc does.
        Row{"ResentFieldsNameTheRecipients", {"-t"},
            "From: a@x.org\nTo: b@y.org\nCc: c@z.org\nBcc: d@w.org\nResent-From: r@x.org\nResent-To: e@v.org\n"
            "Resent-Cc: Team: f@u.org, Doe, Gee <g@t.org>;\nResent-Bcc: h@s.org\n" + kFixed + "\nbody\n",
            Delivery("a@x.org", {"e@v.org", "f@u.org", "g@t.org", "h@s.org"}), 0, "",
            "From: a@x.org\r\nTo: b@y.org\r\nCc: c@z.org\r\nResent-From: r@x.org\r\nResent-To: e@v.org\r\n"
            "Resent-Cc: Team: f@u.org, Doe, Gee <g@t.org>;\r\n" + Replace(kFixed, "\n", "\r\n") + "\r\nbody\r\n"},
        // git format-patch --stdout writes an mbox "From " line first: it
        // made the whole header body.
        Row{"MboxFromLineDropped", {"-t"},
            "From 8f3a2c Mon Sep 17 00:00:00 2001\nFrom: a@x.org\nTo: b@y.org\nSubject: [PATCH] x\n" + kFixed +
                "\nFrom the body, kept\n",
            Delivery("a@x.org", {"b@y.org"}), 0, "",
            "From: a@x.org\r\nTo: b@y.org\r\nSubject: [PATCH] x\r\n" + Replace(kFixed, "\n", "\r\n") +
                "\r\nFrom the body, kept\r\n"},
        // A bare CR in a value (a web form's) went out as a line break: a
        // real Bcc line that every recipient saw.
        Row{"CrInsideASubject", {"-t"},
            "From: a@x.org\nTo: b@y.org\nSubject: hi\rBcc: v@example.org\n" + kFixed + "\nbody\rstays\n",
            Delivery("a@x.org", {"b@y.org"}), 0, "",
            "From: a@x.org\r\nTo: b@y.org\r\nSubject: hi Bcc: v@example.org\r\n" + Replace(kFixed, "\n", "\r\n") +
                "\r\nbody\r\nstays\r\n"},
        // A comma in a name, a comma in a comment, a group: one recipient
        // each mailbox, the fields as written.
        Row{"ListsAsRfc5322ReadsThem", {"-t"},
            "From: Doe, Ann <a@x.org>\nTo: Doe, Bee <b@y.org>, c@z.org (Cee, Doe)\nCc: Team: d@w.org, e@v.org;\n" +
                kFixed + "\nbody\n",
            Delivery("a@x.org", {"b@y.org", "c@z.org", "d@w.org", "e@v.org"}), 0, "",
            "From: Doe, Ann <a@x.org>\r\nTo: Doe, Bee <b@y.org>, c@z.org (Cee, Doe)\r\n"
            "Cc: Team: d@w.org, e@v.org;\r\n" +
                Replace(kFixed, "\n", "\r\n") + "\r\nbody\r\n"},
        Row{"EnvelopeSenderFromOption", {"-f", "<bounce@x.org>", "-F", "Not Used", "b@y.org"},
            "From: a@x.org\n" + kFixed + "\nbody\n", Delivery("bounce@x.org", {"b@y.org"}), 0, "",
            "From: a@x.org\r\n" + Replace(kFixed, "\n", "\r\n") + "\r\nbody\r\n"},
        // No From: one is added from -f and -F, after the message's fields.
        Row{"FromFieldAdded", {"-f", "a@x.org", "-F", "Ann Example", "--", "b@y.org"},
            "Subject: s\n" + kFixed + "\nbody\n", Delivery("a@x.org", {"b@y.org"}), 0, "",
            "Subject: s\r\n" + Replace(kFixed, "\n", "\r\n") + "From: Ann Example <a@x.org>\r\n\r\nbody\r\n"},
        Row{"FromFieldWithQuotedName", {"-fa@x.org", "-FAnn \"A.\" Example", "b@y.org"},
            kFixed + "\nbody\n", Delivery("a@x.org", {"b@y.org"}), 0, "",
            Replace(kFixed, "\n", "\r\n") + "From: \"Ann \\\"A.\\\" Example\" <a@x.org>\r\n\r\nbody\r\n"},
        // Without -i a line holding only "." ends the message.
        Row{"DotLineEndsTheInput", {"b@y.org"}, "From: a@x.org\n" + kFixed + "\none\n.\nnot sent\n",
            Delivery("a@x.org", {"b@y.org"}), 0, "", "From: a@x.org\r\n" + Replace(kFixed, "\n", "\r\n") + "\r\none\r\n"},
        Row{"DotLineIsTextWithI", {"-i", "b@y.org"}, "From: a@x.org\n" + kFixed + "\none\n.\nsent\n",
            Delivery("a@x.org", {"b@y.org"}), 0, "",
            "From: a@x.org\r\n" + Replace(kFixed, "\n", "\r\n") + "\r\none\r\n..\r\nsent\r\n"},
        Row{"DotLineIsTextWithOi", {"-oi", "b@y.org"}, "From: a@x.org\n" + kFixed + "\n.\n",
            Delivery("a@x.org", {"b@y.org"}), 0, "", "From: a@x.org\r\n" + Replace(kFixed, "\n", "\r\n") + "\r\n..\r\n"},
        // CR LF stays one line end; leading dots are doubled; a last line
        // without its end gets one; a long line goes whole.
        Row{"LineEndsDotsAndLongLines", {"-i", "b@y.org"},
            "From: a@x.org\r\n" + Replace(kFixed, "\n", "\r\n") + "\r\n.dot\r\nlf\n" + kLongLine + "\nlast",
            Delivery("a@x.org", {"b@y.org"}), 0, "",
            "From: a@x.org\r\n" + Replace(kFixed, "\n", "\r\n") + "\r\n..dot\r\nlf\r\n" + kLongLine + "\r\nlast\r\n"},
        // A line that cannot belong to a header begins the body.
        Row{"BodyWithoutEmptyLine", {"-f", "a@x.org", "b@y.org"}, kFixed + "just text\nmore\n",
            Delivery("a@x.org", {"b@y.org"}), 0, "",
            Replace(kFixed, "\n", "\r\n") + "From: a@x.org\r\n\r\njust text\r\nmore\r\n"},
        // What mail programs pass and means nothing here; -B and -N
        // change nothing with a server that offers neither 8BITMIME nor DSN.
        Row{"IgnoredOptions", {"-oem", "-odi", "-oQ/var/spool", "-B", "8BITMIME", "-N", "never", "-bm", "-U", "b@y.org"},
            "From: a@x.org\n" + kFixed + "\nbody\n", Delivery("a@x.org", {"b@y.org"}), 0, "",
            "From: a@x.org\r\n" + Replace(kFixed, "\n", "\r\n") + "\r\nbody\r\n"},
        // -N, -R and -V become the DSN parameters where the server offers
        // DSN; the envelope id and the address in xtext.
        Row{"DsnRequested", {"-N", "success,Failure", "-R", "hdrs", "-V", "id+1", "b+x@y.org"},
            "From: a@x.org\n" + kFixed + "\nbody\n",
            Offering("DSN", "MAIL FROM:<a@x.org> RET=HDRS ENVID=id+2B1",
                     "RCPT TO:<b+x@y.org> NOTIFY=SUCCESS,FAILURE ORCPT=rfc822;b+2Bx@y.org"),
            0, "", "From: a@x.org\r\n" + Replace(kFixed, "\n", "\r\n") + "\r\nbody\r\n"},
        // BODY=8BITMIME for an 8-bit body where offered, and for -B 8BITMIME;
        // not for a 7-bit body.
        Row{"EightBitBodyDeclared", {"b@y.org"}, "From: a@x.org\n" + kFixed + "\ngr\xc3\xbc\xc3\x9f\n",
            Offering("8BITMIME", "MAIL FROM:<a@x.org> BODY=8BITMIME"),
            0, "", "From: a@x.org\r\n" + Replace(kFixed, "\n", "\r\n") + "\r\ngr\xc3\xbc\xc3\x9f\r\n"},
        Row{"EightBitByOption", {"-B", "8bitmime", "b@y.org"}, "From: a@x.org\n" + kFixed + "\nbody\n",
            Offering("8BITMIME", "MAIL FROM:<a@x.org> BODY=8BITMIME"),
            0, "", "From: a@x.org\r\n" + Replace(kFixed, "\n", "\r\n") + "\r\nbody\r\n"},
        Row{"SevenBitBodyNotDeclared", {"b@y.org"}, "From: a@x.org\n" + kFixed + "\nbody\n",
            Offering("8BITMIME", "MAIL FROM:<a@x.org>"),
            0, "", "From: a@x.org\r\n" + Replace(kFixed, "\n", "\r\n") + "\r\nbody\r\n"},
        // HELO, with the same name, only where the server does not know EHLO.
        Row{"HeloWhereEhloIsUnknown", {"--domain", "client.example", "b@y.org"},
            "From: a@x.org\n" + kFixed + "\nbody\n",
            [](FakeSmtpServer& s) {
                OneMessage(s.Send("220 fake\r\n").Expect("EHLO client.example", "502 5.5.1 not implemented")
                               .Expect("HELO client.example", "250 hi"));
            },
            0, "", "From: a@x.org\r\n" + Replace(kFixed, "\n", "\r\n") + "\r\nbody\r\n"},
        // -v shows the dialogue, the password masked.
        Row{"VerboseMasksThePassword",
            {"-v", "--domain", "client.example", "--security", "tls", "--ca-file", "{ca}", "--user", "ann",
             "--password-command", "echo s3cret",
             "b@y.org"},
            "From: a@x.org\n" + kFixed + "\nbody\n",
            [](FakeSmtpServer& s) {
                s.StartTls().Send("220 fake\r\n").ExpectPrefix("EHLO ", "250-fake\r\n250 AUTH PLAIN")
                    .Expect("AUTH PLAIN " + Base64(std::string("\0ann\0s3cret", 11)), "235 ok")
                    .Expect("MAIL FROM:<a@x.org>", "250 ok").Expect("RCPT TO:<b@y.org>", "250 ok")
                    .Expect("DATA", "354 go").ReadData("250 queued").Expect("QUIT", "221 bye");
            },
            0,
            "< 220 fake\n> EHLO client.example\n< 250-fake\n< 250 AUTH PLAIN\n> AUTH PLAIN ****\n< 235 ok\n"
            "> MAIL FROM:<a@x.org>\n< 250 ok\n> RCPT TO:<b@y.org>\n< 250 ok\n> DATA\n< 354 go\n> .\n< 250 queued\n"
            "> QUIT\n< 221 bye\nostrel-vorbel-send: sent: 250 queued\n",
            "From: a@x.org\r\n" + Replace(kFixed, "\n", "\r\n") + "\r\nbody\r\n"},

        // 64: the command line is wrong.
        Row{"UnknownOption", {"-Z", "b@y.org"}, "", {}, 64, "ostrel-vorbel-send: Unknown option 'Z'.\n" + kUsage, ""},
        Row{"UnsupportedMode", {"-bs"}, "", {}, 64, "ostrel-vorbel-send: mode -bs is not supported\n" + kUsage, ""},
        Row{"NoRecipient", {}, "From: a@x.org\n\nbody\n", {}, 64, "ostrel-vorbel-send: no recipient given\n", ""},
        Row{"UnknownAuth", {"--auth", "digest-md5", "b@y.org"}, "", {}, 64,
            "ostrel-vorbel-send: --auth takes on|off|plain|login|cram-md5|scram-sha-1|scram-sha-256|oauthbearer|"
            "xoauth2|external\n" + kUsage, ""},
        Row{"NotifyNeverWithAnother", {"-N", "never,success", "b@y.org"}, "", {}, 64,
            "ostrel-vorbel-send: -N takes never, or any of success, failure and delay joined by commas\n" + kUsage, ""},
        Row{"UnknownReturn", {"-R", "all", "b@y.org"}, "", {}, 64,
            "ostrel-vorbel-send: -R takes full or hdrs\n" + kUsage, ""},
        Row{"UnknownSecurity", {"--security", "ssl", "b@y.org"}, "", {}, 64,
            "ostrel-vorbel-send: --security takes none, starttls or tls\n", ""},
        // 65: the message is wrong, and found so before any connection.
        Row{"LineTooLong", {"b@y.org"}, "From: a@x.org\n" + kFixed + "\nshort\n" + std::string((1 << 20) + 1, 'x') + "\n",
            {}, 65, "ostrel-vorbel-send: nothing was sent: a line of the message is longer than 1048576 bytes\n", ""},
        Row{"NoRecipientInTheHeader", {"-t"}, "From: a@x.org\nSubject: s\n\nbody\n", {}, 65,
            "ostrel-vorbel-send: nothing was sent: the message has no To, Cc or Bcc\n", ""},
        // 67: a recipient refused; nobody gets the message.
        Row{"OneRecipientRefused", {"b@y.org", "c@z.org"}, "From: a@x.org\n" + kFixed + "\nbody\n",
            [](FakeSmtpServer& s) {
                Greet(s).Expect("MAIL FROM:<a@x.org>", "250 ok").Expect("RCPT TO:<b@y.org>", "250 ok")
                    .Expect("RCPT TO:<c@z.org>", "550 5.1.1 no such user").Expect("QUIT", "221 bye");
            },
            67,
            "ostrel-vorbel-send: recipient <c@z.org> refused: 550 5.1.1 no such user\n"
            "ostrel-vorbel-send: nothing was sent: 1 of 2 recipients refused\n",
            ""},
        // Where the server offers ENHANCEDSTATUSCODES, each refusal says its code in words.
        Row{"RefusalsInWords", {"b@y.org", "c@z.org"}, "From: a@x.org\n" + kFixed + "\nbody\n",
            [](FakeSmtpServer& s) {
                s.Send("220 fake\r\n").ExpectPrefix("EHLO ", "250-fake\r\n250 ENHANCEDSTATUSCODES")
                    .Expect("MAIL FROM:<a@x.org>", "250 2.1.0 ok")
                    .Expect("RCPT TO:<b@y.org>", "552-5.2.2 <b@y.org>: over quota\r\n552 5.2.2 try later")
                    .Expect("RCPT TO:<c@z.org>", "550 5.1.1 <c@z.org>: Recipient address rejected")
                    .Expect("QUIT", "221 2.0.0 bye");
            },
            67,
            "ostrel-vorbel-send: recipient <b@y.org> refused: 552 5.2.2 try later (the mailbox is full)\n"
            "ostrel-vorbel-send: recipient <c@z.org> refused: 550 5.1.1 <c@z.org>: Recipient address rejected "
            "(the address does not exist)\n"
            "ostrel-vorbel-send: nothing was sent: 2 of 2 recipients refused\n",
            ""},
        Row{"SenderRefusedInWords", {"b@y.org"}, "From: a@x.org\n" + kFixed + "\nbody\n",
            [](FakeSmtpServer& s) {
                s.Send("220 fake\r\n").ExpectPrefix("EHLO ", "250-fake\r\n250 ENHANCEDSTATUSCODES")
                    .Expect("MAIL FROM:<a@x.org>", "554 5.7.1 <a@x.org>: Sender address rejected: Access denied")
                    .Expect("QUIT", "221 2.0.0 bye");
            },
            69,
            "ostrel-vorbel-send: the server refused the sender <a@x.org>: 554 5.7.1 <a@x.org>: Sender address "
            "rejected: Access denied (the server refuses this by its policy)\n",
            ""},
        // A refusal of the greeting is said as one, naming it.
        Row{"GreetingRefused", {"--domain", "bare", "b@y.org"}, "From: a@x.org\n" + kFixed + "\nbody\n",
            [](FakeSmtpServer& s) {
                s.Send("220 fake\r\n")
                    .Expect("EHLO bare", "504 5.5.2 <bare>: Helo command rejected: need fully-qualified hostname")
                    .Expect("QUIT", "221 bye");
            },
            69,
            "ostrel-vorbel-send: the server refused the greeting EHLO bare: 504 5.5.2 <bare>: Helo command rejected: "
            "need fully-qualified hostname\n",
            ""},
        // Judged only at RCPT TO (Postfix's smtpd_delay_reject), still the greeting's refusal.
        Row{"GreetingRefusedAtTheRecipient", {"--domain", "bare", "b@y.org"}, "From: a@x.org\n" + kFixed + "\nbody\n",
            [](FakeSmtpServer& s) {
                s.Send("220 fake\r\n").Expect("EHLO bare", "250-fake\r\n250 ENHANCEDSTATUSCODES")
                    .Expect("MAIL FROM:<a@x.org>", "250 2.1.0 ok")
                    .Expect("RCPT TO:<b@y.org>",
                            "504 5.5.2 <bare>: Helo command rejected: need fully-qualified hostname")
                    .Expect("QUIT", "221 bye");
            },
            69,
            "ostrel-vorbel-send: the server refused the greeting EHLO bare: 504 5.5.2 <bare>: Helo command rejected: "
            "need fully-qualified hostname (a command was not written as the server wants it)\n",
            ""},
        // An address the server cannot carry (no SMTPUTF8) is refused before it goes.
        Row{"Utf8AddressWithoutSmtpUtf8", {"j\xc3\xb6rg@y.org"}, "From: a@x.org\n" + kFixed + "\nbody\n",
            [](FakeSmtpServer& s) { Greet(s).Expect("MAIL FROM:<a@x.org>", "250 ok").Expect("QUIT", "221 bye"); }, 69,
            "~ostrel-vorbel-send: nothing was sent: the server cannot take <j\xc3\xb6rg@y.org>: ", ""},
        // 75: every refusal temporary.
        Row{"RecipientsRefusedForNow", {"b@y.org", "c@z.org"}, "From: a@x.org\n" + kFixed + "\nbody\n",
            [](FakeSmtpServer& s) {
                Greet(s).Expect("MAIL FROM:<a@x.org>", "250 ok").Expect("RCPT TO:<b@y.org>", "450 4.2.1 busy")
                    .Expect("RCPT TO:<c@z.org>", "451 4.3.0 later").Expect("QUIT", "221 bye");
            },
            75,
            "ostrel-vorbel-send: recipient <b@y.org> refused: 450 4.2.1 busy\n"
            "ostrel-vorbel-send: recipient <c@z.org> refused: 451 4.3.0 later\n"
            "ostrel-vorbel-send: nothing was sent: 2 of 2 recipients refused\n",
            ""},
        // 69: refused for good.
        Row{"SenderRefused", {"b@y.org"}, "From: a@x.org\n" + kFixed + "\nbody\n",
            [](FakeSmtpServer& s) {
                Greet(s).Expect("MAIL FROM:<a@x.org>", "553 5.1.8 bad sender").Expect("QUIT", "221 bye");
            },
            69, "ostrel-vorbel-send: the server refused the sender <a@x.org>: 553 5.1.8 bad sender\n", ""},
        Row{"MessageRefusedAtItsEnd", {"b@y.org"}, "From: a@x.org\n" + kFixed + "\nbody\n",
            [](FakeSmtpServer& s) {
                Envelope("a@x.org", {"b@y.org"})(s);
                s.Expect("DATA", "354 go").ReadData("554 5.7.1 spam").Expect("QUIT", "221 bye");
            },
            69, "ostrel-vorbel-send: the server refused the message: 554 5.7.1 spam\n",
            "From: a@x.org\r\n" + Replace(kFixed, "\n", "\r\n") + "\r\nbody\r\n"},
        Row{"SessionRefused", {"b@y.org"}, "From: a@x.org\n\nbody\n",
            [](FakeSmtpServer& s) { s.Send("554 5.3.2 not here\r\n").WaitForClose(); }, 69,
            "ostrel-vorbel-send: the server refused the session: 554 5.3.2 not here\n", ""},
        // 75: try again later.
        Row{"SessionRefusedForNow", {"b@y.org"}, "From: a@x.org\n\nbody\n",
            [](FakeSmtpServer& s) { s.Send("421 4.3.2 busy\r\n").WaitForClose(); }, 75,
            "ostrel-vorbel-send: the server refused the session: 421 4.3.2 busy\n", ""},
        Row{"DataRefusedForNow", {"b@y.org"}, "From: a@x.org\n" + kFixed + "\nbody\n",
            [](FakeSmtpServer& s) {
                Envelope("a@x.org", {"b@y.org"})(s);
                s.Expect("DATA", "451 4.3.0 later").Expect("QUIT", "221 bye");
            },
            75, "ostrel-vorbel-send: the server refused the message: 451 4.3.0 later\n", ""},
        Row{"ConnectionClosedInTheMessage", {"b@y.org"}, "From: a@x.org\n" + kFixed + "\nbody\n",
            [](FakeSmtpServer& s) {
                Envelope("a@x.org", {"b@y.org"})(s);
                s.Expect("DATA", "354 go").Close();
            },
            75, "ostrel-vorbel-send: the connection to 127.0.0.1 port {port} failed: the server closed it\n", ""},
        // The program's own words, not the numbers of another system.
        Row{"ConnectionRefused", {"--port", "{closed}", "b@y.org"}, "From: a@x.org\n" + kFixed + "\nbody\n", {}, 75,
            "ostrel-vorbel-send: the connection to 127.0.0.1 port {closed} failed: connection refused\n", ""},
        Row{"SilentServer", {"--timeout", "1", "b@y.org"}, "From: a@x.org\n" + kFixed + "\nbody\n",
            [](FakeSmtpServer& s) { Greet(s).Expect("MAIL FROM:<a@x.org>").WaitForClose(); }, 75,
            "ostrel-vorbel-send: the connection to 127.0.0.1 port {port} failed: the server did not answer in time\n",
            ""},
        // 77: the login refused.
        Row{"LoginRefused",
            {"--security", "tls", "--ca-file", "{ca}", "--user", "ann", "--password-command", "printf 'pw\\nrest'",
             "b@y.org"},
            "From: a@x.org\n\nbody\n",
            [](FakeSmtpServer& s) {
                s.StartTls().Send("220 fake\r\n").ExpectPrefix("EHLO ", "250-fake\r\n250 AUTH PLAIN")
                    .Expect("AUTH PLAIN " + Base64(std::string("\0ann\0pw", 7)), "535 5.7.8 authentication failed")
                    .Expect("QUIT", "221 bye");
            },
            77, "ostrel-vorbel-send: the server refused the login of ann: 535 5.7.8 authentication failed\n", ""},
        // 69: a server whose certificate is not to be trusted gets nothing.
        Row{"UntrustedCertificate", {"--security", "tls", "--user", "ann", "--password-command", "echo pw", "b@y.org"},
            "From: a@x.org\n\nbody\n",
            [](FakeSmtpServer& s) {
                s.StartTls(TestCertificate::UnknownCa, FakeSmtpServer::Handshake::Fails).WaitForClose();
            },
            69, "~ostrel-vorbel-send: the connection to 127.0.0.1 port {port} failed: ", ""},
        // 78: the configuration is wrong; nothing is tried.
        Row{"LoginWithoutTls", {"--user", "ann", "b@y.org"}, "", {}, 78,
            "ostrel-vorbel-send: a login needs --security starttls or tls: the password would go out in clear\n", ""},
        // A client certificate that cannot be had is refused before anything is tried.
        Row{"ExternalWithoutACertificate", {"--security", "tls", "--auth", "external", "b@y.org"}, "", {}, 78,
            "~ostrel-vorbel-send: --auth external needs a client certificate: give --client-cert, or ClientCertFile ",
            ""},
        Row{"ClientKeyWithoutItsCertificate", {"--security", "tls", "--client-key", "/tmp/k.pem", "b@y.org"}, "", {},
            78, "ostrel-vorbel-send: a client key without its certificate: give --client-cert too\n", ""},
        Row{"ClientCertificateUnreadable", {"--security", "tls", "--client-cert", "/nonexistent/c.pem", "b@y.org"},
            "", {}, 78, "ostrel-vorbel-send: the client certificate file /nonexistent/c.pem cannot be read\n", ""},
        Row{"ClientCertificateWithoutTls", {"--client-cert", "/nonexistent/c.pem", "b@y.org"}, "", {}, 78,
            "ostrel-vorbel-send: a client certificate needs --security starttls or tls\n", ""},
        // "off": no login, although a user is named.
        Row{"AuthOff", {"--security", "tls", "--ca-file", "{ca}", "--user", "ann", "--auth", "off", "b@y.org"},
            "From: a@x.org\n" + kFixed + "\nbody\n",
            [](FakeSmtpServer& s) {
                s.StartTls().Send("220 fake\r\n").ExpectPrefix("EHLO ", "250-fake\r\n250 AUTH PLAIN")
                    .Expect("MAIL FROM:<a@x.org>", "250 ok").Expect("RCPT TO:<b@y.org>", "250 ok")
                    .Expect("DATA", "354 go").ReadData("250 queued").Expect("QUIT", "221 bye");
            },
            0, "", "From: a@x.org\r\n" + Replace(kFixed, "\n", "\r\n") + "\r\nbody\r\n"},
        // The mechanism named, although the server offers a stronger one; the token from the command.
        Row{"AuthXOAuth2WithATokenFromACommand",
            {"-v", "--domain", "client.example", "--security", "tls", "--ca-file", "{ca}", "--user", "ann@x.org",
             "--auth", "xoauth2",
             "--password-command", "echo ya29.token", "b@y.org"},
            "From: a@x.org\n" + kFixed + "\nbody\n",
            [](FakeSmtpServer& s) {
                s.StartTls().Send("220 fake\r\n").ExpectPrefix("EHLO ", "250-fake\r\n250 AUTH CRAM-MD5 PLAIN XOAUTH2")
                    .Expect("AUTH XOAUTH2 " +
                                Base64(std::string("user=ann@x.org\x01" "auth=Bearer ya29.token\x01\x01")),
                            "235 ok")
                    .Expect("MAIL FROM:<a@x.org>", "250 ok").Expect("RCPT TO:<b@y.org>", "250 ok")
                    .Expect("DATA", "354 go").ReadData("250 queued").Expect("QUIT", "221 bye");
            },
            0,
            "< 220 fake\n> EHLO client.example\n< 250-fake\n< 250 AUTH CRAM-MD5 PLAIN XOAUTH2\n> AUTH XOAUTH2 ****\n"
            "< 235 ok\n> MAIL FROM:<a@x.org>\n< 250 ok\n> RCPT TO:<b@y.org>\n< 250 ok\n> DATA\n< 354 go\n> .\n"
            "< 250 queued\n> QUIT\n< 221 bye\nostrel-vorbel-send: sent: 250 queued\n",
            "From: a@x.org\r\n" + Replace(kFixed, "\n", "\r\n") + "\r\nbody\r\n"},
        Row{"PasswordCommandFails",
            {"--security", "tls", "--ca-file", "{ca}", "--user", "ann", "--password-command", "exit 3", "b@y.org"},
            "From: a@x.org\n\nbody\n", {}, 78,
            "ostrel-vorbel-send: no password: the password command failed with exit status 3\n", ""},
        Row{"NoPasswordAnywhere", {"--security", "starttls", "--user", "ann", "b@y.org"}, "From: a@x.org\n\nbody\n", {},
            78, "~ostrel-vorbel-send: no password: ", ""},
        Row{"UnreadableCaFile", {"--security", "tls", "--ca-file", "/nonexistent/ca.pem", "b@y.org"}, "", {}, 78,
            "ostrel-vorbel-send: the CA file /nonexistent/ca.pem cannot be read\n", ""},
        Row{"NoSettingsFile", {"--config", "/nonexistent/settings.ini", "b@y.org"}, "", {}, 78,
            "ostrel-vorbel-send: no settings file /nonexistent/settings.ini\n", ""}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// Where the message goes comes from the window's settings file: the server
// and sender of [Data], the security, user and CA file of [Account]; the
// options win over it.
TEST_F(SendCommand, SettingsFileOfTheWindow) {
    FakeSmtpServer server;
    Delivery("settings@x.org", {"b@y.org"})(server);
    std::ofstream(config_ / "ostrel-vorbel.ini")
        << "[Data]\nHostName=127.0.0.1\nPort=" << server.PortText() << "\nFrom=settings@x.org\nSignOn=Username\n";
    const ProgramResult plain = Run({"b@y.org"}, kFixed + "\nbody\n");
    EXPECT_EQ(plain.exitCode, 0) << plain.standardError;
    EXPECT_TRUE(server.WaitIdle());
    EXPECT_EQ(server.LastMessage(), Replace(kFixed, "\n", "\r\n") + "From: settings@x.org\r\n\r\nbody\r\n");

    FakeSmtpServer secure;
    secure.StartTls().Send("220 fake\r\n").ExpectPrefix("EHLO ", "250-fake\r\n250 AUTH PLAIN")
        .Expect("AUTH PLAIN " + Base64(std::string("\0ann\0pw", 7)), "235 ok")
        .Expect("MAIL FROM:<other@x.org>", "250 ok").Expect("RCPT TO:<b@y.org>", "250 ok")
        .Expect("DATA", "354 go").ReadData("250 queued").Expect("QUIT", "221 bye");
    const auto file = config_ / "other.ini";
    std::ofstream(file) << "[Data]\nHostName=mail.example.org\nPort=25\nFrom=other@x.org\n[Account]\nSecurity=TLS\n"
                           "UserName=ann\nRememberPassword=1\nCaFile="
                        << TestPki::Get().CaFile() << "\n";
    const ProgramResult login = Run({"--config", file.string(), "--host", "127.0.0.1", "--port", secure.PortText(),
                                     "--password-command", "echo pw", "b@y.org"},
                                    kFixed + "\nbody\n");
    EXPECT_EQ(login.exitCode, 0) << login.standardError;
    EXPECT_TRUE(secure.WaitIdle());
}

// Date and Message-ID are added when the message has none.
TEST_F(SendCommand, DateAndMessageIdAdded) {
    FakeSmtpServer server;
    Delivery("a@x.org", {"b@y.org"})(server);
    const ProgramResult result =
        Run({"--host", "127.0.0.1", "--port", server.PortText(), "b@y.org"}, "From: Ann <a@x.org>\n\nbody\n");
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_TRUE(server.WaitIdle());
    EXPECT_TRUE(std::regex_match(server.LastMessage(),
                                 std::regex("From: Ann <a@x.org>\r\n"
                                            "Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d{1,2} [A-Z][a-z]{2} \\d{4} "
                                            "\\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\\r\\n"
                                            "Message-ID: <[^@<>]+@x\\.org>\\r\\n\\r\\nbody\\r\\n")))
        << server.LastMessage();
}

// The greeting's name: the settings' [Send] Domain, and --domain over it.
TEST_F(SendCommand, GreetingNameFromSettingsAndOption) {
    const auto file = config_ / "domain.ini";
    std::ofstream(file) << "[Data]\nHostName=127.0.0.1\nFrom=a@x.org\n[Send]\nDomain=set.example.org\n";
    for (const auto& [option, name] : {std::pair<std::string, std::string>{"", "set.example.org"},
                                       std::pair<std::string, std::string>{"opt.example.org", "opt.example.org"}}) {
        FakeSmtpServer server;
        OneMessage(server.Send("220 fake\r\n").Expect("EHLO " + name, "250 fake"));
        std::vector<std::string> args{"--config", file.string(), "--port", server.PortText()};
        if (!option.empty()) args.insert(args.end(), {"--domain", option});
        args.push_back("b@y.org");
        const ProgramResult result = Run(args, kFixed + "\nbody\n");
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        EXPECT_TRUE(server.WaitIdle());
    }
}

// -F in the locale's encoding: an ISO 8859-1 name under an ISO 8859-1
// locale (made here with localedef) arrives as that name, not as U+FFFD.
TEST_F(SendCommand, FullNameInTheLocalesEncoding) {
    const auto locales = config_ / "locales";
    std::filesystem::create_directories(locales);
    const std::string make = "localedef -i de_DE -f ISO-8859-1 " + (locales / "de_DE.ISO-8859-1").string() +
                             " >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << "localedef (package locales) made no ISO 8859-1 locale";
    FakeSmtpServer server;
    Delivery("a@x.org", {"b@y.org"})(server);
    const ProgramResult result = RunProgram(
        OV_SEND_PROGRAM,
        {"--host", "127.0.0.1", "--port", server.PortText(), "-f", "a@x.org", "-F", "J\xf6rg", "b@y.org"},
        kFixed + "\nbody\n",
        {{"XDG_CONFIG_HOME", config_.string()}, {"XDG_CONFIG_DIRS", (config_ / "system").string()},
         {"XDG_STATE_HOME", (config_ / "state").string()}, {"LOCPATH", locales.string()},
         {"LC_ALL", "de_DE.ISO-8859-1"}, {"DBUS_SESSION_BUS_ADDRESS", ""}});
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_TRUE(server.WaitIdle());
    // "Jörg" in UTF-8, as an encoded word.
    EXPECT_EQ(server.LastMessage(),
              Replace(kFixed, "\n", "\r\n") + "From: =?UTF-8?B?SsO2cmc=?= <a@x.org>\r\n\r\nbody\r\n");
}

}  // namespace
}  // namespace sendtest
