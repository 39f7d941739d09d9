/*
 * Checks catalogs and their parts on in-memory streams, from the smallest piece up: item
 * locations, single entries, the contiguous catalog, the write-only catalog and search patterns.
 * Expected bytes are joined by hand from text() and pod() pieces, while storedEntry() supplies
 * whole entries. Damaged or unusual bodies are made from a count, kBodyHead and entries with
 * chosen ids. Several tests feed one catalog class a body in the form of the other, because a
 * catalog may be written by one class and opened by the other.
 */
#include "gs/ContiguousCatalog.h"

#include <cstdint>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gs/CatalogEntry.h"
#include "gs/IOException.h"
#include "gs/ItemLocation.h"
#include "gs/SearchPattern.h"
#include "gs/WriteOnlyCatalog.h"
#include "tests/common/ExpectThrow.h"
#include "tests/gs/TestBytes.h"

namespace {

using gs::test::text;
using gs::test::pod;
using Murvex::test::throwsMessage;

gs::ItemDescriptor descriptor(const char* name, const char* category) {
    return gs::ItemDescriptor(gs::ClassId("double(0)"), "gs::Single", name, category);
}

const gs::ItemLocation kLocation(16, "file://./a.0.gsbd", "");

// The fixed values are compression code 1, length 40 and position 16. Id 0 makes the constructor
// throw, so a usable entry needs an id of at least 1.
gs::CatalogEntry entry(unsigned long long id, unsigned long long offset = 0) {
    return gs::CatalogEntry(descriptor("n", "c"), id, 1, 40, kLocation, offset);
}

std::string storedEntry(const gs::CatalogEntry& e) {
    std::ostringstream out;
    EXPECT_TRUE(e.write(out));
    return out.str();
}

// Names the classes of the entries and locations that follow. In a version 2 body it comes after
// the 8-byte count, in a version 1 body it comes first.
const std::string kBodyHead = text("gs::CatalogEntry(1)") + text("gs::ItemLocation(1)");

TEST(ItemLocation, CachedUriIsComparedOnlyWhenItMatters) {
    const gs::ItemLocation file(5, "file://./a.0.gsbd", "");
    // The third argument differs here and equality still holds: with a URI given, position and URI
    // decide. A different position breaks equality.
    EXPECT_TRUE(file.isEqual(gs::ItemLocation(5, "file://./a.0.gsbd", "x")));
    EXPECT_FALSE(file.isEqual(gs::ItemLocation(6, "file://./a.0.gsbd", "")));
    EXPECT_FALSE(gs::ItemLocation(5, "", "").isEqual(gs::ItemLocation(5, "", "x")));
    EXPECT_TRUE(gs::ItemLocation(5, nullptr, nullptr).isEqual(gs::ItemLocation(5, "", "")));
}

TEST(ItemLocation, StreamFailureWhileReading) {
    // The text announces 10 characters and supplies 3, so the failure occurs inside the URI, after
    // the position has been read.
    std::istringstream in(pod(std::uint64_t(3)) + pod(std::uint32_t(10)) + "abc");
    EXPECT_TRUE(throwsMessage<std::exception>([&] { delete gs::ItemLocation::read(gs::ItemLocation::classId(), in); },
                                              "In ItemLocation::read: input stream failure"));
    // The class id is checked before input is needed: on an empty stream the message is about the
    // version, not about a stream failure.
    std::istringstream good("");
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { delete gs::ItemLocation::read(gs::ClassId("gs::ItemLocation(2)"), good); },
        "In gs::ClassId::ensureSameId: expected \"gs::ItemLocation(1)\", got \"gs::ItemLocation(2)\""));
}

TEST(CatalogEntry, RejectsIdZero) {
    EXPECT_TRUE(throwsMessage<std::exception>([] { entry(0); }, "In CatalogEntry constructor: invalid item id"));
}

