// SPDX-License-Identifier: MIT
// Address lists read in two passes: the text cut into tokens (words,
// quoted strings, domain literals, specials; comments and blanks only
// mark a space between tokens, RFC 5322 sections 3.2.2 to 3.2.4), then the
// tokens read as groups and mailboxes (section 3.4) with the obsolete forms
// of section 4.4: a source route before the addr-spec, a local part in
// words apart by dots, a phrase with dots. Two habits of people writing
// lists are read as they meant them: ";" outside a group parts entries
// where the caller asks for it, and words without "@" before a comma and a
// named mailbox belong to that name ("Doe, Ann <ann@x.org>").
#include "smtp/AddressList.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace smtp::addresslist {

namespace {

enum class Kind : uint8_t { Word, Quoted, Literal, Special };

struct Token {
    Kind kind;
    char special;  // of a Special
    size_t begin;
    size_t end;
    bool spaceBefore;  // blanks or a comment stand between it and the token before
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsSpecial(char c) { return std::strchr("()<>@,;:\\\"[]", c) != nullptr && c != '\0'; }

// atext of section 3.2.3, UTF-8 of RFC 6532 included, and the dot that
// dot-atoms and obsolete phrases hold.
bool IsWordText(unsigned char c) {
    if (c >= 0x80) return true;
    if (c <= 32 || c == 127) return false;
    return !IsSpecial(static_cast<char>(c));
}

class Reader {
public:
    Reader(std::string_view text, Separators separators)
        : text_(text), semicolons_(separators == Separators::CommaOrSemicolon) {}

    AddressList Read() {
        Tokenize();
        size_t from = 0;
        while (i_ < tokens_.size()) {
            if (IsSep(i_, std::nullopt)) {
                from = tokens_[i_++].end;
                continue;
            }
            ReadEntry(std::nullopt, from);
            from = SepBegin();
        }
        for (const Mailbox& box : list_.Mailboxes) list_.WellFormed = list_.WellFormed && box.WellFormed;
        return std::move(list_);
    }

private:
    bool Is(size_t k, char c) const {
        return k < tokens_.size() && tokens_[k].kind == Kind::Special && tokens_[k].special == c;
    }
    // A token that ends a mailbox: a comma, and a semicolon in a group (it
    // ends the group) or where it parts entries too.
    bool IsSep(size_t k, std::optional<size_t> group) const {
        return Is(k, ',') || ((group || semicolons_) && Is(k, ';'));
    }
    std::string_view TextOf(const Token& t) const { return text_.substr(t.begin, t.end - t.begin); }

    // Skips a comment starting at p; p ends after it.
    void SkipComment(size_t& p) {
        const size_t begin = p;
        int depth = 0;
        for (; p < text_.size(); ++p) {
            if (text_[p] == '\\') {
                ++p;
            } else if (text_[p] == '(') {
                ++depth;
            } else if (text_[p] == ')' && --depth == 0) {
                ++p;
                list_.Comments.push_back({begin, p});
                return;
            }
        }
        p = text_.size();
        list_.Comments.push_back({begin, p});
        list_.WellFormed = false;
    }

    // Skips to the closing character, quoted pairs included; p ends after it.
    void SkipTo(size_t& p, char close) {
        for (++p; p < text_.size(); ++p) {
            if (text_[p] == '\\') ++p;
            else if (text_[p] == close) break;
        }
        if (p >= text_.size()) list_.WellFormed = false;
        p = std::min(p + 1, text_.size());
    }

    void Tokenize() {
        bool space = false;
        for (size_t p = 0; p < text_.size();) {
            const char c = text_[p];
            const size_t begin = p;
            if (IsSpace(c)) {
                ++p;
                space = true;
                continue;
            }
            if (c == '(') {
                SkipComment(p);
                space = true;
                continue;
            }
            Token token{Kind::Special, c, begin, begin + 1, space};
            if (c == '"' || c == '[') {
                SkipTo(p, c == '"' ? '"' : ']');
                token.kind = c == '"' ? Kind::Quoted : Kind::Literal;
                token.end = p;
            } else if (IsSpecial(c)) {
                ++p;
            } else {
                while (p < text_.size() && !IsSpace(text_[p]) && !IsSpecial(text_[p])) ++p;
                token.kind = Kind::Word;
                token.end = p;
            }
            tokens_.push_back(token);
            space = false;
        }
    }

