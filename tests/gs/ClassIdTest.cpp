/*
 * Checks how a class id text such as "double(0)" is parsed, composed, stored and compared. Two
 * parameterized suites feed good and bad texts to the string constructor; the other tests build
 * ids from a prefix, version and pointer flag, or from a stream record made of a four-byte length
 * and the text. A bad text given by the caller raises std::invalid_argument, while a stream read
 * raises gs::IOReadFailure for missing bytes and gs::IOInvalidData for a complete record with a
 * bad text. Most failures are compared with the exact message, so rewording one in the library
 * breaks the tests here.
 */
#include "gs/ClassId.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gs/IOException.h"
#include "tests/common/ExpectThrow.h"
#include "tests/gs/TestBytes.h"

namespace {

using gs::test::text;
using Murvex::test::throwsMessage;

// One id text with the parts it must split into. The name field ends up in the generated test
// name, so it must be unique within the suite and free of spaces and punctuation.
struct ValidCase {
    const char* name;
    const char* text;
    // Expected name(): the text without its parenthesized versions, nested ones included, but with
    // a trailing star kept.
    const char* className;
    unsigned version;
    bool isPointer;
};

class ValidClassIdText : public ::testing::TestWithParam<ValidCase> {};

TEST_P(ValidClassIdText, ParsesNameVersionAndPointerFlag) {
    const ValidCase& c = GetParam();
    const gs::ClassId id{std::string(c.text)};
    // The text is kept as given; the name is derived from it and does not replace it.
    EXPECT_EQ(id.id(), c.text);
    EXPECT_EQ(id.name(), c.className);
    EXPECT_EQ(id.version(), c.version);
    EXPECT_EQ(id.isPointer(), c.isPointer);
    EXPECT_TRUE(id.isValid());
}

// The version is the number in the last group. In the Array case
// "Eigen::Array<double(0),-1(0),-1(0)>(1)" the three inner (0) groups vanish from the name and the
// final (1) gives version 1. In the Pointer case the star after the group sets the flag and stays
// in the name.
INSTANTIATE_TEST_SUITE_P(
    Texts, ValidClassIdText,
    ::testing::Values(
        ValidCase{"Double", "double(0)", "double", 0, false},
        ValidCase{"VectorOfStrings", "std::vector<std::string(0)>(0)", "std::vector<std::string>", 0, false},
        ValidCase{"Array", "Eigen::Array<double(0),-1(0),-1(0)>(1)", "Eigen::Array<double,-1,-1>", 1, false},
        ValidCase{"Pointer", "Murvex::InterpolatorSpectral(1)*", "Murvex::InterpolatorSpectral*", 1, true},
        ValidCase{"NameWithDigits", "abc(123)", "abc", 123, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct InvalidCase {
    const char* name;
    const char* text;
};

class InvalidClassIdText : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidClassIdText, IsRejectedWithItsText) {
    const std::string text = GetParam().text;
    // The message quotes the rejected text, so the expected string is built from the same
    // parameter; the empty text shows up as a pair of quotes with nothing between them.
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { gs::ClassId id(text); },
        "In gs::ClassId::ClassId(const std::string&): invalid input id string \"" + text + "\""));
}

// Together the cases fix the grammar: some name before the first group, groups that hold digits
// and do not nest, and a last group that ends the text or is followed by a single star.
// "double(0)**" fails on the second star, and "a(1(2))" because a group opens inside another.
INSTANTIATE_TEST_SUITE_P(
    Texts, InvalidClassIdText,
    ::testing::Values(InvalidCase{"Empty", ""}, InvalidCase{"NoParentheses", "double"},
                      InvalidCase{"LettersInVersion", "double(x)"}, InvalidCase{"EmptyVersion", "double()"},
                      InvalidCase{"GroupAtFirstCharacter", "(0)"}, InvalidCase{"NestedGroups", "a(1(2))"},
                      InvalidCase{"TrailingCharacters", "double(0)x"}, InvalidCase{"TwoStars", "double(0)**"},
                      InvalidCase{"UnclosedGroup", "double(0"}, InvalidCase{"StrayClose", "dou)ble(0)"},
                      InvalidCase{"LoneStar", "*"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClassId, RecordOfDoubleIsLengthThenText) {
    std::ostringstream out;
    ASSERT_TRUE(gs::ClassId("double", 0, false).write(out));
    // "double(0)" has nine characters, hence the 9 in the low byte of the four-byte length. The
    // explicit count 4 is needed because a string built from the bare literal would stop at its
    // first zero byte.
    EXPECT_EQ(out.str(), std::string("\x09\x00\x00\x00", 4) + "double(0)");
}

TEST(ClassId, RecordReadsBackEqual) {
    std::stringstream stream;
    const gs::ClassId id("Murvex::InterpolatorSpectral(1)*");
    ASSERT_TRUE(id.write(stream));
    const gs::ClassId back(stream, 0);
    EXPECT_EQ(back, id);
    EXPECT_TRUE(back.isPointer());
}

TEST(ClassId, StreamEndingInsideRecordIsStreamFailure) {
    const std::string full = text("double(0)");
    // The cuts fall before the length, in the middle of it, right after it, and one byte before
    // the end of the text. All of them must be reported alike, as missing bytes and not as a bad
    // id.
    for (std::size_t length : {std::size_t(0), std::size_t(2), std::size_t(4), full.size() - 1}) {
        std::istringstream in(full.substr(0, length));
        EXPECT_TRUE(throwsMessage<gs::IOReadFailure>(
            [&] { gs::ClassId id(in, 0); }, "In gs::ClassId::ClassId(std::istream&, int): input stream failure"))
            << "record cut at " << length;
    }
}

TEST(ClassId, CompleteRecordWithBadTextIsInvalidData) {
    // The stored length covers "double" alone, so reading succeeds and the parser then refuses the
    // text for want of a version group.
    std::istringstream in(text("double") + "rest");
    EXPECT_TRUE(throwsMessage<gs::IOInvalidData>(
        [&] { gs::ClassId id(in, 0); },
        "In gs::ClassId::ClassId(std::istream&, int): read invalid id string \"double\""));
    // The record was consumed.
    std::string rest;
    in >> rest;
    EXPECT_EQ(rest, "rest");
}

TEST(ClassId, EmptyRecordIsInvalidData) {
    // Four zero bytes are a complete record of length 0. Nothing is missing from the stream, so
    // the empty text counts as invalid data and not as a read failure.
    std::istringstream in(std::string(4, '\0'));
    EXPECT_THROW(gs::ClassId(in, 0), gs::IOInvalidData);
}

TEST(ClassId, HugeStoredLengthFailsOnTheShortStream) {
    // "abc(0)" would be a valid id, so the failure can come only from the length. Read as unsigned
    // it is 4294967295, with six characters behind it, and it must end in a read failure, not in
    // an allocation error.
    std::istringstream in(std::string("\xff\xff\xff\xff", 4) + "abc(0)");
    EXPECT_THROW(gs::ClassId(in, 0), gs::IOReadFailure);
}

TEST(ClassId, InitializeComposesTheIdText) {
    // The prefix may already hold versions of its template arguments. They stay in id(), the new
    // version is appended as a last group, and name() drops both.
    const gs::ClassId vector("std::vector<std::string(0)>", 0, false);
    EXPECT_EQ(vector.id(), "std::vector<std::string(0)>(0)");
    EXPECT_EQ(vector.name(), "std::vector<std::string>");
    const gs::ClassId pointer("Murvex::InterpolatorSpectral", 1, true);
    EXPECT_EQ(pointer.id(), "Murvex::InterpolatorSpectral(1)*");
    EXPECT_EQ(pointer.name(), "Murvex::InterpolatorSpectral*");
}

TEST(ClassId, InitializeRejectsBadPrefixes) {
    // Each prefix breaks one rule of the text before the appended group: letters in a group, a
    // group with no name before it, no name at all, nesting, a group left open, a stray closing
    // parenthesis, and an empty group.
    for (const char* prefix : {"a<b(x)>", "(0)a", "", "a(1(2))", "a(1", "a)", "a()"}) {
        EXPECT_TRUE(
            throwsMessage<std::invalid_argument>([&] { gs::ClassId id(prefix, 0, false); },
                                                 std::string("In gs::ClassId::initialize: bad class name prefix \"") +
                                                     prefix + "\". Check for problematic parentheses."));
    }
    // The cast gives the null a const char* type, so the constructor that takes a prefix is
    // chosen. Null has its own message, which quotes no prefix.
    EXPECT_TRUE(
        throwsMessage<std::invalid_argument>([&] { gs::ClassId id(static_cast<const char*>(nullptr), 0, false); },
                                             "In gs::ClassId::initialize: NULL class name prefix."));
}

TEST(ClassId, SetVersionRewritesOnlyTheLastGroup) {
    gs::ClassId id("Murvex::InterpolatorSpectral(1)*");
    id.setVersion(3);
    EXPECT_EQ(id.id(), "Murvex::InterpolatorSpectral(3)*");
    EXPECT_EQ(id.version(), 3u);
    EXPECT_EQ(id.name(), "Murvex::InterpolatorSpectral*");
    gs::ClassId templated("std::vector<int(0)>(0)");
    // Setting the version it already has leaves the text as it was. The later 7 replaces the group
    // after the closing bracket, while the 0 of the inner int(0) survives.
    templated.setVersion(0);
    EXPECT_EQ(templated.id(), "std::vector<int(0)>(0)");
    templated.setVersion(7);
    EXPECT_EQ(templated.id(), "std::vector<int(0)>(7)");
}

// Returns the id texts of the template parameters of a class id. The output vector starts with a
// stale entry, so a templateParameters that appended instead of replacing would fail every
// comparison made through this helper.
std::vector<std::string> parameterTexts(const std::string& text) {
    std::vector<std::vector<gs::ClassId>> parameters{{gs::ClassId("stale(0)")}};
    gs::ClassId(text).templateParameters(&parameters);
    std::vector<std::string> texts;
    for (const auto& entry : parameters) {
        EXPECT_EQ(entry.size(), 1u);
        // at() throws if an entry is empty. The size check above records a failure but does not
        // stop the loop, so plain indexing would read outside the vector.
        texts.push_back(entry.at(0).id());
    }
    return texts;
}

TEST(ClassId, TemplateParametersSplitAtTopLevelCommas) {
    EXPECT_EQ(parameterTexts("double(0)"), std::vector<std::string>{});
    // A bracket that is opened and not closed yields an empty list here, whereas the doubled
    // bracket in the next test raises an exception.
    EXPECT_EQ(parameterTexts("a<b(0)(0)"), std::vector<std::string>{});
    EXPECT_EQ(parameterTexts("Eigen::Array<double(0),-1(0),-1(0)>(1)"),
              (std::vector<std::string>{"double(0)", "-1(0)", "-1(0)"}));
    // Spaces and tabs around a parameter are dropped before it is parsed as an id.
    EXPECT_EQ(parameterTexts("std::pair< int(0) ,\tstd::string(0) >(0)"),
              (std::vector<std::string>{"int(0)", "std::string(0)"}));
    // The comma inside std::pair lies one bracket deeper and does not split, so the result has
    // three parameters and not four.
    EXPECT_EQ(parameterTexts("std::map<int(0),std::pair<int(0),double(0)>(0),std::less<int(0)>(0)>(0)"),
              (std::vector<std::string>{"int(0)", "std::pair<int(0),double(0)>(0)", "std::less<int(0)>(0)"}));
    std::vector<std::vector<gs::ClassId>> parameters;
    gs::ClassId("std::vector<Murvex::InterpolatorSpectral(1)*>(0)").templateParameters(&parameters);
    ASSERT_EQ(parameters.size(), 1u);
    // The star belongs to the parameter, not to the enclosing vector, and must survive the split.
    EXPECT_TRUE(parameters[0][0].isPointer());
}

TEST(ClassId, TemplateParametersRejectUnbalancedBrackets) {
    std::vector<std::vector<gs::ClassId>> parameters;
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { gs::ClassId("a<<b(0)>(0)").templateParameters(&parameters); },
        "In gs::ClassId::templateParameters: unbalanced angle brackets in the template id \"a<<b(0)>(0)\""));
}

TEST(ClassId, EnsureSameNameIgnoresVersionButNotPointerMark) {
    const gs::ClassId expected("std::string(0)");
    EXPECT_NO_THROW(expected.ensureSameName(gs::ClassId("std::string(4)")));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { expected.ensureSameName(gs::ClassId("std::string(0)*")); },
        "In gs::ClassId::ensureSameName: expected class name \"std::string\", got \"std::string*\""));
    // A default-constructed id is not valid. Each side is checked with its own message, so the
    // caller can tell whether the reference or the argument was empty.
    EXPECT_TRUE(throwsMessage<std::invalid_argument>([&] { gs::ClassId().ensureSameName(expected); },
                                                     "In gs::ClassId::ensureSameName: reference id is not valid"));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>([&] { expected.ensureSameName(gs::ClassId()); },
                                                     "In gs::ClassId::ensureSameName: argument id is not valid"));
}