TEST(CatalogEntry, OffsetIsStoredOnlyWhenNotZero) {
    const std::string uri = "file://./a.0.gsbd";
    // The stored order is id, length, compression code, while the constructor takes the code
    // before the length, so 40 precedes 1 here. A flag byte follows, and the 8-byte offset is
    // present only when that flag is 1.
    const std::string common = text("double(0)") + text("gs::Single") + text("n") + text("c") +
                               pod(std::uint64_t(3)) + pod(std::uint64_t(40)) + pod(std::uint32_t(1));
    const std::string location = pod(std::uint64_t(16)) + text(uri) + text("");
    EXPECT_EQ(storedEntry(entry(3)), common + std::string(1, '\0') + location);
    const gs::CatalogEntry withOffset = entry(3, 9);
    const std::string bytes = storedEntry(withOffset);
    EXPECT_EQ(bytes, common + std::string(1, '\x01') + pod(std::uint64_t(9)) + location);
    std::istringstream in(bytes);
    const std::unique_ptr<gs::CatalogEntry> back(
        gs::CatalogEntry::read(gs::CatalogEntry::currentClassId(), gs::ItemLocation::classId(), in));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(withOffset));
    EXPECT_EQ(back->offset(), 9u);
    EXPECT_FALSE(back->isEqual(entry(3)));
    EXPECT_FALSE(back->isEqual(descriptor("n", "c")));
}

TEST(CatalogEntry, ReadReturnsNullOnAShortStream) {
    const std::string bytes = storedEntry(entry(3));
    // The four descriptor texts take 13 + 14 + 5 + 5 = 37 bytes, so a cut at 40 falls inside the
    // 8-byte id. Such a cut gives null, while a mismatched class id throws.
    std::istringstream in(bytes.substr(0, 40));
    EXPECT_EQ(gs::CatalogEntry::read(gs::CatalogEntry::currentClassId(), gs::ItemLocation::classId(), in), nullptr);
    std::istringstream other(bytes);
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { gs::CatalogEntry::read(gs::ClassId("gs::CatalogEntry(2)"), gs::ItemLocation::classId(), other); },
        "In gs::ClassId::ensureSameId: expected \"gs::CatalogEntry(1)\", got \"gs::CatalogEntry(2)\""));
}

TEST(ContiguousCatalog, NumbersEntriesFromItsFirstId) {
    // A first id of 0 is treated as 1, which keeps 0 free to mean no item. An empty catalog
    // reports a maximum one below its minimum, so a loop from minimum to maximum runs zero times.
    gs::ContiguousCatalog catalog(0);
    EXPECT_EQ(catalog.minItemId(), 1u);
    EXPECT_EQ(catalog.maxItemId(), 0u);
    EXPECT_EQ(catalog.latestEntry(), nullptr);
    for (unsigned long long expected = 1; expected <= 3; ++expected)
        EXPECT_EQ(catalog.createEntry(descriptor("n", "c"), 0, 10, kLocation, 0), expected);
    EXPECT_EQ(catalog.maxItemId(), 3u);
    EXPECT_EQ(catalog.latestEntry()->id(), 3u);
    EXPECT_FALSE(catalog.containsItem(0));
    EXPECT_TRUE(catalog.containsItem(3));
    EXPECT_FALSE(catalog.containsItem(4));
    EXPECT_FALSE(catalog.retrieveEntry(4));
    // The sevens are sentinels: a failed lookup must not overwrite the caller's compression code,
    // and the successful one below must.
    unsigned code = 7;
    unsigned long long length = 7;
    std::streampos position = 7;
    EXPECT_FALSE(catalog.retrieveStreampos(4, &code, &length, &position));
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(catalog.retrieveStreampos(2, &code, &length, &position));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(static_cast<long long>(position), 16);
}