    // The text a reader takes from tokens [a, b): quoted strings unquoted,
    // one blank where blanks or comments stood.
    std::string Phrase(size_t a, size_t b) const {
        std::string out;
        for (size_t k = a; k < b; ++k) {
            const Token& t = tokens_[k];
            if (k > a && t.spaceBefore) out += ' ';
            if (t.kind != Kind::Quoted) {
                // A domain literal in a name may hold a folded line.
                for (char c : TextOf(t))
                    if (c != '\r' && c != '\n') out += c;
                continue;
            }
            const size_t last = t.end - 1 > t.begin && text_[t.end - 1] == '"' ? t.end - 1 : t.end;
            for (size_t p = t.begin + 1; p < last; ++p) {
                if (text_[p] == '\\' && p + 1 < last) ++p;
                if (text_[p] != '\r' && text_[p] != '\n') out += text_[p];
            }
        }
        return out;
    }

    // Tokens [a, b) are words and quoted strings: an RFC 5322 phrase.
    bool IsPhrase(size_t a, size_t b) const {
        if (a == b) return false;
        for (size_t k = a; k < b; ++k) {
            const Token& t = tokens_[k];
            if (t.kind == Kind::Quoted) continue;
            if (t.kind != Kind::Word) return false;
            for (char c : TextOf(t))
                if (!IsWordText(static_cast<unsigned char>(c))) return false;
        }
        return tokens_[a].kind == Kind::Quoted || text_[tokens_[a].begin] != '.';
    }

    // Words in [a, b) that follow each other need a dot between them.
    bool Dotted(size_t a, size_t b) const {
        for (size_t k = a + 1; k < b; ++k) {
            const bool dot = text_[tokens_[k - 1].end - 1] == '.' || text_[tokens_[k].begin] == '.';
            if (!dot) return false;
        }
        return true;
    }

    // Tokens [a, b) as an addr-spec: local-part "@" domain, or a local
    // part alone (a user of the server's own domain).
    bool AddrSpec(size_t a, size_t b, std::string& address) const {
        address.clear();
        if (a == b) return false;
        size_t at = b;
        for (size_t k = a; k < b; ++k) {
            const Token& t = tokens_[k];
            if (Is(k, '@')) {
                if (at != b) return false;
                at = k;
            } else if (t.kind == Kind::Special || (t.kind == Kind::Literal && at == b)) {
                return false;
            }
        }
        if (at == a || (at != b && at + 1 == b)) return false;
        if (!Dotted(a, at) || (at != b && !Dotted(at + 1, b))) return false;
        for (size_t k = a; k < b; ++k) address += TextOf(tokens_[k]);
        return true;
    }

    size_t EndOfText(size_t from, size_t to) const {
        while (to > from && IsSpace(text_[to - 1])) --to;
        return to;
    }
    size_t StartOfText(size_t from, size_t to) const {
        while (from < to && IsSpace(text_[from])) ++from;
        return from;
    }
    size_t SepBegin() const { return i_ < tokens_.size() ? tokens_[i_].begin : text_.size(); }

