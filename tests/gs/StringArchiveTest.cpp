/*
 * Checks an archive held in memory from creation to comparison. The tests stream records in with
 * operator<<, then get them back either by id through inputStream and restore_item, or by name and
 * category through a Reference. Reads and writes share one archive object, so several tests
 * alternate the two and check that neither disturbs the other. The last tests compare whole
 * archives and the raw bytes of a CharBuffer.
 */
#include "gs/StringArchive.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <gtest/gtest.h>

#include "gs/ArchiveRecord.h"
#include "gs/CatalogEntry.h"
#include "gs/IOException.h"
#include "gs/Reference.h"
#include "tests/common/ExpectThrow.h"
#include "tests/gs/TestBytes.h"

namespace {

using Murvex::test::throwsMessage;

TEST(StringArchive, NewArchiveIsOpenAndEmpty) {
    const gs::StringArchive archive;
    EXPECT_TRUE(archive.isOpen());
    EXPECT_TRUE(archive.isReadable());
    EXPECT_TRUE(archive.isWritable());
    EXPECT_EQ(archive.error(), "");
    EXPECT_EQ(archive.name(), "");
    EXPECT_EQ(archive.size(), 0u);
    // With no items the minimum id exceeds the maximum, so a loop from one to the other runs zero
    // times.
    EXPECT_EQ(archive.minItemId(), 1u);
    EXPECT_EQ(archive.maxItemId(), 0u);
    EXPECT_FALSE(archive.containsItem(1));
    EXPECT_TRUE(archive.hasContiguousIds());
    EXPECT_TRUE(archive.allCategories().empty());
}

TEST(StringArchive, ItemsLieBackToBack) {
    gs::StringArchive archive("mem");
    const std::vector<std::string> first{"a", "b"};
    const Eigen::ArrayXXd second = Eigen::ArrayXXd::Constant(1, 2, 9.0);
    const gs::ArchiveRecord<std::vector<std::string>> r1(first, "s", "x");
    const gs::ArchiveRecord<Eigen::ArrayXXd> r2(second, "a", "y");
    archive << r1 << r2;
    // The records are const, yet their ids are readable after the write: streaming a record
    // assigns its id, counting from 1.
    EXPECT_EQ(r1.id(), 1u);
    EXPECT_EQ(r2.id(), 2u);
    const auto entry = archive.entryById(2);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->isEqual(*archive.entryById(2)));
    // The first item starts at offset 0, so the second starting at exactly r1's length means there
    // is no header or padding between them.
    EXPECT_EQ(static_cast<long long>(entry->location().streamPosition()), static_cast<long long>(r1.itemLength()));
    EXPECT_EQ(entry->location().URI(), "");
    EXPECT_EQ(archive.allCategories(), (std::vector<std::string>{"x", "y"}));
    std::vector<unsigned long long> found;
    archive.findItems(gs::SearchPattern(".*", true), gs::SearchPattern("y"), &found);
    EXPECT_EQ(found, std::vector<unsigned long long>{2});
}

TEST(StringArchive, InputStreamChecksTheId) {
    gs::StringArchive archive("mem");
    const std::vector<int> values{1, 2, 3};
    const gs::ArchiveRecord<std::vector<int>> r1(values, "v", "0");
    const gs::ArchiveRecord<std::vector<int>> r2(values, "w", "0");
    archive << r1 << r2;
    // Id 0 is rejected as invalid, while 3, one past the two stored records, is a failed lookup
    // with its own message.
    EXPECT_TRUE(throwsMessage<std::exception>([&] { archive.inputStream(0, nullptr); },
                                              "In gs::StringArchive::inputStream: invalid item id"));
    EXPECT_TRUE(throwsMessage<std::exception>([&] { archive.inputStream(3, nullptr); },
                                              "In gs::StringArchive::inputStream: failed to locate item with id 3"));
    // Starts at 0 so that the -1 checked below can only have been written by the call.
    long long size = 0;
    std::istream& in = archive.inputStream(2, &size);
    EXPECT_EQ(size, -1);
    std::vector<int> back;
    gs::restore_item(in, &back);
    EXPECT_EQ(back, values);
}