TEST(ContiguousCatalog, SearchesExactlyOrByWholeMatch) {
    gs::ContiguousCatalog catalog(1);
    catalog.createEntry(descriptor("ab", "z"), 0, 1, kLocation, 0);  // 1
    catalog.createEntry(descriptor("ba", "a"), 0, 1, kLocation, 0);  // 2
    catalog.createEntry(descriptor("ab", "a"), 0, 1, kLocation, 0);  // 3
    catalog.createEntry(descriptor("ab", "a"), 0, 1, kLocation, 0);  // 4
    std::vector<unsigned long long> found{99};
    catalog.search(gs::SearchPattern("ab"), gs::SearchPattern("a"), &found);
    EXPECT_EQ(found, (std::vector<unsigned long long>{3, 4}));
    catalog.search(gs::SearchPattern("a.*", true), gs::SearchPattern(".*", true), &found);
    // Category "a" is visited before "z", yet the ids come out ascending.
    EXPECT_EQ(found, (std::vector<unsigned long long>{1, 3, 4}));
    // A regular expression has to cover the whole name, so "b" finds neither "ab" nor "ba".
    catalog.search(gs::SearchPattern("b", true), gs::SearchPattern(".*", true), &found);
    EXPECT_TRUE(found.empty());
    catalog.search(gs::SearchPattern("ab"), gs::SearchPattern("missing"), &found);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(catalog.allCategories(), (std::vector<std::string>{"a", "z"}));
}

TEST(ContiguousCatalog, BodyReadsBackEqual) {
    gs::ContiguousCatalog catalog(1);
    catalog.createEntry(descriptor("x", "1"), 0, 5, kLocation, 0);
    catalog.createEntry(descriptor("y", "2"), 2, 6, gs::ItemLocation(5, "file://./a.0.gsbd", ""), 0);
    std::stringstream stream;
    ASSERT_TRUE(catalog.write(stream));
    EXPECT_EQ(stream.str().substr(0, 8 + kBodyHead.size()), pod(std::int64_t(2)) + kBodyHead);
    const std::unique_ptr<gs::ContiguousCatalog> back(gs::ContiguousCatalog::read(gs::ContiguousCatalog::currentClassId(), stream));
    EXPECT_TRUE(*back == catalog);
    catalog.createEntry(descriptor("z", "3"), 0, 1, kLocation, 0);
    EXPECT_FALSE(*back == catalog);
    // Both catalogs are empty and start at 1, so their class is what makes them unequal.
    EXPECT_FALSE(gs::WriteOnlyCatalog(nullptr, 1) == gs::ContiguousCatalog(1));
}

TEST(ContiguousCatalog, OutOfSequenceIdIsCorruption) {
    // After id 1 the reader expects 2, so 5 is refused. The version 1 body has no count and starts
    // directly with the class ids; its failure is reported under read_v1.
    std::istringstream in(pod(std::int64_t(2)) + kBodyHead + storedEntry(entry(1)) + storedEntry(entry(5)));
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { delete gs::ContiguousCatalog::read(gs::ClassId("gs::ContiguousCatalog(2)"), in); },
        "In gs::ContiguousCatalog::read: unexpected item id. Catalog is corrupted."));
    std::istringstream v1(kBodyHead + storedEntry(entry(1)) + storedEntry(entry(5)));
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { delete gs::ContiguousCatalog::read(gs::ClassId("gs::ContiguousCatalog(1)"), v1); },
        "In gs::ContiguousCatalog::read_v1: unexpected item id. Catalog is corrupted."));
}

TEST(ContiguousCatalog, UnreadableEntryIsInvalidData) {
    // Texts and id end at 37 + 8 = 45, so a cut at 50 falls inside the 8-byte length. The entry
    // reader gives null for this, and the catalog reader has to turn that into an exception.
    const std::string cut = storedEntry(entry(1)).substr(0, 50);
    std::istringstream in(pod(std::int64_t(1)) + kBodyHead + cut);
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { delete gs::ContiguousCatalog::read(gs::ClassId("gs::ContiguousCatalog(2)"), in); },
        "In gs::ContiguousCatalog::read: failed to read catalog entry"));
    std::istringstream v1(kBodyHead + cut);
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { delete gs::ContiguousCatalog::read(gs::ClassId("gs::ContiguousCatalog(1)"), v1); },
        "In gs::ContiguousCatalog::read_v1: failed to read catalog entry"));
}

