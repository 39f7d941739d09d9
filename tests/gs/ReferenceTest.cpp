/*
 * Covers finding archived items again and rebuilding objects from them. Records go into an
 * in-memory archive; a Reference then selects entries by type, name and category, and restore, get
 * or getPtr hands the payload to the reader of that type. PolymorphicIO for test::Shape supplies
 * the factory path, where the catalog holds the base type and the payload begins with the concrete
 * one. RawRecord stores hand-made bytes, so the tests can reach the error branches of the readers.
 * The closing tests call write_item, read_item and restore_item on plain streams without an
 * archive.
 */
#include "gs/Reference.h"

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <gtest/gtest.h>

#include "gs/ArchiveRecord.h"
#include "gs/CatalogEntry.h"
#include "gs/GenericIO.h"
#include "gs/IOException.h"
#include "gs/StringArchive.h"
#include "tests/common/ExpectThrow.h"
#include "tests/gs/TestBytes.h"

namespace test {

// A small polymorphic family stored through a factory, as library bases are.
struct Shape {
    virtual ~Shape() = default;
    virtual double size() const = 0;
};

struct Square : Shape {
    explicit Square(double side = 0) : m_side(side) {}
    double size() const override { return m_side; }
    double m_side;
};

// Has no class id and no branch in PolymorphicIO, so writing one throws.
struct Hollow : Shape {
    double size() const override { return 0; }
};

} // namespace test

GS_CLASS_ID(test::Shape, "test::Shape", 1)
GS_CLASS_ID(test::Square, "test::Square", 1)

// Inside gs, test names the helpers of the archive tests; the family is ::test.
template <>
struct gs::PolymorphicIO<::test::Shape> : std::true_type {
    // Picks the concrete type at run time, since the static type is Shape. The stored form of a
    // Square is its own id, then the eight raw bytes of m_side.
    static bool write(std::ostream& out, const ::test::Shape& shape, bool writeClassId) {
        const auto* square = dynamic_cast<const ::test::Square*>(&shape);
        if (square == nullptr) throw std::invalid_argument("no serializer for this shape");
        if (writeClassId && !gs::classIdOf<::test::Square>().write(out)) return false;
        return gs::write_item(out, square->m_side, false);
    }
    // Returns a raw pointer that the caller takes over. The id has already been taken from the
    // stream, so in stands at the first byte after it.
    static ::test::Shape* read(const gs::ClassId& id, std::istream& in) {
        // A null result, unlike an exception, lets a test reach the reader's own message about
        // failing to obtain a pointer.
        if (id.name() == "test::Nothing") return nullptr;
        if (id.name() != "test::Square") throw std::invalid_argument("class " + id.name() + " is not registered");
        // The name matches by now, so this rejects a different version, such as test::Square(2).
        gs::classIdOf<::test::Square>().ensureSameId(id);
        // Held by unique_ptr because restore_item can throw; release passes ownership on once the
        // side has been read.
        auto square = std::make_unique<::test::Square>();
        gs::restore_item(in, &square->m_side, false);
        return square.release();
    }
};