    // One mailbox, or (outside a group) a group, from token i_ on; from is
    // where the text after the last separator begins.
    void ReadEntry(std::optional<size_t> group, size_t from) {
        const size_t first = i_;
        size_t j = i_;
        while (j < tokens_.size() && !Is(j, '<') && !Is(j, ':') && !IsSep(j, group)) ++j;
        if (Is(j, ':') && !group && IsPhrase(first, j)) {
            ReadGroup(first, j, from);
            return;
        }
        bool junk = false;
        if (Is(j, ':')) {
            junk = true;
            while (j < tokens_.size() && !Is(j, '<') && !IsSep(j, group)) ++j;
        }
        Mailbox box;
        box.Group = group;
        if (Is(j, '<')) {
            // A second "<" before the ">" starts the address anew: what
            // came before it was part of the name, which is then no phrase,
            // as a ":" in it makes it.
            bool nameJunk = junk;
            junk = false;
            size_t open = j, close = j + 1;
            for (;; ++close) {
                if (close >= tokens_.size() || Is(close, '>')) break;
                if (Is(close, '<')) {
                    open = close;
                    nameJunk = true;
                }
            }
            junk = close >= tokens_.size();
            size_t a = open + 1;
            if (Is(a, '@')) {
                // The source route of an obsolete angle-addr names hosts on the way, not the mailbox.
                size_t colon = a;
                while (colon < close && !Is(colon, ':')) ++colon;
                if (colon < close) a = colon + 1;
                else junk = true;
            }
            box.Angled = true;
            if (first < open) {
                box.NameSource = {tokens_[first].begin, tokens_[open - 1].end};
                box.NameIsPhrase = !nameJunk && IsPhrase(first, open);
                box.DisplayName = box.NameIsPhrase ? Phrase(first, open) : AsWritten(box.NameSource);
            }
            const bool spec = a == close || AddrSpec(a, close, box.Address);
            if (a < close) box.AddressSource = {tokens_[a].begin, tokens_[close - 1].end};
            else box.AddressSource = {tokens_[open].end, tokens_[open].end};
            if (!spec) box.Address = std::string(box.AddressSource.Of(text_));
            i_ = std::min(close + 1, tokens_.size());
            while (i_ < tokens_.size() && !IsSep(i_, group)) {
                junk = true;
                ++i_;
            }
            box.WellFormed = spec && !junk;
        } else {
            i_ = j;
            if (first == j) return;  // only comments
            box.AddressSource = {tokens_[first].begin, tokens_[j - 1].end};
            box.WellFormed = AddrSpec(first, j, box.Address) && !junk;
            if (!box.WellFormed) box.Address = std::string(box.AddressSource.Of(text_));
        }
        const size_t end = SepBegin();
        box.Source = {StartOfText(from, end), EndOfText(from, end)};
        firstTokens_.push_back(JoinWithNameBefore(box, first));
        list_.Mailboxes.push_back(std::move(box));
    }

    // Mailbox k is words without "@", not in brackets, and only a comma
    // stands between it and the mailbox that begins at token next.
    bool IsNameStart(size_t k, size_t next, std::optional<size_t> group) const {
        const Mailbox& box = list_.Mailboxes[k];
        if (box.Angled || box.Group != group || next < 2 || !Is(next - 1, ',')) return false;
        return tokens_[next - 2].end == box.AddressSource.End && IsPhrase(firstTokens_[k], next - 1);
    }

    // "Doe, Ann <ann@x.org>": such mailboxes just before a named one are
    // the start of its display name, as written. Gives the first token of
    // the mailbox that results.
    size_t JoinWithNameBefore(Mailbox& box, size_t first) {
        if (!box.Angled || box.NameSource.Empty()) return first;
        bool joined = false;
        while (!list_.Mailboxes.empty() && IsNameStart(list_.Mailboxes.size() - 1, first, box.Group)) {
            first = firstTokens_.back();
            box.NameSource.Begin = list_.Mailboxes.back().AddressSource.Begin;
            box.Source.Begin = list_.Mailboxes.back().Source.Begin;
            list_.Mailboxes.pop_back();
            firstTokens_.pop_back();
            joined = true;
        }
        if (joined) {
            box.NameIsPhrase = false;
            box.DisplayName = AsWritten(box.NameSource);
        }
        return first;
    }

    // A name that is no phrase, as its writer meant it: "Ann "Nan" Doe, Jr."
    std::string AsWritten(Span span) const {
        std::string out;
        for (char c : span.Of(text_))
            if (c != '\r' && c != '\n') out += c;
        return out;
    }

