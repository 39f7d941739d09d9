/*
 * Checks how the text given as an archive's opening mode is turned into stream flags and
 * compression settings. Letters before the first colon select the flags through parseMode; the
 * name=value pieces after it go to parseOptions, which builds on number and compression parsers
 * that are also tested directly. Tables of cases drive the mode letters and the rejected options.
 * The last test passes a bad text to a real archive and follows the parser's message into its
 * error text.
 */
#include "gs/BinaryArchiveBase.h"

#include <cstring>
#include <ios>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "gs/BinaryFileArchive.h"

namespace {

using Mode = std::ios_base::openmode;
const Mode kIn = std::ios_base::in;
const Mode kOut = std::ios_base::out;
const Mode kApp = std::ios_base::app;
const Mode kTrunc = std::ios_base::trunc;
const Mode kBinary = std::ios_base::binary;

// The text may be null, which has to behave like an empty string.
struct ModeCase {
    const char* name;
    const char* text;
    Mode expected;
};

class ParseMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ParseMode, GivesOpenFlags) {
    const ModeCase& c = GetParam();
    EXPECT_EQ(gs::BinaryArchiveBase::parseMode(c.text), c.expected) << "mode text " << (c.text ? c.text : "null");
}

// Text without a known letter means reading, and binary is set throughout. A plus sign adds the
// missing direction but no truncation: "r+" keeps the file's content, while "w+" truncates and
// equals "rw".
INSTANTIATE_TEST_SUITE_P(
    Letters, ParseMode,
    ::testing::Values(ModeCase{"Read", "r", kIn | kBinary}, ModeCase{"Write", "w", kOut | kTrunc | kBinary},
                      ModeCase{"Append", "a", kOut | kApp | kBinary},
                      ModeCase{"ReadWrite", "rw", kIn | kOut | kTrunc | kBinary},
                      ModeCase{"Empty", "", kIn | kBinary}, ModeCase{"Null", nullptr, kIn | kBinary},
                      ModeCase{"UnknownLetter", "x", kIn | kBinary},
                      ModeCase{"AppendPlus", "a+", kIn | kOut | kApp | kBinary},
                      ModeCase{"ReadPlus", "r+", kIn | kOut | kBinary}, ModeCase{"Plus", "+", kIn | kOut | kBinary},
                      ModeCase{"WritePlus", "w+", kIn | kOut | kTrunc | kBinary},
                      ModeCase{"LettersAfterColonIgnored", "r:z=w", kIn | kBinary},
                      ModeCase{"LeadingColon", ":z=b", kIn | kBinary}),
    [](const auto& info) { return std::string(info.param.name); });

// The initial values act as the defaults: parseOptions writes just the fields that the text names,
// so a fresh object is needed for each independent parse.
struct Options {
    unsigned mode = 0;
    int level = -1;
    unsigned minSize = 1024;
    unsigned bufferSize = 1048576;
    bool entriesInDataFile = false;
};

// Replaces the message on each call, so after a success it is empty even if an earlier call had
// failed.
bool parse(const char* text, Options* options, std::string* message) {
    std::ostringstream error;
    const bool ok = gs::BinaryArchiveBase::parseOptions(error, text, &options->mode, &options->level,
                                                        &options->minSize, &options->bufferSize,
                                                        &options->entriesInDataFile);
    *message = error.str();
    return ok;
}

TEST(ParseOptions, ReadsEveryOption) {
    Options options;
    std::string message;
    // Upper case Z selects mode 1 just as z does, and 0x100 is read as hexadecimal 256.
    ASSERT_TRUE(parse("w:z=Z:cl=9:cm=0x100:cb=2048:cat=Internal", &options, &message)) << message;
    EXPECT_EQ(options.mode, 1u);
    EXPECT_EQ(options.level, 9);
    EXPECT_EQ(options.minSize, 256u);
    EXPECT_EQ(options.bufferSize, 2048u);
    EXPECT_TRUE(options.entriesInDataFile);
    EXPECT_EQ(message, "");
}

TEST(ParseOptions, KeepsDefaultsWithoutOptions) {
    // The cast gives the list one element type; a bare nullptr beside string literals would not
    // compile. The text ":::" holds nothing but empty pieces, which are skipped.
    for (const char* text : {static_cast<const char*>(nullptr), "", "w", "r+", ":::"}) {
        Options options;
        std::string message;
        EXPECT_TRUE(parse(text, &options, &message));
        EXPECT_EQ(options.mode, 0u);
        EXPECT_EQ(options.level, -1);
        EXPECT_EQ(options.minSize, 1024u);
        EXPECT_EQ(options.bufferSize, 1048576u);
        EXPECT_FALSE(options.entriesInDataFile);
    }
}

TEST(ParseOptions, TrimsBlanksAndSkipsEmptyPieces) {
    Options options;
    std::string message;
    ASSERT_TRUE(parse("r: z = b ", &options, &message)) << message;
    EXPECT_EQ(options.mode, 2u);

    Options other;
    ASSERT_TRUE(parse("r::z=b:", &other, &message)) << message;
    EXPECT_EQ(other.mode, 2u);

    // Names are compared without letter case; a later option overrides.
    Options cased;
    // Compression goes from 2 for "b" to 0 for "n", and the catalog option from s to I, so the
    // last value of each wins. The level set between them is kept.
    ASSERT_TRUE(parse("w:Z=b:CL=3:Cat=s:cat=I:z=n", &cased, &message)) << message;
    EXPECT_EQ(cased.mode, 0u);
    EXPECT_EQ(cased.level, 3);
    EXPECT_TRUE(cased.entriesInDataFile);
}