namespace {

using gs::test::text;
using Murvex::test::throwsMessage;

// Stores raw bytes as an item of the given type.
class RawRecord : public gs::AbsRecord {
public:
    // Nothing ties type to bytes: the catalog shows type, while the payload may name another class
    // or stop early.
    RawRecord(const gs::ClassId& type, std::string bytes, const char* name, const char* category)
        : gs::AbsRecord(type, "gs::Single", name, category), m_bytes(std::move(bytes)) {}
    bool writeData(std::ostream& out) const override {
        out.write(m_bytes.data(), static_cast<std::streamsize>(m_bytes.size()));
        return true;
    }

private:
    std::string m_bytes;
};

struct OutOfRangeCase {
    const char* name;
    void (*read)(gs::AbsArchive&);
    const char* message;
};

// An archive holding "v" in category "1" once as a string vector, then three times as an array.
class ReadOutOfRange : public ::testing::TestWithParam<OutOfRangeCase> {
protected:
    // The string vector gets id 1 and the arrays get 2, 3 and 4, so an array query has valid
    // indexes 0 to 2. The loop builds a fresh record in each pass because a record can be written
    // just once.
    ReadOutOfRange() {
        const std::vector<std::string> other{"other type"};
        m_archive << gs::ArchiveRecord<std::vector<std::string>>(other, "v", "1");
        const Eigen::ArrayXXd a = Eigen::ArrayXXd::Constant(1, 1, 1.0);
        for (int i = 0; i < 3; ++i) m_archive << gs::ArchiveRecord<Eigen::ArrayXXd>(a, "v", "1");
    }
    gs::StringArchive m_archive{"dir/memory"};
};

TEST_P(ReadOutOfRange, NamesTheQueryAndTheArchive) {
    const OutOfRangeCase& c = GetParam();
    EXPECT_TRUE(throwsMessage<std::out_of_range>([&] { c.read(m_archive); }, c.message));
}

// Each read through a reference reaches the same check before any stream is touched.
void restoreArray(gs::AbsArchive& archive, const char* name, const char* category, unsigned index) {
    Eigen::ArrayXXd target;
    gs::Reference<Eigen::ArrayXXd>(archive, name, category).restore(index, &target);
}

// The lambdas capture nothing, so they convert to the plain function pointer in OutOfRangeCase.
// The messages name types without versions, and index 3 fails because three matches allow 0 to 2.
INSTANTIATE_TEST_SUITE_P(
    Reads, ReadOutOfRange,
    ::testing::Values(
        OutOfRangeCase{"OtherName", [](gs::AbsArchive& a) { restoreArray(a, "missing", "1", 0); },
                        "In gs::AbsReference::id: no record named \"missing\" in category \"1\" of type "
                        "Eigen::Array<double,-1,-1> in archive \"dir/memory\""},
        OutOfRangeCase{"OtherCategory", [](gs::AbsArchive& a) { gs::Reference<Eigen::ArrayXXd>(a, "v", "2").getPtr(0); },
                        "In gs::AbsReference::id: no record named \"v\" in category \"2\" of type "
                        "Eigen::Array<double,-1,-1> in archive \"dir/memory\""},
        OutOfRangeCase{"OtherType", [](gs::AbsArchive& a) { gs::Reference<std::string>(a, "v", "1").get(0); },
                        "In gs::AbsReference::id: no record named \"v\" in category \"1\" of type std::string in "
                        "archive \"dir/memory\""},
        OutOfRangeCase{"IndexPastTheMatches", [](gs::AbsArchive& a) { restoreArray(a, "v", "1", 3); },
                        "In gs::AbsReference::id: index 3 out of range, 3 records named \"v\" in category \"1\" of "
                        "type Eigen::Array<double,-1,-1> in archive \"dir/memory\""},
        OutOfRangeCase{"RegularExpressions",
                        [](gs::AbsArchive& a) {
                            // Uses AbsReference directly to pass patterns. The true flag makes the
                            // text a regular expression, and the message then says matching
                            // instead of named.
                            gs::AbsReference(a, gs::classIdOf<Eigen::ArrayXXd>(), "gs::Single",
                                             gs::SearchPattern("z.*", true), gs::SearchPattern(".*", true))
                                .catalogEntryAt(0);
                        },
                        "In gs::AbsReference::id: no record with a name matching \"z.*\" in a category matching "
                        "\".*\" of type Eigen::Array<double,-1,-1> in archive \"dir/memory\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Reference, NoMatchMeansSizeZero) {
    gs::StringArchive archive;
    // An empty search result is not an error by itself; the exception comes when an index is asked
    // for.
    EXPECT_EQ(gs::Reference<Eigen::ArrayXXd>(archive, "missing", "0").size(), 0u);
}

TEST(Reference, DuplicatesComeInWritingOrder) {
    gs::StringArchive archive;
    const std::vector<std::string> other{"other type"};
    archive << gs::ArchiveRecord<std::vector<std::string>>(other, "v", "1");
    for (double value : {10.0, 20.0, 30.0}) {
        const Eigen::ArrayXXd a = Eigen::ArrayXXd::Constant(1, 1, value);
        archive << gs::ArchiveRecord<Eigen::ArrayXXd>(a, "v", "1");
    }
    gs::Reference<Eigen::ArrayXXd> ref(archive, "v", "1");
    ASSERT_EQ(ref.size(), 3u);
    // The argument is a position among the matches and the result is an archive id. The string
    // vector took id 1, so position 0 gives id 2.
    EXPECT_EQ(ref.id(0), 2u);
    EXPECT_EQ(ref.id(1), 3u);
    EXPECT_EQ(ref.id(2), 4u);
    EXPECT_EQ(ref.catalogEntryAt(1)->id(), 3u);
    Eigen::ArrayXXd first;
    ref.restore(0, &first);
    EXPECT_EQ(first(0, 0), 10.0);
    EXPECT_EQ(ref.get(2)->coeff(0, 0), 30.0);
    EXPECT_THROW(ref.id(3), std::out_of_range);
}

TEST(Reference, SearchResultIsASnapshot) {
    gs::StringArchive archive;
    // This local hides the text() helper for the rest of the test.
    const std::string text = "t";
    archive << gs::ArchiveRecord<std::string>(text, "s", "0");
    gs::Reference<std::string> before(archive, "s", "0");
    // Calling size here makes sure the search has run before the second record is written, so the
    // later check would notice a repeated search.
    EXPECT_EQ(before.size(), 1u);
    archive << gs::ArchiveRecord<std::string>(text, "s", "0");
    EXPECT_EQ(before.size(), 1u);
    gs::Reference<std::string> after(archive, "s", "0");
    EXPECT_EQ(after.size(), 2u);
}

TEST(Reference, OtherVersionMatchesAndFailsInThePayloadReader) {
    gs::StringArchive archive;
    // The catalog type is right, but the payload names version 2 of Square. The eight zero bytes
    // stand where the side would be and are not reached.
    archive << RawRecord(gs::ClassId("test::Shape(1)"), text("test::Square(2)") + std::string(8, '\0'), "s", "0");
    gs::Reference<test::Shape> ref(archive, "s", "0");
    ASSERT_EQ(ref.size(), 1u);
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { ref.getPtr(0); }, "In gs::ClassId::ensureSameId: expected \"test::Square(1)\", got \"test::Square(2)\""));
}

TEST(AbsReference, RejectsItemIdZero) {
    gs::StringArchive archive;
    gs::Reference<int> ref(archive, "n", "c");
    EXPECT_TRUE(
        throwsMessage<std::exception>([&] { ref.addItemId(0); }, "In AbsReference::addItemId: invalid item id"));
}

TEST(AbsReference, MatchesClassNameAndPrototypeNotVersion) {
    gs::StringArchive archive;
    const gs::ItemLocation location(0, "", "");
    const gs::AbsReference ref(archive, gs::ClassId("x(1)"), "gs::Single", gs::SearchPattern("n"),
                               gs::SearchPattern("c"));
    // Varies type and prototype while name and category stay equal to the patterns, so a mismatch
    // can come from nothing else.
    const auto entry = [&](const char* type, const char* prototype) {
        return gs::CatalogEntry(gs::ItemDescriptor(gs::ClassId(type), prototype, "n", "c"), 1, 0, 0, location);
    };
    // Version 7 matches a reference made for version 1; checking versions is left to the payload
    // reader.
    EXPECT_TRUE(ref.matchesEntryType(entry("x(7)", "gs::Single")));
    EXPECT_FALSE(ref.matchesEntryType(entry("y(1)", "gs::Single")));
    EXPECT_FALSE(ref.matchesEntryType(entry("x(1)", "other")));
}

TEST(Reference, PolymorphicItemsAreReadThroughTheFactory) {
    gs::StringArchive archive;
    const test::Square square(2.5);
    // The template argument is the base class, so test::Shape(1) goes to the catalog and the write
    // function above finds the Square behind it.
    archive << gs::ArchiveRecord<test::Shape>(square, "shape", "0");
    EXPECT_EQ(archive.entryById(1)->type().id(), "test::Shape(1)");
    gs::Reference<test::Shape> ref(archive, "shape", "0");
    EXPECT_EQ(ref.get(0)->size(), 2.5);
    // The payload starts with the concrete class's id.
    std::istream& in = archive.inputStream(1, nullptr);
    EXPECT_EQ(gs::ClassId(in, 0).id(), "test::Square(1)");
}

TEST(Reference, FactoryErrorsPassThrough) {
    gs::StringArchive archive;
    // The two records separate an exception thrown by the factory, which arrives unchanged, from a
    // null result, which the reader turns into its own message.
    archive << RawRecord(gs::ClassId("test::Shape(1)"), text("test::Circle(1)"), "unknown", "0");
    archive << RawRecord(gs::ClassId("test::Shape(1)"), text("test::Nothing(1)"), "nothing", "0");
    gs::Reference<test::Shape> unknown(archive, "unknown", "0");
    EXPECT_TRUE(throwsMessage<std::exception>([&] { unknown.getPtr(0); }, "class test::Circle is not registered"));
    gs::Reference<test::Shape> nothing(archive, "nothing", "0");
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { nothing.getPtr(0); },
        "In gs::GenericReader::readIntoPtr: failed to obtain pointer to \"test::Shape\" from pointer to "
        "\"test::Nothing\""));
}