TEST(ClassId, EnsureSameIdComparesTheWholeText) {
    const gs::ClassId expected("std::string(0)");
    EXPECT_NO_THROW(expected.ensureSameId(gs::ClassId("std::string(0)")));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { expected.ensureSameId(gs::ClassId("std::string(1)")); },
        "In gs::ClassId::ensureSameId: expected \"std::string(0)\", got \"std::string(1)\""));
    // Unlike ensureSameName, this check also sees a changed version, and the star counts in both.
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { expected.ensureSameId(gs::ClassId("std::string(0)*")); },
        "In gs::ClassId::ensureSameId: expected \"std::string(0)\", got \"std::string(0)*\""));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>([&] { gs::ClassId().ensureSameId(expected); },
                                                     "In gs::ClassId::ensureSameId: reference id is not valid"));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>([&] { expected.ensureSameId(gs::ClassId()); },
                                                     "In gs::ClassId::ensureSameId: argument id is not valid"));
}

TEST(ClassId, EnsureVersionInRangeIsInclusive) {
    const gs::ClassId id("gs::ContiguousCatalog(2)");
    EXPECT_NO_THROW(id.ensureVersionInRange(1, 2));
    EXPECT_NO_THROW(id.ensureVersionInRange(2, 2));
    // Version 2 lies just below the range [3, 5]. The message gives the class name without its
    // version, then the bounds, then the version found.
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { id.ensureVersionInRange(3, 5); },
        "In gs::ClassId::ensureVersionInRange: expected version number for class gs::ContiguousCatalog to be "
        "in range [3, 5], got 2"));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>([&] { gs::ClassId().ensureVersionInRange(0, 1); },
                                                     "In gs::ClassId::ensureVersionInRange: id is not valid"));
}

