// SPDX-License-Identifier: MIT
// The object model: defaults, property setters, ChangeState, the reply-code
// reader and the event-firing operations that need no server.
#include <gtest/gtest.h>

#include "ClientFixture.h"

namespace smtptest {
namespace {

// Calls the client object directly, with no server started, and checks its values, its callbacks
// and its reply parsing. The ModelTest cases share the fixture's client, and within a case the
// steps build on each other, so their order matters. The ReplyCode cases need no client: they pass
// text to static functions of TCustomSmtpClient and compare the number read and the place where
// reading stopped.
class ModelTest : public ClientFixture {};

TEST_F(ModelTest, NewClientDefaults) {
    TestClient& c = *client;
    EXPECT_EQ(c.State(), smtpReady);
    EXPECT_EQ(c.Port(), "smtp");
    EXPECT_EQ(c.CharSet(), "iso-8859-1");
    EXPECT_EQ(c.ContentType(), smtpPlainText);
    EXPECT_EQ(c.ContentTypeText, "text/plain");
    for (const std::string* text : {&c.Host(), &c.SignOn(), &c.FromName(), &c.HdrFrom(), &c.HdrTo(), &c.HdrReplyTo(),
                                    &c.HdrReturnPath(), &c.HdrSubject(), &c.HdrSender(), &c.ErrorMessage(),
                                    &c.LastResponse()})
        EXPECT_EQ(*text, "");
    EXPECT_TRUE(c.RcptName().Empty());
    EXPECT_TRUE(c.MailMessage().Empty());
    EXPECT_TRUE(c.EmailFiles().Empty());
    EXPECT_FALSE(c.Connected);
    EXPECT_EQ(c.Tag(), 0);
    EXPECT_TRUE(events.empty()) << "construction reports nothing";
}

TEST_F(ModelTest, ContentTypeSetter) {
    client->SetContentType(smtpHTML);
    EXPECT_EQ(client->ContentTypeText, "text/html");
    // The marker stands in for the derived text, so a setter that rewrote it for an unchanged
    // value would be noticed.
    client->ContentTypeText = "marker";
    client->SetContentType(smtpHTML);
    EXPECT_EQ(client->ContentTypeText, "marker") << "assigning the stored value does nothing";
    client->SetContentType(smtpPlainText);
    EXPECT_EQ(client->ContentTypeText, "text/plain");
}

TEST_F(ModelTest, ListSettersCopyIntoTheClientsOwnList) {
    TStrings* own = &client->RcptName();
    TStringList given{"a", "b", "c"};
    client->SetRcptName(&given);
    // Changing and growing the source after the call shows that the client holds a copy: its text
    // stays a, b, c.
    given[0] = "changed";
    given.Add("d");
    EXPECT_EQ(client->RcptName().Text(), "a\r\nb\r\nc\r\n");
    EXPECT_EQ(&client->RcptName(), own);
    TStringList empty;
    client->SetRcptName(&empty);
    EXPECT_TRUE(client->RcptName().Empty());
    client->SetMailMessage(&given);
    // A setter that cleared its list before copying would lose the four lines here, because source
    // and target are the same object.
    client->SetMailMessage(&client->MailMessage());
    EXPECT_EQ(client->MailMessage().Count(), 4) << "assigning its own list keeps it";
    client->SetMailMessage(nullptr);
    EXPECT_TRUE(client->MailMessage().Empty());
}

TEST_F(ModelTest, ChangeStateReportsRealChangesOnly) {
    std::vector<TSmtpState> seen;
    client->OnStateChanged = [&](TObject*) { seen.push_back(client->State()); };
    // The client already reads smtpReady, so this call reports nothing; of the four calls only the
    // second and the fourth change the state.
    client->ChangeState(smtpReady);
    client->ChangeState(smtpAbort);
    client->ChangeState(smtpAbort);
    client->ChangeState(smtpReady);
    EXPECT_EQ(seen, (std::vector<TSmtpState>{smtpAbort, smtpReady}));
}

TEST_F(ModelTest, GetDataWithoutHandlerEndsTheBody) {
    char line[8] = "keep";
    bool more = true;
    client->DoGetData(1, line, 7, more);
    EXPECT_FALSE(more);
    EXPECT_STREQ(line, "keep");
}

// A number too large for 32 bits wraps: 4294967297 is 2^32 + 1 and gives 1, with all ten digits
// consumed. In "+-5" one sign is taken and the second ends the reading, hence 0 at offset 1.
TEST(ReplyCode, ParseTable) {
    const struct {
        std::string text;
        int32_t value;
        size_t stop;
    } cases[] = {
        {"250 OK", 250, 3},      {"250-Hello", 250, 3}, {" 354 go ahead", 354, 4}, {"+220", 220, 4},
        {"-12x", -12, 3},        {"hello", 0, 0},       {"", 0, 0},                {"\t\r\n 42", 42, 6},
        {"+-5", 0, 1},           {"4294967297 x", 1, 10}, {std::string("25\0" "0", 4), 25, 2},
    };
    for (const auto& c : cases) {
        int32_t value = -1;
        const char* end = TCustomSmtpClient::ParseReplyCode(c.text.data(), c.text.data() + c.text.size(), value);
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(static_cast<size_t>(end - c.text.data()), c.stop) << c.text;
    }
    // A vertical tab counts as white space for isspace but not here, so skipping stops at offset
    // 1.
    const std::string blanks = " \v1";
    EXPECT_EQ(TCustomSmtpClient::SkipBlanks(blanks.data(), blanks.data() + 3), blanks.data() + 1)
        << "only TAB, LF, CR and space are blanks";
}

// The one reading of a line that the greeting and every command reply share:
// only a hyphen right after the number says that the reply goes on.
TEST(ReplyCode, LastLineOfAReply) {
    // "--" goes on because the first hyphen is read as a sign and the second follows the number;
    // in "abc-" reading stops at the first letter, so its hyphen does not count.
    const struct {
        std::string line;
        int32_t code;
        bool last;
    } cases[] = {
        {"250 ok", 250, true},  {"250-ok", 250, false}, {"250", 250, true},    {"", 0, true},
        {" 220-", 220, false},  {"250 -", 250, true},   {"250\t-x", 250, true}, {"-", 0, true},
        {"--", 0, false},       {"abc-", 0, true},      {std::string("250\0-", 5), 250, true},
    };
    for (const auto& c : cases) {
        int32_t code = -1;
        EXPECT_EQ(TCustomSmtpClient::ParseReplyLine(c.line, code), c.last) << c.line;
        EXPECT_EQ(code, c.code) << c.line;
    }
}

}  // namespace
}  // namespace smtptest