// After a valid id, the first payload gives -1 rows (four ff bytes) and the second stops one byte
// short of its two 32-bit dimensions. getPtr reports both with the same message. The explicit
// length 7 keeps the zero bytes, the first of which would otherwise end the literal.
TEST(Reference, GetPtrReportsAFailedRead) {
    gs::StringArchive archive;
    // Rows -1: the array reader refuses.
    archive << RawRecord(gs::ClassId("Eigen::Array<double(0),-1(0),-1(0)>(1)"),
                         text("Eigen::Array<double(0),-1(0),-1(0)>(1)") + std::string("\xff\xff\xff\xff", 4) +
                             std::string(4, '\0'),
                         "bad", "0");
    gs::Reference<Eigen::ArrayXXd> ref(archive, "bad", "0");
    EXPECT_TRUE(throwsMessage<std::exception>([&] { ref.getPtr(0); },
                                              "In gs::Reference::getPtr: failed to read in the object"));
    // A payload cut short is a failed read too.
    archive << RawRecord(gs::ClassId("Eigen::Array<double(0),-1(0),-1(0)>(1)"),
                         text("Eigen::Array<double(0),-1(0),-1(0)>(1)") + std::string("\x01\0\0\0\x01\0\0", 7),
                         "short", "0");
    gs::Reference<Eigen::ArrayXXd> shortRef(archive, "short", "0");
    EXPECT_TRUE(throwsMessage<std::exception>([&] { shortRef.getPtr(0); },
                                              "In gs::Reference::getPtr: failed to read in the object"));
}