TEST(ParseOptions, LeadingColonPieceIsTakenAsModeLetters) {
    Options options;
    std::string message;
    // The empty piece before the colon is skipped, which makes "z=b" the first piece, and the
    // first piece is never read as an option. In "r::z=b:" above, "r" takes that place and the
    // option counts.
    ASSERT_TRUE(parse(":z=b", &options, &message));
    EXPECT_EQ(options.mode, 0u);
}

struct BadOptionCase {
    const char* name;
    const char* text;
    const char* message;
};

class RejectsOption : public ::testing::TestWithParam<BadOptionCase> {};

TEST_P(RejectsOption, WithMessage) {
    const BadOptionCase& c = GetParam();
    Options options;
    std::string message;
    EXPECT_FALSE(parse(c.text, &options, &message));
    EXPECT_EQ(message, c.message);
}

// Messages are compared whole. The range texts end with the C library's wording for ERANGE, so
// they depend on the platform. A minus sign does not widen the range: -4294967296 is refused
// because its magnitude needs more than 32 bits. In the last case the bad level after "zz" is not
// reported, since parsing stops at the first error.
INSTANTIATE_TEST_SUITE_P(
    Texts, RejectsOption,
    ::testing::Values(
        BadOptionCase{"LevelAboveNine", "r:cl=10", "compression level is out of range"},
        BadOptionCase{"LevelBelowMinusOne", "r:cl=-2", "compression level is out of range"},
        BadOptionCase{"LevelWithLetters", "r:cl=5x", "expected an integer, got \"5x\""},
        BadOptionCase{"LevelBeyond32Bits", "r:cl=4294967296",
                      "expected an integer, got \"4294967296\", Numerical result out of range"},
        BadOptionCase{"MinSizeBeyond32Bits", "r:cm=99999999999",
                      "expected an unsigned integer, got \"99999999999\", Numerical result out of range"},
        BadOptionCase{"MinSizeJustBeyond32Bits", "r:cm=4294967296",
                      "expected an unsigned integer, got \"4294967296\", Numerical result out of range"},
        BadOptionCase{"NegativeBeyond32Bits", "r:cb=-4294967296",
                      "expected an unsigned integer, got \"-4294967296\", Numerical result out of range"},
        BadOptionCase{"BufferNotANumber", "r:cb=big", "expected an unsigned integer, got \"big\""},
        BadOptionCase{"UnknownName", "r:zz=1", "unrecognized binary archive option \"zz\""},
        BadOptionCase{"NoEqualSign", "r:z", "invalid binary archive option \"z\""},
        BadOptionCase{"EmptyName", "r:=1", "invalid binary archive option \"\""},
        BadOptionCase{"EmptyValue", "r:z=", "invalid binary archive option value \"\""},
        BadOptionCase{"BlankValue", "r:z=   ", "invalid binary archive option value \"\""},
        BadOptionCase{"BadCatalogMode", "r:cat=x", "invalid catalog mode \"x\""},
        BadOptionCase{"BadCompression", "w:z=q", "invalid compression type \"q\""},
        BadOptionCase{"ModeLetterAfterColon", "r:w", "invalid binary archive option \"w\""},
        BadOptionCase{"FirstProblemStops", "r:zz=1:cl=99", "unrecognized binary archive option \"zz\""}),
    [](const auto& info) { return std::string(info.param.name); });

// A leading 0x means hexadecimal and a leading 0 octal, so "010" gives 8.
TEST(ParseNumbers, DetectBaseAndSign) {
    std::ostringstream error;
    int level = 0;
    EXPECT_TRUE(gs::parseInteger(error, "0x1f", &level));
    EXPECT_EQ(level, 31);
    EXPECT_TRUE(gs::parseInteger(error, "010", &level));
    EXPECT_EQ(level, 8);
    EXPECT_TRUE(gs::parseInteger(error, "-2147483648", &level));
    // Written as a subtraction because 2147483648 does not fit in an int, so the lowest value has
    // no direct literal of that type.
    EXPECT_EQ(level, -2147483647 - 1);
    unsigned size = 0;
    EXPECT_TRUE(gs::parseUnsigned(error, "4294967295", &size));
    EXPECT_EQ(size, 4294967295u);
    // A minus sign negates modulo 2^32, as the 32-bit C library does.
    EXPECT_TRUE(gs::parseUnsigned(error, "-1", &size));
    EXPECT_EQ(size, 4294967295u);
    // 2^32 minus 4294967295 is 1.
    EXPECT_TRUE(gs::parseUnsigned(error, "-4294967295", &size));
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(error.str(), "");
    unsigned mode = 9;
    EXPECT_TRUE(gs::parseCompressionMode("B", &mode));
    EXPECT_EQ(mode, 2u);
    // Refused input must leave the output alone, so mode still holds the 2 set by "B". The full
    // word "zlib" is not accepted.
    EXPECT_FALSE(gs::parseCompressionMode("zlib", &mode));
    EXPECT_FALSE(gs::parseCompressionMode(nullptr, &mode));
    EXPECT_EQ(mode, 2u);
}

// The constructor does not throw on a bad text. It leaves a closed archive that can still be
// queried, with a size of zero.
TEST(ArchiveOpeningMode, InvalidTextLeavesArchiveClosedWithReason) {
    gs::BinaryFileArchive archive("never_created_archive", "w:z=q");
    EXPECT_FALSE(archive.isOpen());
    EXPECT_FALSE(archive.isWritable());
    // The message nests three parts: where it failed, the full mode text in quotes, and the reason
    // given by the option parser.
    EXPECT_EQ(archive.error(),
              "In BinaryArchiveBase constructor: invalid archive opening mode \"w:z=q\": invalid compression type "
              "\"q\"");
    EXPECT_EQ(archive.size(), 0u);
    EXPECT_FALSE(archive.hasContiguousIds());
}

} // namespace