TEST(ContiguousCatalog, ReadsAWriteOnlyBodyToTheEnd) {
    // A count of -1 means that entries run to the end of the stream. The first id found, 4,
    // becomes the minimum, so a catalog need not start at 1. The latest entry is null after
    // reading: it refers to entries made through createEntry.
    std::istringstream in(pod(std::int64_t(-1)) + kBodyHead + storedEntry(entry(4)) + storedEntry(entry(5)));
    const std::unique_ptr<gs::ContiguousCatalog> catalog(gs::ContiguousCatalog::read(gs::ClassId("gs::ContiguousCatalog(2)"), in));
    EXPECT_EQ(catalog->size(), 2u);
    EXPECT_EQ(catalog->minItemId(), 4u);
    EXPECT_EQ(catalog->latestEntry(), nullptr);
    std::istringstream empty(pod(std::int64_t(0)) + kBodyHead);
    EXPECT_EQ(std::unique_ptr<gs::ContiguousCatalog>(gs::ContiguousCatalog::read(gs::ClassId("gs::ContiguousCatalog(2)"), empty))->minItemId(), 1u);
}

TEST(ContiguousCatalog, ReaderChecksClassAndVersion) {
    // Name and version are refused before input is needed, so one empty stream serves both checks.
    std::istringstream in("");
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { gs::ContiguousCatalog::read(gs::ClassId("gs::WriteOnlyCatalog(2)"), in); },
        "In gs::ClassId::ensureSameName: expected class name \"gs::ContiguousCatalog\", got "
        "\"gs::WriteOnlyCatalog\""));
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { gs::ContiguousCatalog::read(gs::ClassId("gs::ContiguousCatalog(3)"), in); },
        "In gs::ClassId::ensureVersionInRange: expected version number for class gs::ContiguousCatalog to be "
        "in range [1, 2], got 3"));
}

// The count is 2 to the power 62, with one entry stored. Reserving room for that many would fail
// first, so the expected stream message also shows that the count does not drive an allocation.
TEST(ContiguousCatalog, HugeCountEndsAtTheStreamEnd) {
    // The entry after the last one stored fails in its type's ClassId record.
    std::istringstream in(pod(std::int64_t(1) << 62) + kBodyHead + storedEntry(entry(1)));
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { delete gs::ContiguousCatalog::read(gs::ClassId("gs::ContiguousCatalog(2)"), in); },
        "In gs::ClassId::ClassId(std::istream&, int): input stream failure"));
}

TEST(WriteOnlyCatalog, AppendsEachEntryAsItIsMade) {
    std::ostringstream out;
    gs::WriteOnlyCatalog catalog(&out, 0);
    // write() puts out the count and class ids and must come before the first createEntry, because
    // new entries go straight to the stream.
    ASSERT_TRUE(catalog.write(out));
    EXPECT_EQ(out.str(), pod(std::int64_t(-1)) + kBodyHead);
    EXPECT_EQ(catalog.createEntry(descriptor("n", "c"), 1, 40, kLocation, 0), 1u);
    EXPECT_EQ(catalog.createEntry(descriptor("n", "c"), 1, 40, kLocation, 0), 2u);
    EXPECT_EQ(catalog.size(), 2u);
    EXPECT_EQ(catalog.minItemId(), 1u);
    EXPECT_EQ(catalog.maxItemId(), 2u);
    EXPECT_TRUE(catalog.containsItem(2));
    EXPECT_EQ(catalog.latestEntry()->id(), 2u);
    EXPECT_EQ(out.str(), pod(std::int64_t(-1)) + kBodyHead + storedEntry(entry(1)).substr(0, 0) +
                             storedEntry(gs::CatalogEntry(descriptor("n", "c"), 1, 1, 40, kLocation)) +
                             storedEntry(gs::CatalogEntry(descriptor("n", "c"), 2, 1, 40, kLocation)));
}

TEST(WriteOnlyCatalog, FailedAppendLeavesNoEntry) {
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    gs::WriteOnlyCatalog catalog(&out, 1);
    // A broken stream gives id 0, the value for no entry. Size and maximum id must not move
    // either, or later ids would run ahead of the entries actually stored.
    EXPECT_EQ(catalog.createEntry(descriptor("n", "c"), 0, 1, kLocation, 0), 0u);
    EXPECT_EQ(catalog.size(), 0u);
    EXPECT_EQ(catalog.maxItemId(), 0u);
    EXPECT_EQ(catalog.latestEntry(), nullptr);
}