TEST(StringArchive, WritingAfterReadingAppends) {
    gs::StringArchive archive("mem");
    const std::string a = "first";
    const std::string b = "second";
    const gs::ArchiveRecord<std::string> r1(a, "a", "0");
    archive << r1;
    std::string back;
    // This read moves the position in the stream, and the next write must still land at the end.
    gs::restore_item(archive.inputStream(1, nullptr), &back);
    const gs::ArchiveRecord<std::string> r2(b, "b", "0");
    archive << r2;
    EXPECT_EQ(static_cast<long long>(archive.entryById(2)->location().streamPosition()),
              static_cast<long long>(r1.itemLength()));
    gs::Reference<std::string> ref(archive, "b", "0");
    ref.restore(0, &back);
    EXPECT_EQ(back, b);
}

TEST(StringArchive, ShortReadDoesNotSpoilLaterOperations) {
    gs::StringArchive archive("mem");
    const std::string text = "only";
    const gs::ArchiveRecord<std::string> record(text, "t", "0");
    archive << record;
    // A second read runs past the end of the stream.
    std::istream& in = archive.inputStream(1, nullptr);
    std::string skipped;
    gs::restore_item(in, &skipped);
    // The first restore used up the only record. The write and lookup that follow must succeed
    // despite this failed read.
    EXPECT_THROW(gs::restore_item(in, &skipped), gs::IOReadFailure);
    const gs::ArchiveRecord<std::string> later(text, "u", "0");
    archive << later;
    EXPECT_EQ(later.id(), 2u);
    gs::Reference<std::string> ref(archive, "u", "0");
    std::string back;
    ref.restore(0, &back);
    EXPECT_EQ(back, text);
}

// Record i has category i as text, so filled(name, 3) begins with the same records as filled(name,
// 2).
std::unique_ptr<gs::StringArchive> filled(const char* name, int nbRecords) {
    auto archive = std::make_unique<gs::StringArchive>(name);
    for (int i = 0; i < nbRecords; ++i) {
        // Parentheses give three elements equal to i: record 2 holds 2, 2, 2.
        const std::vector<double> values(3, i);
        *archive << gs::ArchiveRecord<std::vector<double>>(values, "v", std::to_string(i).c_str());
    }
    return archive;
}

TEST(StringArchive, EqualityNeedsSameNameAndSameRecords) {
    EXPECT_TRUE(filled("a", 2)->isEqual(*filled("a", 2)));
    EXPECT_FALSE(filled("a", 2)->isEqual(*filled("b", 2)));
    // Unequal counts are tried in both directions, since comparing just the left side's records
    // would miss the third one here.
    EXPECT_FALSE(filled("a", 2)->isEqual(*filled("a", 3)));
    EXPECT_FALSE(filled("a", 3)->isEqual(*filled("a", 2)));
}

// Any other archive kind keeps the base equality.
class OtherArchive : public gs::StringArchive {
public:
    using gs::StringArchive::StringArchive;
    // The qualified call bypasses the equality of StringArchive.
    bool isEqual(const gs::AbsArchive& other) const override { return gs::AbsArchive::isEqual(other); }
};

TEST(StringArchive, BaseEqualityIsFalse) {
    const OtherArchive other("a");
    // Even an object compared with itself is unequal under the base rule.
    EXPECT_FALSE(other.isEqual(other));
    // Both sides are empty and named "a", so only their types differ.
    EXPECT_FALSE(gs::StringArchive("a").isEqual(other));
}

TEST(CharBuffer, EqualityComparesWrittenBytes) {
    gs::CharBuffer a;
    gs::CharBuffer b;
    EXPECT_TRUE(a.isEqual(b));
    a << "abc";
    b << "abd";
    EXPECT_FALSE(a.isEqual(b));
    gs::CharBuffer c;
    c << "abc";
    EXPECT_TRUE(a.isEqual(c));
    std::size_t length = 0;
    // The explicit count of 3 avoids relying on a terminating zero after the written bytes.
    EXPECT_EQ(std::string(a.putArea(&length), 3), "abc");
    EXPECT_EQ(length, 3u);
}

} // namespace