TEST(ReadItem, DistinguishesStreamFailureFromInvalidData) {
    std::ostringstream out;
    gs::write_item(out, std::vector<double>{1, 2, 3}, true);
    const std::string bytes = out.str();
    // Three bytes fewer leave the last double with five of its eight, so the stream runs out.
    std::istringstream cut(bytes.substr(0, bytes.size() - 3));
    EXPECT_TRUE(throwsMessage<std::exception>([&] { gs::read_item<std::vector<double>>(cut); },
                                              "In gs::read_item: input stream failure"));
    // Rows are 2 and columns -2. Sixteen more bytes follow, so the data does not simply run out
    // and the error is about the value.
    std::istringstream negative(text("Eigen::Array<double(0),-1(0),1(0)>(1)") + std::string("\x02\0\0\0", 4) +
                                std::string("\xfe\xff\xff\xff", 4) + std::string(16, '\0'));
    EXPECT_TRUE(throwsMessage<std::exception>([&] { gs::read_item<Eigen::ArrayXd>(negative); },
                                              "In gs::read_item: invalid input stream data"));
}

TEST(StoredForm, VectorOfSharedPolymorphicElementsStoresConcreteIds) {
    const std::vector<std::shared_ptr<test::Shape>> shapes{std::make_shared<test::Square>(1.0),
                                                           std::make_shared<test::Square>(2.0)};
    std::ostringstream out;
    ASSERT_TRUE(gs::write_item(out, shapes, true));
    // Container id, then the element id with its pointer star, then an eight-byte count of 2,
    // lowest byte first.
    std::string expected = text("std::vector<test::Shape(1)*>(0)") + text("test::Shape(1)*") +
                           std::string("\x02\0\0\0\0\0\0\0", 8);
    // Each element repeats its concrete id before its value, because elements behind a base
    // pointer may differ in class.
    for (double side : {1.0, 2.0})
        expected += text("test::Square(1)") + std::string(reinterpret_cast<const char*>(&side), 8);
    EXPECT_EQ(out.str(), expected);
    std::istringstream in(out.str());
    std::vector<std::shared_ptr<test::Shape>> back;
    gs::restore_item(in, &back);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1]->size(), 2.0);
    // An object the factory does not know: its exception passes through.
    const std::vector<std::shared_ptr<test::Shape>> hollow{std::make_shared<test::Hollow>()};
    std::ostringstream sink;
    EXPECT_TRUE(
        throwsMessage<std::exception>([&] { gs::write_item(sink, hollow, true); }, "no serializer for this shape"));
}

} // namespace
