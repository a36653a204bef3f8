// SPDX-License-Identifier: MIT
// The address-list reader on RFC 5322's own examples (Appendix A) and on
// lists people write, and the header encoder on them: what the reader
// finds, what the encoder writes, and what another reader (Python's
// email.headerregistry) takes from what the encoder writes must agree.
// Also the lengths of lines that hold encoded words.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "smtp/AddressList.h"
#include "smtp/HeaderText.h"

namespace {

using namespace smtp;
namespace al = smtp::addresslist;

// "[group]" before its members, "name<addr>" for each mailbox, apart by "|".
std::string Describe(const al::AddressList& list) {
    std::string out;
    const auto add = [&out](const std::string& item) { out += (out.empty() ? "" : "|") + item; };
    const auto mailbox = [](const al::Mailbox& box) { return box.DisplayName + "<" + box.Address + ">"; };
    std::vector<std::pair<size_t, std::string>> entries;
    for (const al::Mailbox& box : list.Mailboxes)
        if (!box.Group) entries.emplace_back(box.Source.Begin, mailbox(box));
    for (size_t g = 0; g < list.Groups.size(); ++g) {
        std::string text = "[" + list.Groups[g].DisplayName + "]";
        for (const al::Mailbox& box : list.Mailboxes)
            if (box.Group == g) text += "|" + mailbox(box);
        entries.emplace_back(list.Groups[g].Source.Begin, text);
    }
    std::stable_sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (const auto& entry : entries) add(entry.second);
    return out;
}

// What Python's email.headerregistry reads in each field, one line each.
std::vector<std::string> ReadWithPython(const std::vector<std::string>& fields) {
    const std::string path = testing::TempDir() + "address-fields";
    {
        std::ofstream file(path, std::ios::binary);
        for (const std::string& field : fields) file << field << '\0';
    }
    const std::string command = std::string("/usr/bin/python3 ") + OV_READ_ADDRESSES + " " + path;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<std::string> lines;
    if (!pipe) return lines;
    std::string line;
    for (int c; (c = std::fgetc(pipe.get())) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    return lines;
}

struct ListCase {
    const char* text;
    const char* read;            // Describe's text of what a reader takes from it
    const char* written;         // what the To field says, when it must say exactly that
    // A list typed with ";" between entries is read so where asked, and
    // goes into no header as it stands.
    al::Separators separators = al::Separators::Comma;
};

const ListCase kLists[] = {
    // RFC 5322 Appendix A.1.
    {"John Doe <jdoe@machine.example>", "John Doe<jdoe@machine.example>", "To: John Doe <jdoe@machine.example>"},
    {"\"Joe Q. Public\" <john.q.public@example.com>", "Joe Q. Public<john.q.public@example.com>", nullptr},
    {"Mary Smith <mary@x.test>, jdoe@example.org, Who? <one@y.test>",
     "Mary Smith<mary@x.test>|<jdoe@example.org>|Who?<one@y.test>", nullptr},
    {"<boss@nil.test>, \"Giant; \\\"Big\\\" Box\" <sysservices@example.net>",
     "<boss@nil.test>|Giant; \"Big\" Box<sysservices@example.net>", nullptr},
    {"A Group:Ed Jones <c@a.test>,joe@where.test,John <jdoe@one.test>;",
     "[A Group]|Ed Jones<c@a.test>|<joe@where.test>|John<jdoe@one.test>", nullptr},
    {"Undisclosed recipients:;", "[Undisclosed recipients]", "To: Undisclosed recipients:;"},
    // A.5: comments and blanks anywhere.
    {"Pete(A nice \\) chap) <pete(his account)@silly.test(his host)>", "Pete<pete@silly.test>", nullptr},
    {"A Group(Some people)\r\n     :Chris Jones <c@(Chris's host.)public.example>,\r\n         joe@example.org,\r\n"
     "  John <jdoe@one.test> (my dear friend); (the end of the group)",
     "[A Group]|Chris Jones<c@public.example>|<joe@example.org>|John<jdoe@one.test>", nullptr},
    // A.6: the obsolete forms.
    {"Joe Q. Public <john.q.public@example.com>", "Joe Q. Public<john.q.public@example.com>",
     "To: Joe Q. Public <john.q.public@example.com>"},
    {"Mary Smith <@node.test:mary@example.net>, , jdoe@test  . example",
     "Mary Smith<mary@example.net>|<jdoe@test.example>", nullptr},
    {"John Doe <jdoe@machine(comment).  example>", "John Doe<jdoe@machine.example>", nullptr},
    // A comma before the mailbox has shown an address belongs to its name.
    {"Doe, Ann <ann@x.org>", "Doe, Ann<ann@x.org>", "To: \"Doe, Ann\" <ann@x.org>"},
    {"bob@x.org, Doe, Ann <ann@x.org>", "<bob@x.org>|Doe, Ann<ann@x.org>", "To: bob@x.org, \"Doe, Ann\" <ann@x.org>"},
    // A comment stays a comment, and no recipient.
    {"ann@x.org (Ann, Doe)", "<ann@x.org>", "To: ann@x.org (Ann, Doe)"},
    {"Team: ann@x.org, bob@x.org;", "[Team]|<ann@x.org>|<bob@x.org>", "To: Team: ann@x.org, bob@x.org;"},
    // A quoted name is quoted once.
    {"\"Doe, Ann\" Jr <ann@x.org>", "Doe, Ann Jr<ann@x.org>", "To: \"Doe, Ann\" Jr <ann@x.org>"},
    // Text beyond ASCII: in a comment as encoded words in the comment, in
    // a group's name and a member's name as encoded words, the group kept.
    {"a@x.org (Ren\xC3\xA9" "e Dupont)", "<a@x.org>", "To: a@x.org (=?utf-8?B?UmVuw6llIER1cG9udA==?=)"},
    {"\xC3\x89quipe: Ren\xC3\xA9" "e <r@x.org>, bob@x.org;", "[\xC3\x89quipe]|Ren\xC3\xA9" "e<r@x.org>|<bob@x.org>",
     "To: =?utf-8?B?w4lxdWlwZQ==?=: =?utf-8?B?UmVuw6ll?= <r@x.org>, bob@x.org;"},
    {"\"Doe, Ren\xC3\xA9" "e\" <r@x.org>", "Doe, Ren\xC3\xA9" "e<r@x.org>", nullptr},
    {"Ren\xC3\xA9" "e <r@b\xC3\xBC" "cher.example>", "Ren\xC3\xA9" "e<r@xn--bcher-kva.example>", nullptr},
    // The window's separator.
    {"a@x.org; Ann <b@y.org> ;c@z.org", "<a@x.org>|Ann<b@y.org>|<c@z.org>", nullptr, al::Separators::CommaOrSemicolon},
    {"Team: a@x.org; Doe, Ann <b@y.org>", "[Team]|<a@x.org>|Doe, Ann<b@y.org>", nullptr, al::Separators::CommaOrSemicolon},
    // A name that is no phrase is the text as written; Python reads the same of the quoted string it becomes.
    {"Ann \"Nan\" Doe, Jr. <a@x.org>", "Ann \"Nan\" Doe, Jr.<a@x.org>", "To: \"Ann \\\"Nan\\\" Doe, Jr.\" <a@x.org>"},
    {"Back\\slash; semi <b@y.org>, c@z.org", "Back\\slash; semi<b@y.org>|<c@z.org>", nullptr},
    {"root, bob", "<root>|<bob>", "To: root, bob"},
};

class AddressListTest : public ::testing::TestWithParam<ListCase> {};

// The reader finds the names, addresses and groups written, and reads the
// same from the list written anew.
TEST_P(AddressListTest, ReadsWhatWasMeant) {
    const ListCase& c = GetParam();
    const al::AddressList list = al::Parse(c.text, c.separators);
    EXPECT_TRUE(list.WellFormed);
    // The header carries a domain beyond ASCII as its A-label; the reader keeps it as written.
    if (std::string(c.read).find("xn--") == std::string::npos) {
        EXPECT_EQ(Describe(list), c.read);
    }
    const std::string again = al::Format(list);
    EXPECT_EQ(Describe(al::Parse(again, c.separators)), Describe(list)) << again;
    for (const al::Mailbox& box : list.Mailboxes) {
        EXPECT_LE(box.Source.End, std::string(c.text).size());
        EXPECT_EQ(al::SoleAddress(box.Source.Of(c.text)), box.Address) << box.Source.Of(c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, AddressListTest, ::testing::ValuesIn(kLists));

// What the encoder writes of each list, read by Python's headerregistry,
// gives the names and addresses meant.
TEST(AddressHeaderTest, AnotherReaderTakesWhatWasMeant) {
    const headertext::HeaderStyle style{"utf-8", headertext::AddressForm::Ascii, headertext::TextSource::Property};
    std::vector<std::string> fields;
    std::vector<const ListCase*> read;
    for (const ListCase& c : kLists) {
        if (c.separators != al::Separators::Comma) continue;
        const std::string field = headertext::AddressHeader("To", c.text, style);
        if (c.written) {
            EXPECT_EQ(field, c.written);
        }
        EXPECT_TRUE(headertext::IsAscii(field)) << field;
        if (c.separators != al::Separators::Comma) continue;
        fields.push_back(field);
        read.push_back(&c);
    }
    const std::vector<std::string> got = ReadWithPython(fields);
    ASSERT_EQ(got.size(), read.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], read[i]->read) << fields[i];
}

// Envelope entries: the addr-spec of one mailbox, nothing for the rest.
TEST(AddressListReaderTest, SoleAddress) {
    const struct {
        const char* text;
        std::optional<std::string> address;
    } cases[] = {
        {"<>", ""},
        {" Al <a@x.org> (Al) ", "a@x.org"},
        {"\"a b\"@x.org", "\"a b\"@x.org"},
        {"a@x.org, b@x.org", std::nullopt},
        {"Team: a@x.org;", std::nullopt},
        {"x> <a@x.org", std::nullopt},
        {">a@x.org<", std::nullopt},
        {"a b", std::nullopt},
        {"\"unterminated <a@x.org>", std::nullopt},
        {"a@x.org (open comment", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(al::SoleAddress(c.text), c.address) << c.text;
}

// RFC 2047 section 2: a line that holds an encoded word is at most 76
// characters; a long field name puts the words on the lines after it.
TEST(AddressHeaderTest, EncodedLinesWithin76) {
    const headertext::HeaderStyle style{"utf-8", headertext::AddressForm::Ascii, headertext::TextSource::Property};
    std::string text;
    for (int i = 0; i < 12; ++i) text += "Ren\xC3\xA9" "e Dupont ";
    for (const std::string name : {"Subject", "X-A-Rather-Long-Field-Name-Of-Some-Forty-Chars",
                                   "X-A-Field-Name-So-Long-That-No-Encoded-Word-Fits-Beside-It-At-All"}) {
        for (const std::string& field :
             {headertext::UnstructuredHeader(name, text, style),
              headertext::AddressHeader(name == "Subject" ? "To" : name, text + "<a@x.org>, b@x.org (" + text + ")",
                                        style)}) {
            size_t start = 0;
            for (size_t end; start <= field.size(); start = end + 2) {
                end = field.find("\r\n", start);
                if (end == std::string::npos) end = field.size();
                const std::string line = field.substr(start, end - start);
                EXPECT_LE(line.size(), line.find("=?") == std::string::npos ? 78u : 76u) << line;
                if (end == field.size()) break;
            }
        }
    }
}

}  // namespace