TEST(WriteOnlyCatalog, RefusesEveryLookup) {
    gs::WriteOnlyCatalog catalog(nullptr, 1);
    std::vector<unsigned long long> found;
    unsigned code = 0;
    unsigned long long length = 0;
    std::streampos position;
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { catalog.allCategories(); },
        "In gs::WriteOnlyCatalog::allCategories: categories can not be retrieved from a write-only catalog"));
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { catalog.retrieveEntry(1); },
        "In gs::WriteOnlyCatalog::retrieveEntry: entries can not be retrieved from a write-only catalog"));
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { catalog.retrieveStreampos(1, &code, &length, &position); },
        "In gs::WriteOnlyCatalog::retrieveStreampos: stream positions can not be retrieved from a write-only "
        "catalog"));
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { catalog.search(gs::SearchPattern("n"), gs::SearchPattern("c"), &found); },
        "In gs::WriteOnlyCatalog::search: entries can not be searched in a write-only catalog"));
    EXPECT_THROW(catalog.search(gs::SearchPattern("n"), gs::SearchPattern("c"), &found), gs::IOReadFailure);
}

TEST(WriteOnlyCatalog, ReaderContinuesAfterTheLastId) {
    std::stringstream stream(pod(std::int64_t(-1)) + kBodyHead + storedEntry(entry(5)) + storedEntry(entry(6)) +
                             storedEntry(entry(7)));
    const std::unique_ptr<gs::WriteOnlyCatalog> catalog(gs::WriteOnlyCatalog::read(gs::ClassId("gs::WriteOnlyCatalog(2)"), stream));
    EXPECT_EQ(catalog->minItemId(), 5u);
    EXPECT_EQ(catalog->maxItemId(), 7u);
    EXPECT_EQ(catalog->size(), 3u);
    EXPECT_EQ(catalog->latestEntry(), nullptr);
    // Position 16 + length 40.
    EXPECT_EQ(catalog->highestItemEnd(), 56u);
    // New entries go to the end of the stream that was read.
    stream.clear();
    // Reading to the end leaves state bits that would block output, hence clear() first. The
    // stream was built from a string, so its write position is still 0; without seekp the new
    // entry would overwrite the count and class ids.
    stream.seekp(0, std::ios::end);
    EXPECT_EQ(catalog->createEntry(descriptor("n", "c"), 0, 1, kLocation, 0), 8u);
    std::istringstream cut(pod(std::int64_t(-1)) + kBodyHead + storedEntry(entry(5)).substr(0, 30));
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { delete gs::WriteOnlyCatalog::read(gs::ClassId("gs::WriteOnlyCatalog(2)"), cut); },
        "In gs::WriteOnlyCatalog::read: failed to read catalog entry"));
}

// A catalog that the reading catalog refuses takes no appended entries
// either: they would be lost with it.
TEST(WriteOnlyCatalog, ReaderRefusesWhatTheContiguousReaderRefuses) {
    // The first id sets the start, so {5, 3, 7} fails at 3, where 6 is due. In {1, 2, 131} the
    // last id is 3 with one more bit set, 3 + 128. A repeated 1 fails because 2 is due.
    const struct {
        const char* name;
        std::vector<unsigned long long> ids;
    } cases[] = {{"DeletedMiddleEntry", {1, 2, 4}}, {"IdBelowTheFirst", {5, 3, 7}}, {"FlippedLastId", {1, 2, 131}},
                 {"RepeatedId", {1, 1}}};
    for (const auto& c : cases) {
        std::string entries;
        for (const unsigned long long id : c.ids) entries += storedEntry(entry(id));
        const std::string body = pod(std::int64_t(-1)) + kBodyHead + entries;
        // Reading consumes a stream, so the two readers get separate copies of the body. The
        // contiguous reader reports read_v1 because a count of -1 sends it down the path for
        // uncounted bodies.
        std::istringstream forWriting(body);
        std::istringstream forReading(body);
        EXPECT_TRUE(throwsMessage<std::exception>(
            [&] { delete gs::WriteOnlyCatalog::read(gs::ClassId("gs::WriteOnlyCatalog(2)"), forWriting); },
            "In gs::WriteOnlyCatalog::read: unexpected item id. Catalog is corrupted."))
            << c.name;
        EXPECT_TRUE(throwsMessage<std::exception>(
            [&] { delete gs::ContiguousCatalog::read(gs::ClassId("gs::ContiguousCatalog(2)"), forReading); },
            "In gs::ContiguousCatalog::read_v1: unexpected item id. Catalog is corrupted."))
            << c.name;
    }
}

