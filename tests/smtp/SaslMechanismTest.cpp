// SPDX-License-Identifier: MIT
// The SASL mechanisms alone, with no server: their exact bytes (the RFCs'
// examples), SCRAM against an independent computation of RFC 5802 that is
// first checked against the RFCs' test vectors, the server signature that
// must be right before a 235 counts, SASLprep of non-ASCII passwords, and the
// OAuth error exchange.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <vector>

#include "smtp/SaslMechanism.h"
#include "tests/support/ScramServer.h"

namespace {

using smtp::TSaslCredentials;
using smtp::TSaslResponse;
using Kind = TSaslResponse::TKind;
using testsupport::scram::AuthMessage;
using testsupport::scram::Base64;
using testsupport::scram::ComputeScram;
using testsupport::scram::kVectors;
using testsupport::scram::ScramProof;
using testsupport::scram::ScramServer;
using testsupport::scram::ScramVector;
using testsupport::scram::Unbase64;

// Plays the server's side of SASL exchanges by hand and compares the bytes, the verdicts and the
// problem texts that the mechanisms give back. A test makes a mechanism from a name and
// credentials, takes the initial response if there is one, then feeds the challenges in order. The
// mechanism remembers how far the exchange has come, so the same challenge can be answered once
// and cancelled the next time, and a new exchange needs a new object. For SCRAM, ScramServer
// computes the expected proof and signature from the client's first message, so that message must
// be taken before any challenge can be built.
std::unique_ptr<smtp::TSaslMechanism> Make(std::string_view name, const TSaslCredentials& c) {
    auto m = smtp::MakeSaslMechanism(name, c);
    EXPECT_NE(m, nullptr) << name;
    return m;
}

// A mechanism without an initial response is recorded as a failure but yields an empty string, so
// the test goes on without reading an empty optional. The bytes are copied out because the object
// that View() looks into ends with this function.
std::string Initial(smtp::TSaslMechanism& m) {
    auto first = m.InitialResponse();
    EXPECT_TRUE(first.has_value()) << m.Name();
    return first ? std::string(first->View()) : std::string();
}

// ------------------------------------------------- the one-message mechanisms

TEST(SaslMechanismTest, PlainLoginAndCramMd5SendTheRfcsBytes) {
    auto plain = Make("plain", {.UserName = "tim", .Password = "tanstaaftanstaaf"});
    EXPECT_EQ(plain->Name(), "PLAIN");
    EXPECT_EQ(plain->CheckCredentials(), "");
    // The length is spelled out because the message begins with a NUL, which would end a plain C
    // string at once: 1 + 3 + 1 + 16 = 21 bytes.
    EXPECT_EQ(Initial(*plain), std::string("\0tim\0tanstaaftanstaaf", 21));
    auto asOther = Make("PLAIN", {.UserName = "tim", .Password = "pw", .AuthorizationId = "ann"});
    // With an authorization identity the first field is filled, so the message no longer starts
    // with NUL: 3 + 1 + 3 + 1 + 2 = 10 bytes.
    EXPECT_EQ(Initial(*asOther), std::string("ann\0tim\0pw", 10));

    auto login = Make("LOGIN", {.UserName = "tim", .Password = "tanstaaftanstaaf"});
    // LOGIN has nothing to say before the server asks: the user name answers the first challenge,
    // the password the second, and a third cancels the exchange.
    EXPECT_FALSE(login->InitialResponse().has_value());
    EXPECT_EQ(login->Answer("Username:").Bytes.View(), "tim");
    EXPECT_EQ(login->Answer("Password:").Bytes.View(), "tanstaaftanstaaf");
    EXPECT_EQ(login->Answer("What else?").Kind, Kind::Cancel);

    // RFC 2195 section 2's example.
    auto cram = Make("CRAM-MD5", {.UserName = "tim", .Password = "tanstaaftanstaaf"});
    EXPECT_FALSE(cram->InitialResponse().has_value());
    const TSaslResponse answer = cram->Answer("<1896.697170952@postoffice.reston.mci.net>");
    EXPECT_EQ(answer.Kind, Kind::Answer);
    EXPECT_EQ(answer.Bytes.View(), "tim b913a602c7eda7a495b4e6e7334d3890");
    // One challenge is all that CRAM-MD5 answers; a second one cancels.
    EXPECT_EQ(cram->Answer("again").Kind, Kind::Cancel);
}

TEST(SaslMechanismTest, PlainRefusesANulThatWouldMoveItsFields) {
    // PLAIN separates its fields with NUL, so a password of "pw", NUL, "x" would look like one
    // field more to the server. The explicit length 4 keeps the part after the NUL in the test
    // value.
    auto plain = Make("PLAIN", {.UserName = "tim", .Password = std::string_view("pw\0x", 4)});
    EXPECT_NE(plain->CheckCredentials(), "");
}

TEST(SaslMechanismTest, ExternalSendsAnEmptyResponseOrTheIdentityToActAs) {
    auto external = Make("EXTERNAL", {});
    // The optional holds a value of zero bytes, which is not the same as LOGIN's empty optional:
    // here there is a response to send, and it is empty.
    auto first = external->InitialResponse();
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->Empty());  // the engine sends "=" (RFC 4954 section 4)
    EXPECT_EQ(external->Answer("").Kind, Kind::Answer);
    EXPECT_EQ(external->Answer("").Kind, Kind::Cancel);