TEST(ClassId, LongTextsParseBeyondTheStackBuffer) {
    // With "(5)" the text has 3003 characters. The name must come back uncut, and the version at
    // its very end must still be found.
    const std::string name(3000, 'x');
    const gs::ClassId id(name + "(5)");
    EXPECT_EQ(id.name(), name);
    EXPECT_EQ(id.version(), 5u);
}

TEST(IOException, FamilySharesTheMessage) {
    // The opening failure composes its message from a function name and a file name, while the
    // other exceptions here take the finished message.
    const gs::IOOpeningFailure opening("gs::BinaryArchiveBase::openDataFile", "a.0.gsbd");
    EXPECT_EQ(std::string(opening.what()),
              "In gs::BinaryArchiveBase::openDataFile: failed to open file \"a.0.gsbd\"");
    // The same exception is caught once through gs::IOException and once through std::exception;
    // both bases must lead to the same text.
    try {
        throw gs::IOReadFailure("read went wrong");
    } catch (const gs::IOException& e) {
        EXPECT_EQ(std::string(e.what()), "read went wrong");
    }
    try {
        throw gs::IOReadFailure("read went wrong");
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "read went wrong");
    }
    const gs::IOInvalidData copy = gs::IOInvalidData("bad data");
    EXPECT_EQ(std::string(copy.what()), "bad data");
}

} // namespace