TEST(WriteOnlyCatalog, ReaderSkipsTheCountOfAContiguousBody) {
    // The write-only reader passes over the count and reads entries to the end, so a body from the
    // other class works too. The version 1 body below has no count to pass over.
    std::istringstream in(pod(std::int64_t(1)) + kBodyHead + storedEntry(entry(1)));
    const std::unique_ptr<gs::WriteOnlyCatalog> catalog(gs::WriteOnlyCatalog::read(gs::ClassId("gs::WriteOnlyCatalog(2)"), in));
    EXPECT_EQ(catalog->size(), 1u);
    std::istringstream v1(kBodyHead + storedEntry(entry(2)));
    EXPECT_EQ(std::unique_ptr<gs::WriteOnlyCatalog>(gs::WriteOnlyCatalog::read(gs::ClassId("gs::WriteOnlyCatalog(1)"), v1))->maxItemId(), 2u);
}

TEST(SearchPattern, ExactAndRegularExpression) {
    EXPECT_TRUE(gs::SearchPattern("ab").matches("ab"));
    EXPECT_FALSE(gs::SearchPattern("a.*").matches("ab"));
    EXPECT_TRUE(gs::SearchPattern("a.*", true).matches("ab"));
    EXPECT_FALSE(gs::SearchPattern("a.*", true).matches("ba"));
    EXPECT_FALSE(gs::SearchPattern("b", true).matches("ab"));
    EXPECT_TRUE(gs::SearchPattern(static_cast<const char*>(nullptr)).matches(""));
}

TEST(SearchPattern, LongTextsMatchWithoutDeepRecursion) {
    // Backtracking regex matchers commonly recurse per character and can exhaust the stack on
    // 60,000 of them. The patterns cover a plain star, an alternation, a mismatch found at the end
    // of the text and 100 nested groups.
    const std::string longName(60000, 'n');
    EXPECT_TRUE(gs::SearchPattern(".*", true).matches(longName));
    EXPECT_TRUE(gs::SearchPattern("(n|m)+", true).matches(longName));
    EXPECT_FALSE(gs::SearchPattern("n*m", true).matches(longName));
    const std::string nested = std::string(100, '(') + "n*" + std::string(100, ')');
    EXPECT_TRUE(gs::SearchPattern(nested, true).matches(longName));
    // A back reference is refused when the pattern is built, with the standard regex_error and not
    // the invalid_argument used for the size bounds.
    EXPECT_THROW(gs::SearchPattern("(a)\\1", true), std::regex_error);
}

TEST(SearchPattern, RefusesExpressionsBeyondItsBounds) {
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [] { gs::SearchPattern(std::string(1001, 'a'), true); },
        "In gs::SearchPattern constructor: the regular expression has 1001 characters, at most 1000 are accepted"));
    // Nested repetitions multiply: 40 x 40 x 40 is 64,000. Repeating an empty group counts as
    // well, so (){5000} is refused. The last number exceeds 64 bits, so it has to be rejected
    // without wrapping round to a small value.
    for (const char* expression : {"(){5000}", "((a{40}){40}){40}", "a{2000}", "(a{99999999999999999999})"})
        EXPECT_TRUE(throwsMessage<std::invalid_argument>(
            [&] { gs::SearchPattern(expression, true); },
            "In gs::SearchPattern constructor: the regular expression repeats more than 2000 elements"))
            << expression;
    // Braces that are no repetition, and repetitions inside the bound, are accepted.
    for (const char* expression : {"a{1000}", "[{(]{3}", "\\{5000}", "(ab){10}c+"})
        EXPECT_NO_THROW(gs::SearchPattern(expression, true)) << expression;
    EXPECT_TRUE(gs::SearchPattern("(ab){10}c+", true).matches("abababababababababab" "cc"));
}

} // namespace
