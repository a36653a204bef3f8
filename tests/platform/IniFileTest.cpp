// SPDX-License-Identifier: MIT
// Tests of TIniFile: defaults for what is absent, the integer and Boolean
// reading rules, case-insensitive names, the read limit, values that hold
// line breaks, blanks or quotes, hand-written files kept byte for byte, and
// atomic writes with their failure text and the file's own permissions.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/IniFile.h"

namespace {

using platform::EIniFileException;
using platform::TIniFile;

// Binary mode hands back CRs and 8-bit bytes untouched, which the byte-for-byte comparisons need.
// A file that cannot be opened gives "", the same as an empty one.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces whatever the file held. The stream closes on return, so the text is in the file before
// the code under test opens it.
void Spit(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Serves as both user and group id: the permission fixture gives its directory to this id, and
// AsOrdinaryUser's child process takes the same one, so the child owns that directory.
constexpr uid_t kNobody = 65534;

// The names come in the order readdir gives them, unsorted, so callers compare only with an empty
// or a one-entry list. A directory that cannot be opened also gives an empty list.
std::vector<std::string> DirEntries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Each test gets a fresh configuration directory of its own.
class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/ov-inifile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        const char* old = getenv("XDG_CONFIG_HOME");
        // Copied before setenv below, which may invalidate the pointer that getenv returned.
        if (old) oldXdg_ = old;
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    void TearDown() override {
        // The environment belongs to the whole process, so a value left behind would reach the
        // next test. The optional tells a variable that was unset from one that was set but empty.
        if (oldXdg_) setenv("XDG_CONFIG_HOME", oldXdg_->c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(dir_);
    }
    std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;
    std::optional<std::string> oldXdg_;
};

TEST_F(IniFileTest, BareNameLivesInTheConfigurationDirectory) {
    TIniFile ini("tool.ini");
    EXPECT_EQ(ini.Path(), dir_ + "/tool.ini");
    // A relative XDG_CONFIG_HOME is not a directory to trust.
    setenv("XDG_CONFIG_HOME", "relative/dir", 1);
    setenv("HOME", dir_.c_str(), 1);
    // The same object now answers with another path, so Path() consults the environment on each
    // call instead of fixing the directory at construction.
    EXPECT_EQ(ini.Path(), dir_ + "/.config/tool.ini");
}

TEST_F(IniFileTest, OpeningTouchesNothingAndAbsentValuesGiveDefaults) {
    TIniFile ini("absent.ini");
    EXPECT_EQ(ini.ReadString("Data", "HostName", "host.example"), "host.example");
    EXPECT_EQ(ini.ReadInteger("Window", "Top", -7), -7);
    // Asked with both defaults, since a reader that gave one fixed answer would pass with either
    // of them alone.
    EXPECT_TRUE(ini.ReadBool("setup", "visible", true));
    EXPECT_FALSE(ini.ReadBool("setup", "visible", false));
    EXPECT_TRUE(DirEntries(dir_).empty());
}

TEST_F(IniFileTest, FreshFileHoldsSectionsAndKeysInWritingOrder) {
    TIniFile ini("fresh.ini");
    ini.WriteString("Data", "HostName", "mail.example.org");
    ini.WriteString("Data", "Port", "smtp");
    ini.WriteInteger("Window", "Top", -12);
    ini.WriteInteger("Window", "Left", 40);
    ini.WriteBool("setup", "visible", true);
    ini.WriteString("Data", "From", "a@example.org");  // joins its section, not the end of the file
    // From went in after Port and before the blank line that separates the sections. The last
    // section has no blank line after it.
    EXPECT_EQ(Slurp(PathOf("fresh.ini")),
              "[Data]\nHostName=mail.example.org\nPort=smtp\nFrom=a@example.org\n\n"
              "[Window]\nTop=-12\nLeft=40\n\n"
              "[setup]\nvisible=1\n");
}

TEST_F(IniFileTest, NamesMatchWithoutRegardToCaseAndRewriteInPlace) {
    Spit(PathOf("case.ini"), "; kept\n[DATA]\nhostname = old.example\nOther=x\n\n[Window]\nTOP=5\n");
    TIniFile ini("case.ini");
    EXPECT_EQ(ini.ReadString("data", "HOSTNAME", "def"), "old.example");
    EXPECT_EQ(ini.ReadInteger("window", "top", 0), 5);
    ini.WriteString("Data", "HostName", "new.example");
    // The section and key keep the spelling the file had, not the one the caller used, while the
    // blanks around "=" go because the line is written anew.
    EXPECT_EQ(Slurp(PathOf("case.ini")), "; kept\n[DATA]\nhostname=new.example\nOther=x\n\n[Window]\nTOP=5\n");
}

TEST_F(IniFileTest, HandWrittenFileWithCrLfAndByteOrderMarkReads) {
    // The byte-order mark stands right before "[Data]", so a reader that did not skip it would
    // miss the section. The blanks around Hello, the CR and the single quotes are not part of the
    // values.
    Spit(PathOf("dos.ini"), "\xEF\xBB\xBF[Data]\r\nSubject=  Hello  \r\nQuoted='single'\r\n");
    TIniFile ini("dos.ini");
    EXPECT_EQ(ini.ReadString("Data", "Subject", ""), "Hello");
    EXPECT_EQ(ini.ReadString("Data", "Quoted", ""), "single");
}

// Values older tools wrote in an 8-bit character set come back as the bytes
// they are, cut after 1023 of them: each byte is a character there.
TEST_F(IniFileTest, EightBitValuesReadAsTheirBytes) {
    // The literal is split because a hex escape takes in every hex digit that follows, and "e" is
    // one: unsplit, \xDFe would be a single escape too large for a char.
    Spit(PathOf("latin1.ini"), "[Data]\nSubject=Gr\xFC\xDF" "e\nLong=" + std::string(1500, '\xE9') + "\n");
    TIniFile ini("latin1.ini");
    EXPECT_EQ(ini.ReadString("Data", "Subject", ""), "Gr\xFC\xDF" "e");
    // In UTF-8, 0xE9 opens a three-byte character, but here no continuation byte follows it. Each
    // byte therefore counts as one character: 1023 bytes come back, where valid two-byte text
    // gives 2046.
    EXPECT_EQ(ini.ReadString("Data", "Long", ""), std::string(1023, '\xE9'));
}

struct KeepCase {
    const char* name;
    // The whole file before the write; "after" is the whole file expected from it, so a single
    // stray byte anywhere fails the case.
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};
// gtest finds this through the argument's namespace, so it has to stay in the same namespace as
// the struct.
void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.name; }

// IniFileTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class IniKeepTest : public IniFileTest, public ::testing::WithParamInterface<KeepCase> {};

// A write changes the line of its key, or adds one, and leaves every other
// byte of a hand-written file as it was: line ends, stray CRs, byte-order
// marks and all. The written value reads back; the other keys read as before.
TEST_P(IniKeepTest, WriteTouchesOnlyItsOwnLine) {
    const KeepCase& c = GetParam();
    Spit(PathOf("keep.ini"), c.before);
    TIniFile ini("keep.ini");
    // Read before the write, to be compared afterwards. The comparison is skipped when the case
    // writes A itself, as RewrittenKey does when it turns 1 into 3.
    const std::string other = ini.ReadString("Data", "A", "<absent>");
    ini.WriteString(c.section, c.key, c.value);
    EXPECT_EQ(Slurp(PathOf("keep.ini")), c.after);
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<absent>"), c.value);
    if (std::string(c.key) != "A") {
        EXPECT_EQ(ini.ReadString("Data", "A", "<absent>"), other);
    }
}

// An added line ends in CR LF in CrLfFile but in a plain LF in CrCrLf, although the line above it
// there ends in CR CR LF. In LastLineEndsInCr the old last line is closed with CR LF: a lone LF
// would join the CR already there and make it part of the line end. SameValueKeepsItsLine keeps
// its quotes and blanks because A already reads as x, so nothing has to change.
INSTANTIATE_TEST_SUITE_P(
    Files, IniKeepTest,
    ::testing::Values(
        KeepCase{"CrLfFile", "[Data]\r\nA=1\r\n", "Data", "B", "2", "[Data]\r\nA=1\r\nB=2\r\n"},
        KeepCase{"CrCrLf", "[Data]\nA=x\r\r\n", "Data", "B", "2", "[Data]\nA=x\r\r\nB=2\n"},
        KeepCase{"BlankThenCr", "[Data]\nA=x \r\r\n", "Data", "B", "2", "[Data]\nA=x \r\r\nB=2\n"},
        KeepCase{"NoLastLineEnd", "[Data]\nA=1", "Data", "B", "2", "[Data]\nA=1\nB=2\n"},
        KeepCase{"LastLineEndsInCr", "[Data]\nA=x\r", "Data", "B", "2", "[Data]\nA=x\r\r\nB=2\n"},
        KeepCase{"TwoByteOrderMarks", "\xEF\xBB\xBF\xEF\xBB\xBF[Data]\nA=1\n", "Data", "B", "2",
                 "\xEF\xBB\xBF\xEF\xBB\xBF[Data]\nA=1\nB=2\n"},
        KeepCase{"RewrittenKey", "; note\r\n[Data]\r\nA = 1\r\nB=2\r\n", "Data", "A", "3",
                 "; note\r\n[Data]\r\nA=3\r\nB=2\r\n"},
        KeepCase{"SameValueKeepsItsLine", "[Data]\nA = \"x\"  \n", "Data", "A", "x", "[Data]\nA = \"x\"  \n"},
        KeepCase{"NewSectionInCrLfFile", "[Data]\r\nA=1\r\n", "Window", "Top", "5",
                 "[Data]\r\nA=1\r\n\r\n[Window]\r\nTop=5\r\n"},
        KeepCase{"EightBitValueKept", "[Data]\nA=Gr\xFC\xDF" "e\n", "Data", "B", "2",
                 "[Data]\nA=Gr\xFC\xDF" "e\nB=2\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniFileTest, EmptyPresentKeyReadsEmptyNotDefault) {
    TIniFile ini("empty.ini");
    // The key is stored with nothing after "=", which has to stay distinct from a key that is not
    // there: only the missing one gives the default.
    ini.WriteString("Data", "Subject", "");
    EXPECT_EQ(ini.ReadString("Data", "Subject", "Vorbel"), "");
    EXPECT_EQ(ini.ReadString("Data", "Missing", "Vorbel"), "Vorbel");
}

struct IntegerCase {
    const char* name;
    // Goes into the file raw, without passing through WriteString, so the quotes in
    // LeadingBlankQuoted are seen by the reader. No case stores 99, so a result of 99 means that
    // the text was refused.
    const char* stored;
    int32_t expected;  // with default 99
};
// Test names carry the case's name, not a dump of its bytes.
void PrintTo(const IntegerCase& c, std::ostream* os) { *os << c.name; }

class IniIntegerTest : public IniFileTest, public ::testing::WithParamInterface<IntegerCase> {};

TEST_P(IniIntegerTest, ReadsByTheIntegerRule) {
    Spit(PathOf("int.ini"), std::string("[Window]\nTop=") + GetParam().stored + "\n");
    EXPECT_EQ(TIniFile("int.ini").ReadInteger("Window", "Top", 99), GetParam().expected);
}

// Hexadecimal text fills a 32-bit pattern, so 0xFFFFFFFF is -1, while 0x100000000 needs a 33rd bit
// and gives the default. Decimal text has to fit the signed range, so 2147483648 is refused.
// Leading zeros do not mean octal: 0010 is 10, not 8.
INSTANTIATE_TEST_SUITE_P(
    Values, IniIntegerTest,
    ::testing::Values(IntegerCase{"Hex0x", "0x10", 16}, IntegerCase{"Hex0XMixedCase", "0X1f", 31},
                      IntegerCase{"HexAllOnes", "0xFFFFFFFF", -1}, IntegerCase{"HexTooBig", "0x100000000", 99},
                      IntegerCase{"HexPrefixOnly", "0x", 99}, IntegerCase{"HexBadDigit", "0xg", 99},
                      IntegerCase{"Dollar", "$10", 16}, IntegerCase{"MinusDollar", "-$10", -16},
                      IntegerCase{"Decimal", "42", 42}, IntegerCase{"Plus", "+7", 7},
                      IntegerCase{"Min", "-2147483648", INT32_MIN}, IntegerCase{"Max", "2147483647", INT32_MAX},
                      IntegerCase{"AboveMax", "2147483648", 99}, IntegerCase{"BelowMin", "-2147483649", 99},
                      IntegerCase{"Letters", "abc", 99}, IntegerCase{"Empty", "", 99},
                      IntegerCase{"TrailingLetters", "12abc", 99}, IntegerCase{"SignOnly", "-", 99},
                      IntegerCase{"LeadingBlankQuoted", "\" 8\"", 8}, IntegerCase{"LeadingZeros", "0010", 10}),
    [](const auto& info) { return std::string(info.param.name); });

struct BoolCase {
    const char* name;
    const char* stored;
    // In the cases with a number this is the opposite of the expected result, so a default
    // returned by mistake cannot pass for a value read.
    bool def;
    bool expected;
};
void PrintTo(const BoolCase& c, std::ostream* os) { *os << c.name; }

class IniBoolTest : public IniFileTest, public ::testing::WithParamInterface<BoolCase> {};

TEST_P(IniBoolTest, ReadsAsAnInteger) {
    Spit(PathOf("bool.ini"), std::string("[setup]\nvisible=") + GetParam().stored + "\n");
    EXPECT_EQ(TIniFile("bool.ini").ReadBool("setup", "visible", GetParam().def), GetParam().expected);
}

// Any number but zero is true. "yes" is not a number, so it gives back whichever default was
// passed. An empty value also gives the default, unlike ReadString, which returns the empty text.
INSTANTIATE_TEST_SUITE_P(Values, IniBoolTest,
                         ::testing::Values(BoolCase{"One", "1", false, true}, BoolCase{"Two", "2", false, true},
                                           BoolCase{"MinusOne", "-1", false, true},
                                           BoolCase{"Zero", "0", true, false},
                                           BoolCase{"EmptyGivesDefault", "", true, true},
                                           BoolCase{"WordGivesDefaultTrue", "yes", true, true},
                                           BoolCase{"WordGivesDefaultFalse", "yes", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniFileTest, ReadingStopsAt1023Characters) {
    TIniFile ini("long.ini");
    ini.WriteString("Data", "Subject", std::string(1500, 'x'));
    EXPECT_EQ(ini.ReadString("Data", "Subject", ""), std::string(1023, 'x'));
    // Exactly at the limit, so nothing may be cut. The different letter shows that the value comes
    // from this write and not from the one before.
    ini.WriteString("Data", "Subject", std::string(1023, 'y'));
    EXPECT_EQ(ini.ReadString("Data", "Subject", ""), std::string(1023, 'y'));
    // Characters, not bytes: 1100 two-byte characters give back 1023 whole ones.
    std::string umlauts;
    for (int i = 0; i < 1100; ++i) umlauts += "\xC3\xBC";
    ini.WriteString("Data", "Subject", umlauts);
    // 1100 characters take 2200 bytes; the first 1023 take 2046. A limit counted in bytes would
    // stop after 511 characters and half of the next.
    EXPECT_EQ(ini.ReadString("Data", "Subject", ""), umlauts.substr(0, 2 * 1023));
}

struct RoundTripCase {
    const char* name;
    std::string value;
};
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class IniRoundTripTest : public IniFileTest, public ::testing::WithParamInterface<RoundTripCase> {};

// What is written reads back as written, whatever blanks, quotes,
// backslashes or line breaks it holds.
TEST_P(IniRoundTripTest, ValueReadsBackAsWritten) {
    TIniFile ini("round.ini");
    ini.WriteString("Data", "Subject", GetParam().value);
    // A second key, written after the first, shows whether the value spilled over its line or
    // swallowed the one below.
    ini.WriteString("Data", "After", "next");
    EXPECT_EQ(ini.ReadString("Data", "Subject", "def"), GetParam().value);
    EXPECT_EQ(ini.ReadString("Data", "After", "def"), "next");
}

// Outer blanks and a pair of quotes are dropped when a plain value is read, so the writer has to
// protect them. EscapeLookalike holds a blank, a backslash, an "n" and a blank: its blanks need
// protection, yet its backslash and "n" must not come back as a line break. Backslashes holds the
// same pair inside a path.
INSTANTIATE_TEST_SUITE_P(
    Values, IniRoundTripTest,
    ::testing::Values(RoundTripCase{"Plain", "plain"}, RoundTripCase{"LeadingBlank", " lead"},
                      RoundTripCase{"TrailingTab", "trail\t"}, RoundTripCase{"DoubleQuoted", "\"quoted\""},
                      RoundTripCase{"SingleQuoted", "'single'"}, RoundTripCase{"LoneDoubleQuote", "\""},
                      RoundTripCase{"LoneSingleQuote", "'"}, RoundTripCase{"InnerQuote", "a\"b"},
                      RoundTripCase{"Backslashes", "C:\\new\\dir"}, RoundTripCase{"EscapeLookalike", " \\n "},
                      RoundTripCase{"EqualsSign", "x = y"}, RoundTripCase{"SectionLookalike", "[Window]"},
                      RoundTripCase{"Utf8", "\xC3\xBC" "ber"}, RoundTripCase{"CrLf", "a\r\nb"},
                      RoundTripCase{"LineBreakOnly", "\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A line break in a value cannot start a key or a section of its own.
TEST_F(IniFileTest, LineBreakInValueAddsNoKeyOrSection) {
    TIniFile ini("inject.ini");
    ini.WriteString("Data", "Subject", "hi\n[Window]\nTop=5\nvisible=0");
    EXPECT_EQ(ini.ReadInteger("Window", "Top", -1), -1);
    EXPECT_EQ(ini.ReadString("Data", "visible", "absent"), "absent");
    EXPECT_EQ(ini.ReadString("Data", "Subject", ""), "hi\n[Window]\nTop=5\nvisible=0");
    // Each line break is stored as a backslash and an "n" inside double quotes, so the value stays
    // on one physical line and "[Window]" never stands at the start of one.
    EXPECT_EQ(Slurp(PathOf("inject.ini")), "[Data]\nSubject=\"hi\\n[Window]\\nTop=5\\nvisible=0\"\n");
}

TEST_F(IniFileTest, WriteCreatesMissingConfigurationDirectory) {
    // Neither "a" nor "b" exists, so the write has to make the whole chain of directories and not
    // just the last one.
    std::string nested = dir_ + "/a/b";
    setenv("XDG_CONFIG_HOME", nested.c_str(), 1);
    TIniFile ini("made.ini");
    ini.WriteInteger("Window", "Width", 311);
    EXPECT_EQ(Slurp(nested + "/made.ini"), "[Window]\nWidth=311\n");
}

TEST_F(IniFileTest, WriteReplacesTheFileAndLeavesNoTemporaryFile) {
    TIniFile ini("atomic.ini");
    ini.WriteString("Data", "A", "1");
    // Inode numbers tell a replaced file from one rewritten in place. The two cannot match by
    // reuse as long as the old file still exists when the new one is created.
    struct stat before;
    ASSERT_EQ(stat(PathOf("atomic.ini").c_str(), &before), 0);
    ini.WriteString("Data", "B", "2");
    struct stat after;
    ASSERT_EQ(stat(PathOf("atomic.ini").c_str(), &after), 0);
    // A new file took the old one's name: no reader ever saw a half-written one.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(DirEntries(dir_), std::vector<std::string>{"atomic.ini"});
}

// Runs as root too, where permissions stop nothing: a directory stands
// where the file should be.
TEST_F(IniFileTest, FailedWriteRaisesWithTheFileNameAndKeepsTheOldState) {
    ASSERT_EQ(mkdir(PathOf("blocked.ini").c_str(), 0700), 0);
    TIniFile ini("blocked.ini");
    try {
        ini.WriteString("Data", "HostName", "x");
        FAIL() << "no exception";
    } catch (const EIniFileException& e) {
        // The text carries the name as it was given to the constructor, not the path it resolves
        // to; ReadOnlyFileIsNotWritten passes a full path and expects that in the message.
        EXPECT_STREQ(e.what(), "Unable to write to blocked.ini");
        EXPECT_STREQ(e.ClassName(), "EIniFileException");
    }
    // The blocking directory is still there, and no temporary file has stayed beside it.
    EXPECT_EQ(DirEntries(dir_), std::vector<std::string>{"blocked.ini"});
}

// Runs body as an ordinary user, as people run the program: under root, in a
// child process that has become "nobody" (permissions stop root from
// nothing). Returns what body returns, "" meaning all went well.
std::string AsOrdinaryUser(const std::function<std::string()>& body) {
    if (geteuid() != 0) return body();
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "no pipe";
    const pid_t child = fork();
    if (child < 0) return "no fork";
    if (child == 0) {
        close(pipeFds[0]);
        std::string result;
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. setgroups drops root's supplementary groups, which would otherwise still grant
        // access.
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0 || geteuid() == 0) {
            result = "could not give up root";
        } else {
            // An exception must not leave this block, or the child would unwind into its own copy
            // of the test runner and carry on with the tests.
            try {
                result = body();
            } catch (const std::exception& e) {
                result = std::string("exception: ") + e.what();
            }
        }
        ssize_t written = write(pipeFds[1], result.data(), result.size());
        // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent,
        // whose output could otherwise appear twice. A short write ends in status 1, so a
        // truncated result is not taken for a whole one.
        _exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    // The parent has to close its copy of the write end, or read below would never report end of
    // file and the loop would hang.
    close(pipeFds[1]);
    std::string result;
    char buffer[256];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        result.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    // Waits only after the pipe has been drained: a child blocked on a full pipe would never exit.
    waitpid(child, &status, 0);
    // Also covers a child killed by a signal. Its result would be empty, which callers take for
    // success.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
    return result;
}

// A directory of the ordinary user's own, for the file's and the directory's
// permissions to mean something.
class IniPermissionTest : public IniFileTest {
protected:
    void SetUp() override {
        IniFileTest::SetUp();
        own_ = dir_ + "/own";
        ASSERT_EQ(mkdir(own_.c_str(), 0755), 0);
        // mkdtemp makes dir_ accessible to its owner only, so the child could not even pass
        // through it. An ordinary user already owns both directories and needs neither call.
        if (geteuid() == 0) {
            ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
            ASSERT_EQ(chown(own_.c_str(), kNobody, kNobody), 0);
        }
    }
    void TearDown() override {
        chmod(own_.c_str(), 0755);  // so that it can be removed
        IniFileTest::TearDown();
    }
    std::string own_;
};

// A read-only settings file was silently replaced by a new one.
TEST_F(IniPermissionTest, ReadOnlyFileIsNotWritten) {
    const std::string result = AsOrdinaryUser([&]() -> std::string {
        const std::string path = own_ + "/readonly.ini";
        Spit(path, "[Data]\nSubject=kept\n");
        // The directory stays writable, and replacing a file by renaming needs only that. The mode
        // of the file itself therefore has to be respected for the write to fail.
        if (chmod(path.c_str(), 0444) != 0) return "chmod";
        try {
            TIniFile(path).WriteString("Data", "Subject", "changed");
            return "no exception";
        } catch (const EIniFileException& e) {
            if (e.what() != "Unable to write to " + path) return std::string("text: ") + e.what();
        }
        if (Slurp(path) != "[Data]\nSubject=kept\n") return "file changed";
        if (DirEntries(own_) != std::vector<std::string>{"readonly.ini"}) return "file left behind";
        return "";
    });
    EXPECT_EQ(result, "");
}

// A writable file in a directory that takes no new file made every close
// fail, so the window could never be closed.
TEST_F(IniPermissionTest, WritableFileInReadOnlyDirectoryIsWrittenInPlace) {
    const std::string result = AsOrdinaryUser([&]() -> std::string {
        const std::string path = own_ + "/inplace.ini";
        // The old text is longer on purpose: the first write shrinks the file from 47 bytes to 27,
        // so a write in place that did not cut the file would leave 20 old bytes at the end.
        Spit(path, "[Data]\nSubject=a rather long old value\nPort=25\n");
        // No temporary file can be made here now, but the existing file can still be opened for
        // writing, as that depends on its own mode.
        if (chmod(own_.c_str(), 0555) != 0) return "chmod";
        TIniFile ini(path);
        ini.WriteString("Data", "Subject", "new");
        ini.WriteString("Data", "HostName", "h.example");
        if (Slurp(path) != "[Data]\nSubject=new\nPort=25\nHostName=h.example\n") return "content: " + Slurp(path);
        if (DirEntries(own_) != std::vector<std::string>{"inplace.ini"}) return "file left behind";
        // A file that is not there yet cannot be made in such a directory.
        try {
            TIniFile(own_ + "/absent.ini").WriteString("Data", "A", "1");
            return "absent file written";
        } catch (const EIniFileException&) {
        }
        return "";
    });
    EXPECT_EQ(result, "");
}

TEST_F(IniFileTest, FailedWriteWhenTheDirectoryCannotBeMade) {
    Spit(PathOf("file"), "not a directory");
    // A regular file stands where a parent directory is needed, so making the directory fails for
    // root as well.
    std::string below = PathOf("file") + "/config";
    setenv("XDG_CONFIG_HOME", below.c_str(), 1);
    TIniFile ini("tool.ini");
    EXPECT_THROW(ini.WriteBool("setup", "visible", true), EIniFileException);
}

}  // namespace