    // The identity comes from AuthorizationId alone; the user name and password given beside it
    // must not show up in the message.
    auto as = Make("external", {.UserName = "ignored", .Password = "ignored", .AuthorizationId = "tester"});
    EXPECT_EQ(Initial(*as), "tester");
    EXPECT_EQ(as->Answer("unexpected").Kind, Kind::Cancel);
}

TEST(SaslMechanismTest, UnknownNamesMakeNothingAndTheChoiceTakesTheStrongestOffered) {
    EXPECT_EQ(smtp::MakeSaslMechanism("DIGEST-MD5", {}), nullptr);
    EXPECT_EQ(smtp::MakeSaslMechanism("SCRAM-SHA-256-PLUS", {}), nullptr);
    struct Row {
        std::vector<std::string> offered;
        std::string_view chosen;
    };
    // The order of the offer does not decide: in the third row LOGIN and PLAIN come first, yet
    // CRAM-MD5 is chosen. An empty name means that nothing offered suits a password.
    const Row rows[] = {
        {{"PLAIN", "LOGIN", "SCRAM-SHA-1", "SCRAM-SHA-256", "XOAUTH2"}, "SCRAM-SHA-256"},
        {{"LOGIN", "SCRAM-SHA-1", "CRAM-MD5"}, "SCRAM-SHA-1"},
        {{"LOGIN", "PLAIN", "CRAM-MD5"}, "CRAM-MD5"},
        {{"LOGIN", "PLAIN"}, "PLAIN"},
        {{"LOGIN"}, "LOGIN"},
        // A token or a certificate is never chosen for a password.
        {{"XOAUTH2", "OAUTHBEARER", "EXTERNAL"}, ""},
        {{}, ""},
    };
    for (const Row& row : rows) EXPECT_EQ(smtp::ChooseSaslMechanism(row.offered), row.chosen);
}

// ------------------------------------------------------------------- SCRAM

class ScramTest : public ::testing::TestWithParam<ScramVector> {};

// The computation above is RFC 5802's: it gives the RFCs' own proofs and
// signatures from their fixed nonces.
TEST_P(ScramTest, TheIndependentComputationGivesTheRfcVector) {
    const ScramVector& v = GetParam();
    // The server's nonce is the client's with its own part appended, and the combined value
    // appears both in the server's first message and in the client's final one.
    const std::string combined = std::string(v.clientNonce) + v.serverNonce;
    const std::string serverFirst = "r=" + combined + ",s=" + v.salt + ",i=4096";
    // The signed text takes the client's first message without its leading "n,,", which is why the
    // argument starts at "n=user".
    const ScramProof proof = ComputeScram(v.md(), "pencil", v.salt, 4096,
                                          AuthMessage(std::string("n=user,r=") + v.clientNonce, serverFirst, combined));
    EXPECT_EQ(proof.proof, v.proof);
    EXPECT_EQ(proof.serverSignature, v.serverSignature);
}

