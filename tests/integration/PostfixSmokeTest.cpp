// SPDX-License-Identifier: MIT
// Proves the Postfix fixture end to end with no code of ours in the path: a
// hand-played SMTP session (RFC 5321 section 3.3) is accepted and the
// message lands in the fixture's Maildir with its body intact.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/BlockingClient.h"
#include "tests/support/PostfixEnv.h"

namespace {

class PostfixSmoke : public testsupport::PostfixTest {};

// Catches a fixture that starts no server, refuses plain HELO, relays instead
// of delivering, or rewrites the message on the way into the Maildir.
TEST_F(PostfixSmoke, DeliversHandPlayedSessionToMaildir) {
    const std::string token =
        "smoke-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    testsupport::BlockingClient client(Server().port);

    EXPECT_EQ(client.ReadReply().substr(0, 4), "220 ");
    client.Send("HELO tester\r\n");
    EXPECT_EQ(client.ReadReply().substr(0, 4), "250 ");
    client.Send("MAIL FROM:<sender@example.com>\r\n");
    EXPECT_EQ(client.ReadReply().substr(0, 4), "250 ");
    client.Send("RCPT TO:<anyone@example.org>\r\n");
    EXPECT_EQ(client.ReadReply().substr(0, 4), "250 ");
    client.Send("DATA\r\n");
    EXPECT_EQ(client.ReadReply().substr(0, 4), "354 ");
    client.Send("From: <sender@example.com>\r\n"
                "To: <anyone@example.org>\r\n"
                "Subject: " + token + "\r\n"
                "\r\n"
                "first line\r\n"
                "..starts with a dot\r\n"
                "\r\n"
                "last line\r\n"
                ".\r\n");
    EXPECT_EQ(client.ReadReply().substr(0, 4), "250 ");
    client.Send("QUIT\r\n");
    EXPECT_EQ(client.ReadReply().substr(0, 4), "221 ");

    auto message = Mailbox().WaitForMessage("Subject: " + token);
    ASSERT_TRUE(message.has_value()) << "nothing delivered to " << Mailbox().Dir();
    EXPECT_EQ(message->Header("Subject"), token);
    EXPECT_EQ(message->Header("Delivered-To"), "anyone@example.org");
    EXPECT_EQ(message->body, "first line\n.starts with a dot\n\nlast line\n");
}

}  // namespace
