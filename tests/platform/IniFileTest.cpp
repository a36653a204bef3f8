// Tests of TIniFile: defaults for what is absent, the integer and Boolean
// reading rules, case-insensitive names, the read limit, values that hold
// line breaks, blanks or quotes, and atomic writes with their failure text.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/IniFile.h"

namespace {

using platform::EIniFileException;
using platform::TIniFile;

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Spit(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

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
        char tmpl[] = "/tmp/ov-inifile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        const char* old = getenv("XDG_CONFIG_HOME");
        if (old) oldXdg_ = old;
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    void TearDown() override {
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
    EXPECT_EQ(ini.Path(), dir_ + "/.config/tool.ini");
}

TEST_F(IniFileTest, OpeningTouchesNothingAndAbsentValuesGiveDefaults) {
    TIniFile ini("absent.ini");
    EXPECT_EQ(ini.ReadString("Data", "HostName", "host.example"), "host.example");
    EXPECT_EQ(ini.ReadInteger("Window", "Top", -7), -7);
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
    EXPECT_EQ(Slurp(PathOf("case.ini")), "; kept\n[DATA]\nhostname=new.example\nOther=x\n\n[Window]\nTOP=5\n");
}

TEST_F(IniFileTest, HandWrittenFileWithCrLfAndByteOrderMarkReads) {
    Spit(PathOf("dos.ini"), "\xEF\xBB\xBF[Data]\r\nSubject=  Hello  \r\nQuoted='single'\r\n");
    TIniFile ini("dos.ini");
    EXPECT_EQ(ini.ReadString("Data", "Subject", ""), "Hello");
    EXPECT_EQ(ini.ReadString("Data", "Quoted", ""), "single");
}

TEST_F(IniFileTest, EmptyPresentKeyReadsEmptyNotDefault) {
    TIniFile ini("empty.ini");
    ini.WriteString("Data", "Subject", "");
    EXPECT_EQ(ini.ReadString("Data", "Subject", "Vorbel"), "");
    EXPECT_EQ(ini.ReadString("Data", "Missing", "Vorbel"), "Vorbel");
}

struct IntegerCase {
    const char* name;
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
    bool def;
    bool expected;
};
void PrintTo(const BoolCase& c, std::ostream* os) { *os << c.name; }

class IniBoolTest : public IniFileTest, public ::testing::WithParamInterface<BoolCase> {};

TEST_P(IniBoolTest, ReadsAsAnInteger) {
    Spit(PathOf("bool.ini"), std::string("[setup]\nvisible=") + GetParam().stored + "\n");
    EXPECT_EQ(TIniFile("bool.ini").ReadBool("setup", "visible", GetParam().def), GetParam().expected);
}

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
    ini.WriteString("Data", "Subject", std::string(1023, 'y'));
    EXPECT_EQ(ini.ReadString("Data", "Subject", ""), std::string(1023, 'y'));
    // Characters, not bytes: 1100 two-byte characters give back 1023 whole ones.
    std::string umlauts;
    for (int i = 0; i < 1100; ++i) umlauts += "\xC3\xBC";
    ini.WriteString("Data", "Subject", umlauts);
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
    ini.WriteString("Data", "After", "next");
    EXPECT_EQ(ini.ReadString("Data", "Subject", "def"), GetParam().value);
    EXPECT_EQ(ini.ReadString("Data", "After", "def"), "next");
}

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
    EXPECT_EQ(Slurp(PathOf("inject.ini")), "[Data]\nSubject=\"hi\\n[Window]\\nTop=5\\nvisible=0\"\n");
}

TEST_F(IniFileTest, WriteCreatesMissingConfigurationDirectory) {
    std::string nested = dir_ + "/a/b";
    setenv("XDG_CONFIG_HOME", nested.c_str(), 1);
    TIniFile ini("made.ini");
    ini.WriteInteger("Window", "Width", 311);
    EXPECT_EQ(Slurp(nested + "/made.ini"), "[Window]\nWidth=311\n");
}

TEST_F(IniFileTest, WriteReplacesTheFileAndLeavesNoTemporaryFile) {
    TIniFile ini("atomic.ini");
    ini.WriteString("Data", "A", "1");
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
        EXPECT_STREQ(e.what(), "Unable to write to blocked.ini");
        EXPECT_STREQ(e.ClassName(), "EIniFileException");
    }
    EXPECT_EQ(DirEntries(dir_), std::vector<std::string>{"blocked.ini"});
}

TEST_F(IniFileTest, FailedWriteWhenTheDirectoryCannotBeMade) {
    Spit(PathOf("file"), "not a directory");
    std::string below = PathOf("file") + "/config";
    setenv("XDG_CONFIG_HOME", below.c_str(), 1);
    TIniFile ini("tool.ini");
    EXPECT_THROW(ini.WriteBool("setup", "visible", true), EIniFileException);
}

}  // namespace
