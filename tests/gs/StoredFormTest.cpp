/*
 * Pins the byte layout that write_item produces and restore_item reads, by comparing with strings
 * built by hand and by reading streams altered on purpose. stored turns a value into bytes, and
 * roundTrip sends those bytes back through restore_item; text and pod build the expected pieces.
 * An item is a class id, left out when the last argument of write_item is false, followed by its
 * payload, and a vector adds an element id after its own. The readers tested here throw on bad or
 * short input, while the writers return false for values that have no stored form.
 */
#include "gs/GenericIO.h"

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <gtest/gtest.h>

#include "gs/ClassIdOf.h"
#include "gs/IOException.h"
#include "tests/common/ExpectThrow.h"
#include "tests/gs/TestBytes.h"

namespace {

using gs::test::text;
using gs::test::pod;
using Murvex::test::throwsMessage;

// Checks the write inside the helper, so a refused write marks the calling test as failed but
// still returns the bytes written so far.
template <class T>
std::string stored(const T& item, bool withId = true) {
    std::ostringstream out;
    EXPECT_TRUE(gs::write_item(out, item, withId));
    return out.str();
}

template <class T>
T roundTrip(const T& item) {
    std::istringstream in(stored(item));
    T back;
    gs::restore_item(in, &back);
    // Leftover bytes would shift whatever follows the item in a longer stream, even if the value
    // itself came back right.
    EXPECT_EQ(in.peek(), std::char_traits<char>::eof()) << "item not fully read";
    return back;
}

struct IdCase {
    const char* name;
    std::string actual;
    const char* expected;
};

class StandardClassIds : public ::testing::TestWithParam<IdCase> {};

TEST_P(StandardClassIds, HaveTheStoredIdText) { EXPECT_EQ(GetParam().actual, GetParam().expected); }

using RowMajorInts = Eigen::Array<int, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Nested types keep their own version in parentheses. Dynamic sizes appear as -1, a shared_ptr as
// a star after the pointee, and a map names its comparator but no allocator. RowMajorInts and
// ArrayXXi share one id, since storage order is not part of it; RowMajorArrayIsStoredColumnMajor
// relies on that.
INSTANTIATE_TEST_SUITE_P(
    Types, StandardClassIds,
    ::testing::Values(
        IdCase{"Double", gs::classIdOf<double>().id(), "double(0)"},
        IdCase{"Int", gs::classIdOf<int>().id(), "int(0)"},
        IdCase{"Unsigned", gs::classIdOf<unsigned>().id(), "unsigned(0)"},
        IdCase{"Char", gs::classIdOf<char>().id(), "char(0)"},
        IdCase{"Bool", gs::classIdOf<bool>().id(), "bool(0)"},
        IdCase{"UnsignedLongLong", gs::classIdOf<unsigned long long>().id(), "unsigned long long(0)"},
        IdCase{"String", gs::classIdOf<std::string>().id(), "std::string(0)"},
        IdCase{"ArrayXXd", gs::classIdOf<Eigen::ArrayXXd>().id(), "Eigen::Array<double(0),-1(0),-1(0)>(1)"},
        IdCase{"ArrayXd", gs::classIdOf<Eigen::ArrayXd>().id(), "Eigen::Array<double(0),-1(0),1(0)>(1)"},
        IdCase{"ArrayXi", gs::classIdOf<Eigen::ArrayXi>().id(), "Eigen::Array<int(0),-1(0),1(0)>(1)"},
        IdCase{"ArrayXXi", gs::classIdOf<Eigen::ArrayXXi>().id(), "Eigen::Array<int(0),-1(0),-1(0)>(1)"},
        IdCase{"RowMajorInts", gs::classIdOf<RowMajorInts>().id(), "Eigen::Array<int(0),-1(0),-1(0)>(1)"},
        IdCase{"CharColumn", gs::classIdOf<Eigen::Array<char, Eigen::Dynamic, 1>>().id(),
               "Eigen::Array<char(0),-1(0),1(0)>(1)"},
        IdCase{"UnsignedColumn", gs::classIdOf<Eigen::Array<unsigned, Eigen::Dynamic, 1>>().id(),
               "Eigen::Array<unsigned(0),-1(0),1(0)>(1)"},
        IdCase{"MatrixXd", gs::classIdOf<Eigen::MatrixXd>().id(), "Eigen::Matrix<double(0),-1(0),-1(0)>(1)"},
        IdCase{"VectorOfStrings", gs::classIdOf<std::vector<std::string>>().id(), "std::vector<std::string(0)>(0)"},
        IdCase{"VectorOfInts", gs::classIdOf<std::vector<int>>().id(), "std::vector<int(0)>(0)"},
        IdCase{"VectorOfArrays", gs::classIdOf<std::vector<Eigen::ArrayXXd>>().id(),
               "std::vector<Eigen::Array<double(0),-1(0),-1(0)>(1)>(0)"},
        IdCase{"VectorOfSharedColumns", gs::classIdOf<std::vector<std::shared_ptr<Eigen::ArrayXd>>>().id(),
               "std::vector<Eigen::Array<double(0),-1(0),1(0)>(1)*>(0)"},
        IdCase{"Pair", gs::classIdOf<std::pair<int, std::string>>().id(), "std::pair<int(0),std::string(0)>(0)"},
        IdCase{"Map", gs::classIdOf<std::map<std::string, double>>().id(),
               "std::map<std::string(0),double(0),std::less<std::string(0)>(0)>(0)"},
        IdCase{"IntPairScalar", gs::classIdOf<std::array<int, 2>>().id(), "std::array<int(0),2(0)>(0)"},
        IdCase{"PointerMark", gs::classIdOf<double>(true).id(), "double(0)*"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoredForm, PlainValueIsIdThenItsBytes) {
    EXPECT_EQ(stored(2.5), text("double(0)") + pod(2.5));
    EXPECT_EQ(stored(true, false), std::string(1, '\x01'));
    EXPECT_EQ(stored(7u, false).size(), 4u);
    EXPECT_EQ(stored(7ull, false).size(), 8u);
    EXPECT_EQ(stored(std::array<int, 2>{3, 4}, false), pod(3) + pod(4));
    EXPECT_EQ(roundTrip(-12), -12);
    EXPECT_EQ(roundTrip('q'), 'q');
}

TEST(StoredForm, StoredBoolIsOneByteOfZeroOrOne) {
    for (const char byte : {'\x00', '\x01'}) {
        std::istringstream in(text("bool(0)") + std::string(1, byte));
        // Starts as the opposite of the stored value, so the check fails if the reader leaves it
        // untouched.
        bool back = byte == 0;
        gs::restore_item(in, &back);
        EXPECT_EQ(back, byte == 1);
    }
    // Bytes other than 0 and 1 are refused instead of being taken as true.
    for (const char byte : {'\x02', '\xff'}) {
        std::istringstream in(text("bool(0)") + std::string(1, byte));
        bool back = false;
        // The cast through unsigned char prints ff as 255, where a signed char would give -1.
        EXPECT_THROW(gs::restore_item(in, &back), gs::IOInvalidData) << int(static_cast<unsigned char>(byte));
    }
    std::istringstream in(text("bool(0)") + std::string(1, '\x07'));
    bool back = false;
    EXPECT_TRUE(throwsMessage<std::exception>([&] { gs::restore_item(in, &back); },
                                              "In gs::GenericReader<bool>::readInto: stored byte 7, expected 0 or 1"));
}

TEST(StoredForm, StringIsLengthThenCharacters) {
    EXPECT_EQ(stored(std::string("ab")), text("std::string(0)") + pod(std::uint32_t(2)) + "ab");
    EXPECT_EQ(stored(std::string(), false), std::string(4, '\0'));
    // The length 8 covers four letters, the zero byte and three letters; a reader that stopped at
    // the zero would lose the rest.
    EXPECT_EQ(roundTrip(std::string("with\0nul", 8)), std::string("with\0nul", 8));
}

TEST(StoredForm, EmptyStringVectorWithIdIsSixtyBytes) {
    const std::string bytes = stored(std::vector<std::string>());
    EXPECT_EQ(bytes, text("std::vector<std::string(0)>(0)") + text("std::string(0)") + std::string(8, '\0'));
    // The ids have 30 and 14 characters, each after a four-byte length, which gives 34 + 18; the
    // eight-byte count of zero brings the sum to 60.
    EXPECT_EQ(bytes.size(), 60u);
}

TEST(StoredForm, ArrayIsDimensionsThenColumnMajorData) {
    Eigen::ArrayXXd a(2, 3);
    // The comma initializer fills by rows, giving 1 2 3 over 4 5 6, so going down the columns
    // yields 1, 4, 2, 5, 3, 6.
    a << 1, 2, 3, 4, 5, 6;
    const std::string bytes = stored(a);
    std::string expected = text("Eigen::Array<double(0),-1(0),-1(0)>(1)") +
                           std::string("\x02\x00\x00\x00\x03\x00\x00\x00", 8);
    for (double v : {1.0, 4.0, 2.0, 5.0, 3.0, 6.0}) expected += pod(v);
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(bytes.size() - text("Eigen::Array<double(0),-1(0),-1(0)>(1)").size() - 8, 48u);
    EXPECT_TRUE((roundTrip(a) == a).all());
}

TEST(StoredForm, EmptyColumnIsZeroRowsOneColumn) {
    const Eigen::ArrayXd empty;
    // The column count of ArrayXd is fixed at 1, so it stays 1 even with no rows.
    EXPECT_EQ(stored(empty, false), std::string("\x00\x00\x00\x00\x01\x00\x00\x00", 8));
    Eigen::ArrayXd back = Eigen::ArrayXd::Ones(3);
    std::istringstream in(stored(empty));
    gs::restore_item(in, &back);
    EXPECT_EQ(back.size(), 0);
}

TEST(StoredForm, RowMajorArrayIsStoredColumnMajor) {
    RowMajorInts a(2, 2);
    a << 1, 2, 3, 4;
    // In memory the order is 1, 2, 3, 4; the payload after dimensions 2 and 2 is 1, 3, 2, 4.
    EXPECT_EQ(stored(a, false), pod(2) + pod(2) + pod(1) + pod(3) + pod(2) + pod(4));
    EXPECT_TRUE((roundTrip(a) == a).all());
    std::istringstream in(stored(a));
    // A target of the other storage order accepts the same bytes, as both types have the same id.
    Eigen::ArrayXXi columnMajor;
    gs::restore_item(in, &columnMajor);
    EXPECT_TRUE((columnMajor == a).all());
}

TEST(StoredForm, MatrixAndIntegerColumnsRoundTrip) {
    std::mt19937 gen(42);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    Eigen::MatrixXd m(3, 4);
    for (int i = 0; i < m.size(); ++i) m.data()[i] = uniform(gen);
    EXPECT_EQ(roundTrip(m), m);
    Eigen::ArrayXi column(5);
    column << 1, -2, 3, -4, 5;
    EXPECT_TRUE((roundTrip(column) == column).all());
}

TEST(StoredForm, ArrayReaderComparesClassNamesOnly) {
    Eigen::ArrayXXi ints = Eigen::ArrayXXi::Zero(1, 1);
    std::istringstream in(stored(ints));
    Eigen::ArrayXXd target;
    // The scalar is part of the class name, so a stored int array does not fit a double target.
    // The version is not, so the header with version 2 below is accepted.
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { gs::restore_item(in, &target); },
        "In gs::ClassId::ensureSameName: expected class name \"Eigen::Array<double,-1,-1>\", got "
        "\"Eigen::Array<int,-1,-1>\""));

    Eigen::ArrayXXd a = Eigen::ArrayXXd::Constant(2, 2, 3.0);
    const std::string payload = stored(a, false);
    std::istringstream versionTwo(text("Eigen::Array<double(0),-1(0),-1(0)>(2)") + payload);
    gs::restore_item(versionTwo, &target);
    EXPECT_TRUE((target == a).all());
}

TEST(StoredForm, RestoringResizesArraysAndReplacesVectors) {
    Eigen::ArrayXXd target = Eigen::ArrayXXd::Zero(5, 1);
    const Eigen::ArrayXXd a = Eigen::ArrayXXd::Constant(2, 3, 1.5);
    std::istringstream in(stored(a));
    gs::restore_item(in, &target);
    EXPECT_EQ(target.rows(), 2);
    EXPECT_EQ(target.cols(), 3);

    std::vector<std::string> strings{"old", "older", "oldest"};
    std::istringstream vin(stored(std::vector<std::string>{"new"}));
    gs::restore_item(vin, &strings);
    // Three old strings give way to one, which shows that the reader replaces the content and does
    // not append.
    EXPECT_EQ(strings, std::vector<std::string>{"new"});
}

TEST(StoredForm, NegativeArrayDimensionIsInvalidData) {
    // The sixteen bytes after the dimensions keep a short stream from being the cause of the
    // error.
    std::istringstream in(text("Eigen::Array<double(0),-1(0),-1(0)>(1)") + pod(-1) + pod(2) +
                          std::string(16, '\0'));
    Eigen::ArrayXXd target;
    EXPECT_TRUE(throwsMessage<std::exception>([&] { gs::restore_item(in, &target); },
                                              "In gs::restore_item: invalid input stream data"));
}

TEST(StoredForm, ColumnReadFromATableTakesItsFirstRows) {
    Eigen::ArrayXXd table(2, 2);
    table << 1, 2, 3, 4;
    const std::string payload = stored(table, false);
    // The id claims one column while the dimensions say 2 by 2. The values lie as 1, 3, 2, 4, so
    // the first two are the table's first column.
    std::istringstream in(text("Eigen::Array<double(0),-1(0),1(0)>(1)") + payload);
    Eigen::ArrayXd column;
    gs::restore_item(in, &column);
    ASSERT_EQ(column.size(), 2);
    EXPECT_EQ(column(0), 1.0);
    EXPECT_EQ(column(1), 3.0);
}

TEST(StoredForm, ShortStringVectorKeepsTheStringsRead) {
    // The count promises five strings but three follow. The read fails at the fourth, and the
    // caller's vector keeps the three already added, so a target can hold partial content after an
    // exception.
    std::string bytes = text("std::vector<std::string(0)>(0)") + text("std::string(0)") +
                        pod(std::uint64_t(5));
    for (const char* s : {"a", "bc", "def"}) bytes += pod(std::uint32_t(std::strlen(s))) + s;
    std::istringstream in(bytes);
    std::vector<std::string> target;
    EXPECT_TRUE(throwsMessage<std::exception>([&] { gs::restore_item(in, &target); },
                                              "In gs::restore_item: input stream failure"));
    EXPECT_EQ(target, (std::vector<std::string>{"a", "bc", "def"}));
}

TEST(StoredForm, VectorsOfValuesAndObjectsRoundTrip) {
    const std::vector<double> values{1.0, -2.0, 3.5};
    EXPECT_EQ(stored(values, false), pod(std::uint64_t(3)) + pod(1.0) + pod(-2.0) + pod(3.5));
    EXPECT_EQ(roundTrip(values), values);
    // A 0 by 3 array has no values, yet its column count survives through the stored dimensions.
    const std::vector<Eigen::ArrayXXd> arrays{Eigen::ArrayXXd::Constant(1, 2, 4.0), Eigen::ArrayXXd::Zero(0, 3)};
    const auto back = roundTrip(arrays);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_TRUE((back[0] == arrays[0]).all());
    EXPECT_EQ(back[1].cols(), 3);
    const std::vector<std::vector<int>> nested{{1, 2}, {}, {3}};
    EXPECT_EQ(roundTrip(nested), nested);
}

TEST(StoredForm, VectorOfSharedColumnsWritesEachElementId) {
    std::vector<std::shared_ptr<Eigen::ArrayXd>> columns{std::make_shared<Eigen::ArrayXd>(Eigen::ArrayXd::Ones(1))};
    const std::string columnId = "Eigen::Array<double(0),-1(0),1(0)>(1)";
    // The starred id appears once in the header; the element then writes its own id without the
    // star, before dimensions 1 and 1 and its value.
    EXPECT_EQ(stored(columns), text("std::vector<" + columnId + "*>(0)") + text(columnId + "*") +
                                   pod(std::uint64_t(1)) + text(columnId) + pod(1) + pod(1) +
                                   pod(1.0));
    const auto back = roundTrip(columns);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ((*back[0])(0), 1.0);
    columns.push_back(nullptr);
    std::ostringstream out;
    // A null element has no stored form, and the writer reports this by returning false, not by
    // throwing.
    EXPECT_FALSE(gs::write_item(out, columns, true));
}

TEST(StoredForm, PairsAndMapsRoundTrip) {
    const std::pair<int, std::string> pair(3, "three");
    // The members follow the pair's id without ids of their own; the string brings its four-byte
    // length.
    EXPECT_EQ(stored(pair), text("std::pair<int(0),std::string(0)>(0)") + pod(3) +
                                pod(std::uint32_t(5)) + "three");
    EXPECT_EQ(roundTrip(pair), pair);
    const std::map<std::string, Eigen::ArrayXd> map{{"a", Eigen::ArrayXd::Ones(2)}, {"b", Eigen::ArrayXd()}};
    const auto back = roundTrip(map);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_TRUE((back.at("a") == map.at("a")).all());
    EXPECT_EQ(back.at("b").size(), 0);
    const std::vector<std::pair<double, int>> pairs{{1.5, 1}, {2.5, 2}};
    EXPECT_EQ(roundTrip(pairs), pairs);
}

TEST(StoredForm, PairIdNeedsExactlyTwoParameters) {
    const std::string payload = pod(3) + pod(4);
    // The payload would fit a pair of two ints, so the third parameter in the id alone causes the
    // refusal.
    std::istringstream withId(text("std::pair<int(0),int(0),int(0)>(0)") + payload);
    std::pair<int, int> target;
    EXPECT_TRUE(
        throwsMessage<std::exception>([&] { gs::restore_item(withId, &target); },
                                      "In gs::ClassId::ensureSameName: expected class name \"std::pair<int,int>\", got "
                                      "\"std::pair<int,int,int>\""));
    // Pair elements have no id in front of them, so their reader takes the parameter types from
    // the element id in the vector's header. Here that id has no parameters.
    std::istringstream inVector(text("std::vector<std::pair<int(0),int(0)>(0)>(0)") + text("std::pair(0)") +
                                pod(std::uint64_t(1)) + payload);
    std::vector<std::pair<int, int>> pairs;
    EXPECT_TRUE(throwsMessage<gs::IOInvalidData>(
        [&] { gs::restore_item(inVector, &pairs); },
        "In gs::GenericReader::readIntoPtr: bad class id for std::pair on the class id stack: std::pair(0)"));
}

TEST(StoredForm, WritersRefuseWhatTheStoredFormCannotHold) {
    // A dimension beyond int32 with no elements costs no memory.
    const Eigen::ArrayXXd tooTall(static_cast<Eigen::Index>(std::numeric_limits<std::int32_t>::max()) + 1, 0);
    std::ostringstream out;
    EXPECT_FALSE(gs::write_item(out, tooTall, true));
    // Not even the class id is written, so a refused array leaves the stream as it was.
    EXPECT_TRUE(out.str().empty());
}

TEST(StoredForm, ReadItemMakesANewObject) {
    std::istringstream in(stored(std::vector<int>{4, 5}));
    const std::unique_ptr<std::vector<int>> back = gs::read_item<std::vector<int>>(in);
    EXPECT_EQ(*back, (std::vector<int>{4, 5}));
}

TEST(StoredForm, ReadArrayReadsRawValues) {
    std::istringstream in(pod(1.0) + pod(2.0));
    double buffer[2] = {0, 0};
    // Reads two doubles with no id or count in front. This uses up the stream, so the next call
    // for one more value fails.
    gs::read_array(in, buffer, 2);
    EXPECT_EQ(buffer[1], 2.0);
    EXPECT_TRUE(throwsMessage<std::exception>([&] { gs::read_array(in, buffer, 1); },
                                              "In gs::read_array: input stream failure"));
}

TEST(StoredForm, ElementsWithoutIdNeedAClassIdOnTheStack) {
    // The bytes hold a valid 1 by 1 array, so the error comes from the absent id, which a
    // container's reader would otherwise provide. The eval call turns the Zero expression into a
    // plain array, so that stored deduces the array type.
    std::istringstream in(stored(Eigen::ArrayXXd::Zero(1, 1).eval(), false));
    EXPECT_TRUE(throwsMessage<std::exception>([&] { gs::read_item<Eigen::ArrayXXd>(in, false); },
                                              "In gs::read_item: invalid input stream data"));
}

} // namespace