// Walks through the full exchange: client first, server first, client final, server final. The
// expected values exist once First() has seen the client's nonce, so they are read after it.
TEST_P(ScramTest, TheClientProvesThePasswordAndChecksTheServersSignature) {
    const ScramVector& v = GetParam();
    auto scram = Make(v.name, {.UserName = "user", .Password = "pencil"});
    EXPECT_EQ(scram->Name(), v.name);
    EXPECT_EQ(scram->CheckCredentials(), "");
    ScramServer server{v, "pencil"};
    const std::string clientFirst = Initial(*scram);
    // Ten characters cover "n,," (no channel binding, no authorization identity) and the user
    // name. The nonce comes after them and is handed to the server instead of being predicted.
    EXPECT_EQ(clientFirst.substr(0, 10), "n,,n=user,");
    const TSaslResponse final = scram->Answer(server.First(clientFirst));
    ASSERT_EQ(final.Kind, Kind::Answer);
    EXPECT_EQ(final.Bytes.View(), server.ExpectedClientFinal());
    // The server-final message: answered with an empty line; then 235 counts.
    const TSaslResponse done = scram->Answer("v=" + server.expected.serverSignature);
    EXPECT_EQ(done.Kind, Kind::Answer);
    EXPECT_TRUE(done.Bytes.Empty());
    EXPECT_TRUE(scram->AcceptsSuccess());
    EXPECT_EQ(scram->Problem(), "");
    // Once the signature has been checked the exchange is over, and a further challenge is
    // cancelled.
    EXPECT_EQ(scram->Answer("more?").Kind, Kind::Cancel);
}

// A server that does not know the password (or a man in the middle) cannot
// make the signature; its 235 must not count.
TEST_P(ScramTest, AWrongServerSignatureIsRefusedEvenWhenTheServerSays235) {
    const ScramVector& v = GetParam();
    auto scram = Make(v.name, {.UserName = "user", .Password = "pencil"});
    ScramServer server{v, "pencil"};
    ASSERT_EQ(scram->Answer(server.First(Initial(*scram))).Kind, Kind::Answer);
    std::string wrong = server.expected.serverSignature;
    // Changes one character to another valid Base64 character, so the text still decodes and the
    // refusal rests on the value. A signature starting with 'A' gets 'B', anything else gets 'A',
    // so the result differs in every case.
    wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
    EXPECT_EQ(scram->Answer("v=" + wrong).Kind, Kind::Cancel);
    EXPECT_FALSE(scram->AcceptsSuccess());
    EXPECT_NE(scram->Problem().find("signature is wrong"), std::string::npos) << scram->Problem();
}

TEST_P(ScramTest, A235WithoutTheServerFinalMessageIsRefused) {
    const ScramVector& v = GetParam();
    auto scram = Make(v.name, {.UserName = "user", .Password = "pencil"});
    ScramServer server{v, "pencil"};
    ASSERT_EQ(scram->Answer(server.First(Initial(*scram))).Kind, Kind::Answer);
    // The client has sent its proof but has seen no "v=" message, so a 235 arriving now would
    // leave the server's knowledge of the password unproved.
    EXPECT_FALSE(scram->AcceptsSuccess());
    EXPECT_NE(scram->Problem().find("without proving"), std::string::npos) << scram->Problem();
}

TEST_P(ScramTest, TheServersErrorAndAnUnusableChallengeEndTheExchange) {
    const ScramVector& v = GetParam();
    auto refused = Make(v.name, {.UserName = "user", .Password = "pencil"});
    ScramServer server{v, "pencil"};
    ASSERT_EQ(refused->Answer(server.First(Initial(*refused))).Kind, Kind::Answer);
    // In place of "v=" the server may report an error with "e="; its text has to reach Problem()
    // so that the user can be told the reason.
    EXPECT_EQ(refused->Answer("e=invalid-proof").Kind, Kind::Cancel);
    EXPECT_NE(refused->Problem().find("invalid-proof"), std::string::npos) << refused->Problem();
    EXPECT_FALSE(refused->AcceptsSuccess());

    auto garbled = Make(v.name, {.UserName = "user", .Password = "pencil"});
    // The result is not needed, but the call starts the exchange and fixes the client's nonce,
    // against which the next challenge is judged.
    Initial(*garbled);
    // A nonce that does not begin with the client's own.
    EXPECT_EQ(garbled->Answer(std::string("r=someoneelse,s=") + v.salt + ",i=4096").Kind, Kind::Cancel);
    EXPECT_NE(garbled->Problem(), "");
}

// Test names may not contain hyphens, so the name is cut up: "SCRAM-SHA-256" gives "SHA" from
// position 6 and "256" from position 10, joined as "SHA_256".
INSTANTIATE_TEST_SUITE_P(Rfc5802And7677, ScramTest, ::testing::ValuesIn(kVectors), [](const auto& info) {
    return std::string(info.param.name).substr(6, 3) + "_" + std::string(info.param.name).substr(10);
});

// SASLprep (RFC 4013): what the user typed, and what the server's copy of
// the password is compared with.
struct PrepRow {
    const char* why;
    std::string typed;
    std::string prepared;  // empty: refused before anything is sent
};

