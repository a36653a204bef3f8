// SPDX-License-Identifier: MIT
// The one reader of address lists in the project: the To, Cc, From and
// Bcc values of a message, a caller's recipient list, an envelope entry.
// It reads what RFC 5322 section 3.4 describes (display names quoted or
// not, comments, groups) with the obsolete forms of section 4.4 (route
// addresses, a local part in words apart by dots, a phrase with dots,
// comments and blanks anywhere), takes ";" as a separator outside a
// group where asked to (a list that people type, as in the window's To
// field), and says where each piece stood in the text. It never refuses:
// what it cannot read it marks as not well formed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace smtp::addresslist {

// Where a piece stood in the text that was read: [Begin, End).
struct Span {
    size_t Begin = 0;
    size_t End = 0;
    bool Empty() const { return Begin == End; }
    std::string_view Of(std::string_view text) const { return text.substr(Begin, End - Begin); }
};

struct Mailbox {
    // As a reader takes it: quoted strings without their quotes, comments
    // left out, words apart by one blank. Empty when the mailbox has none.
    // A name that is no phrase ("Doe, Ann", "Ann "Nan" Doe, Jr.") is the
    // text as written, line breaks left out: it goes as one quoted string.
    std::string DisplayName;
    // The addr-spec without comments, blanks or source route; a local
    // part in quotes keeps them. Of a mailbox that is not well formed, its
    // text as written.
    std::string Address;
    Span Source;         // the whole mailbox, comments after it included
    Span NameSource;     // its display name as written; empty when none
    Span AddressSource;  // its addr-spec as written, inside any brackets
    bool Angled = false;            // the addr-spec stood between "<" and ">"
    bool NameIsPhrase = true;       // the name as written is an RFC 5322 phrase
    bool WellFormed = true;
    std::optional<size_t> Group;    // index into AddressList::Groups
};

struct Group {
    std::string DisplayName;
    Span Source;      // from its name to the ";" that ends it
    Span NameSource;
    bool NameIsPhrase = true;
};

struct AddressList {
    std::vector<Mailbox> Mailboxes;
    std::vector<Group> Groups;
    std::vector<Span> Comments;  // the outermost comments, parentheses included
    bool WellFormed = true;
    // Each mailbox outside a group and each group, in the order written.
    std::vector<Span> Entries() const;
};

// What parts the entries of a list: RFC 5322's comma, or also a semicolon
// outside a group.
enum class Separators : uint8_t { Comma, CommaOrSemicolon };

AddressList Parse(std::string_view text, Separators separators = Separators::Comma);

// The list written anew from its names and addresses: display names as
// atoms or quoted strings, "Name <addr>", groups as "Name: a, b;", all
// apart by ", ". Reading it back gives the same names, addresses and groups.
std::string Format(const AddressList& list);

// The addr-spec of a text that is one well-formed mailbox (comments and a
// display name allowed); nothing for anything else. "<>" gives "".
std::optional<std::string> SoleAddress(std::string_view text);

// The entries of a list with either separator (each mailbox outside a
// group, each group) as written, apart by ", ": "a@x.org; Team: b@y.org;"
// gives "a@x.org, Team: b@y.org;".
std::string EntriesText(std::string_view text);

// A display name as an RFC 5322 phrase: as it stands when its words are
// atoms, else one quoted string.
std::string Phrase(std::string_view name);

}  // namespace smtp::addresslist