    void ReadGroup(size_t first, size_t colon, size_t from) {
        Group group;
        group.NameSource = {tokens_[first].begin, tokens_[colon - 1].end};
        group.DisplayName = Phrase(first, colon);
        const size_t index = list_.Groups.size();
        list_.Groups.push_back(group);
        i_ = colon + 1;
        size_t memberFrom = tokens_[colon].end;
        size_t end = text_.size();
        for (;;) {
            if (i_ >= tokens_.size()) {
                list_.WellFormed = false;
                end = EndOfText(memberFrom, text_.size());
                break;
            }
            if (Is(i_, ';')) {
                end = tokens_[i_++].end;
                break;
            }
            if (Is(i_, ',')) {
                memberFrom = tokens_[i_++].end;
                continue;
            }
            ReadEntry(index, memberFrom);
            memberFrom = SepBegin();
        }
        list_.Groups[index].Source = {StartOfText(from, group.NameSource.Begin), end};
    }

    std::string_view text_;
    bool semicolons_;
    std::vector<Token> tokens_;
    std::vector<size_t> firstTokens_;  // of each mailbox read, in step with list_.Mailboxes
    AddressList list_;
    size_t i_ = 0;
};

// An "@" outside the quoted strings of an addr-spec.
bool HasDomain(std::string_view address) {
    bool quoted = false;
    for (size_t i = 0; i < address.size(); ++i) {
        if (address[i] == '\\' && quoted) ++i;
        else if (address[i] == '"') quoted = !quoted;
        else if (address[i] == '@' && !quoted) return true;
    }
    return false;
}

std::string MailboxText(const Mailbox& box) {
    // A local part alone before a named mailbox would read as the start of its name.
    const bool bare = !box.Angled && HasDomain(box.Address);
    if (box.DisplayName.empty()) return bare ? box.Address : "<" + box.Address + ">";
    return Phrase(box.DisplayName) + " <" + box.Address + ">";
}

}  // namespace

std::vector<Span> AddressList::Entries() const {
    std::vector<Span> entries;
    for (const Mailbox& box : Mailboxes)
        if (!box.Group) entries.push_back(box.Source);
    for (const Group& group : Groups) entries.push_back(group.Source);
    std::sort(entries.begin(), entries.end(), [](const Span& a, const Span& b) { return a.Begin < b.Begin; });
    return entries;
}

AddressList Parse(std::string_view text, Separators separators) { return Reader(text, separators).Read(); }

std::string Format(const AddressList& list) {
    struct Piece {
        size_t at;
        std::string text;
    };
    std::vector<Piece> pieces;
    for (const Mailbox& box : list.Mailboxes)
        if (!box.Group) pieces.push_back({box.Source.Begin, MailboxText(box)});
    for (size_t g = 0; g < list.Groups.size(); ++g) {
        std::string members;
        for (const Mailbox& box : list.Mailboxes)
            if (box.Group == g) members += (members.empty() ? " " : ", ") + MailboxText(box);
        pieces.push_back({list.Groups[g].Source.Begin, Phrase(list.Groups[g].DisplayName) + ":" + members + ";"});
    }
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.at < b.at; });
    std::string out;
    for (const Piece& piece : pieces) out += (out.empty() ? "" : ", ") + piece.text;
    return out;
}

std::optional<std::string> SoleAddress(std::string_view text) {
    AddressList list = Parse(text);
    if (!list.WellFormed || list.Mailboxes.size() != 1 || !list.Groups.empty()) return std::nullopt;
    return std::move(list.Mailboxes.front().Address);
}

std::string EntriesText(std::string_view text) {
    std::string out;
    for (const Span& entry : Parse(text, Separators::CommaOrSemicolon).Entries()) {
        if (entry.Empty()) continue;
        out += (out.empty() ? "" : ", ") + std::string(entry.Of(text));
    }
    return out;
}

std::string Phrase(std::string_view name) {
    bool atoms = !name.empty() && name.front() != ' ' && name.back() != ' ' && name.front() != '.';
    for (size_t i = 0; atoms && i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        atoms = c == ' ' ? name[i + 1] != ' ' : IsWordText(c);
    }
    if (atoms) return std::string(name);
    std::string out = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace smtp::addresslist