class SaslPrepTest : public ::testing::TestWithParam<PrepRow> {};

// The client gets the password as typed and the server the prepared form, so their proofs agree
// only if the client prepared it the same way. Rows with an empty prepared form end at
// CheckCredentials, before any message is made.
TEST_P(SaslPrepTest, ThePasswordIsPreparedBeforeItIsProved) {
    const PrepRow& row = GetParam();
    auto scram = Make("SCRAM-SHA-256", {.UserName = "user", .Password = row.typed});
    if (row.prepared.empty()) {
        EXPECT_NE(scram->CheckCredentials(), "") << row.why;
        return;
    }
    ASSERT_EQ(scram->CheckCredentials(), "") << row.why;
    // The vector supplies the hash, salt and nonce, so this index has to select the entry that
    // matches the SHA-256 mechanism made above.
    ScramServer server{kVectors[1], row.prepared};
    const TSaslResponse final = scram->Answer(server.First(Initial(*scram)));
    EXPECT_EQ(final.Bytes.View(), server.ExpectedClientFinal()) << row.why;
    EXPECT_EQ(scram->Answer("v=" + server.expected.serverSignature).Kind, Kind::Answer);
    EXPECT_TRUE(scram->AcceptsSuccess()) << row.why;
}

// In the NFD row each vowel is two code points, a letter and U+0308, which must merge into one.
// Rows are named by index because the descriptions contain spaces, which test names cannot.
INSTANTIATE_TEST_SUITE_P(Rfc4013, SaslPrepTest,
                         ::testing::Values(PrepRow{"ASCII unchanged", "pencil", "pencil"},
                                           PrepRow{"NFC non-ASCII unchanged", "p\u00e4ssw\u00f6rd",
                                                   "p\u00e4ssw\u00f6rd"},
                                           PrepRow{"NFD becomes NFC", "pa\u0308sswo\u0308rd", "p\u00e4ssw\u00f6rd"},
                                           PrepRow{"soft hyphen mapped to nothing", "I\u00adX", "IX"},
                                           PrepRow{"no-break space becomes a space", "a\u00a0b", "a b"},
                                           PrepRow{"compatibility form: ROMAN NUMERAL NINE", "\u2168", "IX"},
                                           PrepRow{"control character prohibited", "pw\u0007", ""},
                                           PrepRow{"mixed right-to-left and digits prohibited", "\u0627\u0031", ""}),
                         [](const auto& info) { return "row" + std::to_string(info.index); });

// ------------------------------------------------------------------- OAuth

TEST(SaslMechanismTest, BearerTokensGoInTheirMessages) {
    auto xoauth2 = Make("XOAUTH2", {.UserName = "ann@example.org", .Password = "ya29.a0Af-x_y~z+/=="});
    EXPECT_EQ(xoauth2->CheckCredentials(), "");
    // The literal is split before "auth" because 'a' is a hexadecimal digit: written together, the
    // escape \x01 would swallow it and change the bytes.
    EXPECT_EQ(Initial(*xoauth2),
              "user=ann@example.org\x01"
              "auth=Bearer ya29.a0Af-x_y~z+/==\x01\x01");

    auto bearer = Make("OAUTHBEARER",
                       {.UserName = "ann@example.org", .Password = "tok", .Host = "smtp.example.org", .Port = "587"});
    EXPECT_EQ(Initial(*bearer),
              "n,a=ann@example.org,\x01host=smtp.example.org\x01port=587\x01"
              "auth=Bearer tok\x01\x01");
    // A service name is no port number; "," and "=" in the name are escaped (RFC 5801).
    auto named = Make("OAUTHBEARER", {.UserName = "a,b=c", .Password = "tok", .Host = "h", .Port = "submission"});
    EXPECT_EQ(Initial(*named),
              "n,a=a=2Cb=3Dc,\x01host=h\x01"
              "auth=Bearer tok\x01\x01");
}

TEST(SaslMechanismTest, BearerCredentialsTheMessageCannotCarryAreRefused) {
    // Byte 1 separates the fields of both messages, so inside the token or the user name it could
    // start a field of its own. A bearer token also has no spaces, must not be empty, and may have
    // "=" at its end but not at its start.
    const TSaslCredentials refused[] = {
        {.UserName = "ann", .Password = ""},
        {.UserName = "ann", .Password = "two words"},
        {.UserName = "ann",
         .Password = "tok\x01"
                     "auth=Bearer other"},
        {.UserName = "ann\x01", .Password = "tok"},
        {.UserName = "ann", .Password = "=tok"},
    };
    for (const char* name : {"XOAUTH2", "OAUTHBEARER"})
        for (const TSaslCredentials& c : refused)
            EXPECT_NE(Make(name, c)->CheckCredentials(), "") << name << " " << c.UserName << " " << c.Password;
}

struct OAuthErrorRow {
    const char* mechanism;
    std::string challenge;
    std::string acknowledgement;  // what ends the exchange
    std::string problem;
};

// Each row gives one error challenge, the bytes that acknowledge it, and the text that Problem()
// must then hold.
class OAuthErrorTest : public ::testing::TestWithParam<OAuthErrorRow> {};

TEST_P(OAuthErrorTest, TheServersErrorIsAnsweredAndToldInWords) {
    const OAuthErrorRow& row = GetParam();
    // The password here is the token, and the last rows repeat it inside the server's error to
    // check that it comes out as "****".
    auto m = Make(row.mechanism, {.UserName = "tester", .Password = "ova-expired", .Host = "127.0.0.2", .Port = "587"});
    Initial(*m);
    // A refused token arrives as a challenge, not as a final reply, so the client has to answer it
    // before the server can close the exchange. OAUTHBEARER answers with a single byte 1, XOAUTH2
    // with an empty line.
    const TSaslResponse answer = m->Answer(row.challenge);
    EXPECT_EQ(answer.Kind, Kind::Answer);
    EXPECT_EQ(answer.Bytes.View(), row.acknowledgement);
    EXPECT_EQ(m->Problem(), row.problem);
    EXPECT_EQ(m->Answer(row.challenge).Kind, Kind::Cancel) << "only one error challenge is answered";
}

INSTANTIATE_TEST_SUITE_P(
    Rfc7628, OAuthErrorTest,
    ::testing::Values(
        // Dovecot's refusal of an expired or unknown token.
        OAuthErrorRow{"OAUTHBEARER", R"({"status":"invalid_token","schemes":"bearer","scope":"mail"})", "\x01",
                      "the server refused the token: invalid_token (scope: mail)"},
        OAuthErrorRow{"XOAUTH2", R"({"status":"invalid_token","schemes":"bearer","scope":"mail"})", "",
                      "the server refused the token: invalid_token (scope: mail)"},
        // Gmail's XOAUTH2 refusal.
        OAuthErrorRow{"XOAUTH2", R"({"status":"400","schemes":"Bearer","scope":"https://mail.google.com/"})", "",
                      "the server refused the token: 400 (scope: https://mail.google.com/)"},
        OAuthErrorRow{"OAUTHBEARER", R"({"status":401})", "\x01", "the server refused the token: 401"},
        // Not JSON: shown as it came, made safe for one line.
        OAuthErrorRow{"OAUTHBEARER", "token\r\nexpired\x1b[2J", "\x01",
                      "the server refused the token: token??expired?[2J"},
        OAuthErrorRow{"XOAUTH2", "", "", "the server refused the token"},
        // A server that repeats the token in its error does not get it into a log.
        OAuthErrorRow{"XOAUTH2", "bad token ova-expired, ova-expired!", "",
                      "the server refused the token: bad token ****, ****!"},
        OAuthErrorRow{"OAUTHBEARER", R"({"status":"invalid ova-expired","scope":"\u006fva-expired"})", "\x01",
                      "the server refused the token: invalid **** (scope: ****)"}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

// ------------------------------------------------------------- TSecretBytes

TEST(SecretBytesTest, GrowingKeepsTheBytesAndMovingLeavesNothing) {
    smtp::TSecretBytes bytes("abc");
    std::string expected = "abc";
    // Adds 200 bytes one at a time to the first three, so any move to larger storage on the way
    // must carry the earlier bytes along. The running alphabet makes a lost or shifted byte show
    // up in the comparison.
    for (int i = 0; i < 200; ++i) {
        bytes.Append(static_cast<char>('a' + i % 26));
        expected += static_cast<char>('a' + i % 26);
    }
    EXPECT_EQ(bytes.View(), expected);
    // The source must end up empty, so that the secret has one owner after the move and wiping
    // that owner is enough.
    smtp::TSecretBytes moved(std::move(bytes));
    EXPECT_EQ(moved.View(), expected);
    EXPECT_TRUE(bytes.Empty());  // NOLINT: moved-from on purpose
    moved.Wipe();
    EXPECT_TRUE(moved.Empty());
    std::string text = "secret";
    smtp::WipeString(text);
    EXPECT_TRUE(text.empty());
}

}  // namespace
