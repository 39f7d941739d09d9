/*
 * Drives BinaryFileArchive through real files: an archive is opened, records are written, and the
 * data file and catalog file are then compared byte for byte or read back through another archive.
 * Writing archives mostly live in an inner scope, because their destruction completes the files
 * before assertions look at them. The two parameterised fixtures keep the same flow and vary the
 * codec or the damage done before reopening. The closing tests pass catalogs through string
 * streams alone. Expected offsets build on an 8-byte data header and 98-byte array items, with
 * class ids and slots added under cat=i.
 */
#include "gs/BinaryFileArchive.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <gtest/gtest.h>

#include "gs/ArchiveRecord.h"
#include "gs/BinaryCatalog.h"
#include "gs/CatalogEntry.h"
#include "gs/ContiguousCatalog.h"
#include "gs/IOException.h"
#include "gs/Reference.h"
#include "gs/SearchPattern.h"
#include "gs/WriteOnlyCatalog.h"
#include "tests/common/ExpectThrow.h"
#include "tests/gs/ArchiveTestFiles.h"

namespace gs {

/// The tests' view of an archive's data-file URI, which the class keeps private.
struct BinaryFileArchiveTestAccess {
    static const std::string& dataFileURI(const BinaryFileArchive& archive) { return archive.dataFileURI(); }
};

} // namespace gs

namespace {

using namespace gs::test;
using Murvex::test::throwsMessage;

TEST_F(ArchiveFiles, NewArchiveInModeWWritesHeaderAndWriteOnlyCatalog) {
    {
        gs::BinaryFileArchive archive("t1", "w");
        ASSERT_TRUE(archive.isOpen()) << archive.error();
        EXPECT_TRUE(archive.isWritable());
        EXPECT_FALSE(archive.isReadable());
        EXPECT_EQ(archive.error(), "");
        EXPECT_EQ(gs::BinaryFileArchiveTestAccess::dataFileURI(archive), "file://./t1.0.gsbd");
        EXPECT_EQ(archive.size(), 0u);
    }
    EXPECT_EQ(readFile("t1.0.gsbd"), hex("4C 3D 2E 1F 08 00 00 00"));
    const Bytes catalog = readFile("t1.gsbmf");
    // The first 21 bytes are the head that other tests patch by offset: the compression code at 9
    // (here 0), the merge level at 13 (here 1) and the annotation count at 17 (here 0). After the
    // class id come eight FF bytes, a count of -1. It tells readers to go on to the end of the
    // stream, since a write-only catalog appends entries without coming back to correct a number.
    EXPECT_EQ(catalog, hex("51 91 83 2A 04 03 02 01 04 00 00 00 00 01 00 00 00 00 00 00 00") +
                           text("gs::WriteOnlyCatalog(2)") + hex("FF FF FF FF FF FF FF FF") + bodyIds());
    // 21 head bytes, 27 for the catalog class id with its 4-byte length, 8 for the count and 46
    // for the two body class ids make 102.
    EXPECT_EQ(catalog.size(), 102u);
}

// A relative name gets "./" between the scheme and the name. An absolute one keeps its own leading
// slash, which is why three slashes appear in a row.
TEST(LocalFileURI, MarksRelativeNames) {
    EXPECT_EQ(gs::localFileURI("t1.0.gsbd"), "file://./t1.0.gsbd");
    EXPECT_EQ(gs::localFileURI("/tmp/t1.0.gsbd"), "file:///tmp/t1.0.gsbd");
    EXPECT_TRUE(throwsMessage<std::exception>([] { gs::localFileURI(""); }, "In gs::localFileURI: empty file name"));
    const gs::BinaryFileArchive closed("/tmp/t1", "r:zz=1");
    EXPECT_EQ(gs::BinaryFileArchiveTestAccess::dataFileURI(closed), "file:///tmp/t1.0.gsbd");
}

TEST_F(ArchiveFiles, OneArrayRecordInModeW) {
    {
        gs::BinaryFileArchive archive("t1", "w");
        const Eigen::ArrayXXd a = smallArray();
        // The record is const, yet writing it fills in its id and item length. After a failed
        // write the id is still 0, as the test with invalid options checks.
        const gs::ArchiveRecord<Eigen::ArrayXXd> record(a, "a", "1");
        archive << record;
        EXPECT_EQ(record.id(), 1u);
        EXPECT_EQ(record.itemLength(), 98u);
        EXPECT_EQ(archive.size(), 1u);
    }
    EXPECT_EQ(readFile("t1.0.gsbd"), hex("4C 3D 2E 1F 08 00 00 00") + smallArrayItem());
    EXPECT_EQ(readFile("t1.gsbmf"), catalogHead() + text("gs::WriteOnlyCatalog(2)") + hex("FF FF FF FF FF FF FF FF") +
                                        bodyIds() + arrayEntry(1, 98, 8, "file://./t1.0.gsbd"));

    gs::BinaryFileArchive reader("t1", "r");
    ASSERT_TRUE(reader.isOpen()) << reader.error();
    EXPECT_TRUE(reader.isReadable());
    EXPECT_FALSE(reader.isWritable());
    EXPECT_EQ(reader.size(), 1u);
    EXPECT_TRUE((readArray(reader, "a", "1") == smallArray()).all());
}

// Mode w+ answers lookups from its catalog while writing and stores that catalog as a whole,
// whereas mode w appends entry by entry. The stored class is therefore ContiguousCatalog with a
// real count, 1 here, in place of the FF marker.
TEST_F(ArchiveFiles, ModeWPlusRewritesContiguousCatalogAtFlush) {
    gs::BinaryFileArchive archive("t1", "w+");
    ASSERT_TRUE(archive.isOpen()) << archive.error();
    EXPECT_TRUE(archive.isReadable());
    EXPECT_TRUE(archive.isWritable());
    const Eigen::ArrayXXd a = smallArray();
    const gs::ArchiveRecord<Eigen::ArrayXXd> record(a, "a", "1");
    archive << record;
    // Readable at once, without a flush.
    EXPECT_TRUE((readArray(archive, "a", "1") == a).all());
    // Item and catalog reach the disk at different times: the record can already be read through
    // this archive while the catalog file still yields no bytes. Another archive opened on these
    // files now would find no catalog head.
    EXPECT_EQ(readFile("t1.gsbmf"), "");
    archive.flush();
    EXPECT_EQ(readFile("t1.gsbmf"), catalogHead() + text("gs::ContiguousCatalog(2)") + u64(1) + bodyIds() +
                                        arrayEntry(1, 98, 8, "file://./t1.0.gsbd"));
    EXPECT_EQ(readFile("t1.0.gsbd"), hex("4C 3D 2E 1F 08 00 00 00") + smallArrayItem());
}

TEST_F(ArchiveFiles, DestructionRewritesContiguousCatalog) {
    {
        gs::BinaryFileArchive archive("t1", "w+");
        const Eigen::ArrayXXd a = smallArray();
        // Both records share name and category, which is allowed: they get separate ids and
        // entries. The second item begins where the first ends, at 8 + 98 = 106. With no flush()
        // call, the destructor has to write the catalog.
        const gs::ArchiveRecord<Eigen::ArrayXXd> r1(a, "a", "1");
        const gs::ArchiveRecord<Eigen::ArrayXXd> r2(a, "a", "1");
        archive << r1 << r2;
    }
    EXPECT_EQ(readFile("t1.gsbmf"), catalogHead() + text("gs::ContiguousCatalog(2)") + u64(2) + bodyIds() +
                                        arrayEntry(1, 98, 8, "file://./t1.0.gsbd") +
                                        arrayEntry(2, 98, 106, "file://./t1.0.gsbd"));
}

TEST_F(ArchiveFiles, CatalogEntriesInDataFileWithSlot) {
    {
        // With cat=i an item is framed in the data file by an 8-byte slot before it and a copy of
        // its catalog entry after it. The header gains the class ids needed to read such copies, 8
        // + 46 = 54 bytes, and its second word becomes 9 instead of 8.
        gs::BinaryFileArchive archive("t1", "w:cat=i");
        ASSERT_TRUE(archive.isOpen()) << archive.error();
        writeArray(archive, smallArray(), "a", "1");
    }
    const Bytes header = hex("4C 3D 2E 1F 09 00 00 00") + bodyIds();
    ASSERT_EQ(header.size(), 54u);
    // The entry records where the item itself starts, behind the slot: 54 + 8 = 62. The catalog
    // file must receive the same bytes as the copy in the data file.
    const Bytes entry = arrayEntry(1, 98, 62, "file://./t1.0.gsbd");
    // The slot holds the offset of the entry copy that follows the item.
    EXPECT_EQ(readFile("t1.0.gsbd"), header + u64(54 + 8 + 98) + smallArrayItem() + entry);
    EXPECT_EQ(readFile("t1.gsbmf"),
              catalogHead() + text("gs::WriteOnlyCatalog(2)") + hex("FF FF FF FF FF FF FF FF") + bodyIds() + entry);

    gs::BinaryFileArchive reader("t1", "r");
    ASSERT_TRUE(reader.isOpen()) << reader.error();
    std::ifstream data("t1.0.gsbd", std::ios_base::binary);
    data.seekg(160);
    // read() hands over a raw pointer that the caller has to delete, hence the unique_ptr. It is
    // null when the stream ends inside an entry, so the pointer is asserted before use.
    std::unique_ptr<gs::CatalogEntry> copy(
        gs::CatalogEntry::read(gs::CatalogEntry::currentClassId(), gs::ItemLocation::classId(), data));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isEqual(*reader.entryById(1)));
    EXPECT_TRUE((readArray(reader, "a", "1") == smallArray()).all());
}

struct CodecCase {
    const char* name;
    const char* mode;
    unsigned code;
    const char* prefix;
};

class CompressedRecords : public ArchiveFiles, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(CompressedRecords, StartWithCodecPrefixAndReadBackInAnyMode) {
    const CodecCase& c = GetParam();
    const Eigen::ArrayXXd big = Eigen::ArrayXXd::Constant(100, 100, 0.25);
    const Eigen::ArrayXXd a = smallArray();
    {
        gs::BinaryFileArchive archive("t1", c.mode);
        ASSERT_TRUE(archive.isOpen()) << archive.error();
        writeArray(archive, big, "big", "0");
        // Below the minimum size: stored as written.
        writeArray(archive, a, "a", "1");
    }
    const Bytes data = readFile("t1.0.gsbd");
    EXPECT_EQ(data.compare(8, std::strlen(c.prefix), c.prefix), 0);
    EXPECT_LT(data.size(), 8u + 80000u);
    // Unpacking must follow the code stored with the entry, not the z option of the mode: a Zlib
    // item opened with r:z=b still has to be unpacked by Zlib. The reader is destroyed at the end
    // of a round, before the next mode opens the same files.
    for (const char* mode : {"r", "r:z=n", "r:z=b", "a+"}) {
        gs::BinaryFileArchive reader("t1", mode);
        ASSERT_TRUE(reader.isOpen()) << reader.error();
        EXPECT_EQ(reader.entryById(1)->compressionCode(), c.code);
        EXPECT_EQ(reader.entryById(2)->compressionCode(), 0u);
        // The entry's length is the packed size on disk. Together with the 98 bytes of the
        // uncompressed second item and the 8-byte header it must account for the whole file.
        EXPECT_EQ(reader.entryById(1)->itemLength() + 98 + 8, data.size());
        EXPECT_TRUE((readArray(reader, "big", "0") == big).all()) << mode;
        EXPECT_TRUE((readArray(reader, "a", "1") == a).all()) << mode;
        // For a compressed item inputStream reports the size after unpacking: 100 x 100 doubles
        // make 80,000 bytes, and 50 further bytes belong to the item.
        long long itemSize = 0;
        reader.inputStream(1, &itemSize);
        EXPECT_EQ(itemSize, 38 + 4 + 8 + 80000);
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, CompressedRecords,
                         ::testing::Values(CodecCase{"Zlib", "w:z=z", 1, "\x78\x9C"},
                                           CodecCase{"Bzip2", "w:z=b", 2, "BZh9"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ArchiveFiles, ReopeningContinuesTheStoredCompression) {
    { gs::BinaryFileArchive archive("t1", "w:z=b"); }
    {
        // The code stored in the catalog file replaces the z option.
        gs::BinaryFileArchive archive("t1", "a:z=z");
        ASSERT_TRUE(archive.isOpen()) << archive.error();
        // 50 x 50 doubles are 20,000 bytes, large enough to be compressed. An item below the
        // minimum size would be stored as written and show no codec prefix at offset 8.
        writeArray(archive, Eigen::ArrayXXd::Zero(50, 50), "z", "0");
    }
    const Bytes data = readFile("t1.0.gsbd");
    EXPECT_EQ(data.substr(8, 4), "BZh9");
    EXPECT_EQ(readFile("t1.gsbmf").substr(9, 4), u32(2));
}

TEST_F(ArchiveFiles, WriteThenReadFindsEveryItem) {
    const std::vector<std::string> strings{"alpha", "", "gamma"};
    {
        gs::BinaryFileArchive archive("t1", "w");
        writeArray(archive, smallArray(), "a", "1");
        const gs::ArchiveRecord<std::vector<std::string>> record(strings, "names", "text");
        // This record takes id 2 between two arrays of equal name and category. The matching
        // arrays therefore have ids 1 and 3, but are numbered 0 and 1 when picked from the
        // matches.
        archive << record;
        writeArray(archive, 2.0 * smallArray(), "a", "1");
    }
    gs::BinaryFileArchive reader("t1", "r");
    ASSERT_TRUE(reader.isOpen()) << reader.error();
    EXPECT_EQ(reader.size(), 3u);
    EXPECT_EQ(reader.minItemId(), 1u);
    EXPECT_EQ(reader.maxItemId(), 3u);
    EXPECT_EQ(reader.allCategories(), (std::vector<std::string>{"1", "text"}));
    gs::Reference<Eigen::ArrayXXd> arrays(reader, "a", "1");
    EXPECT_EQ(arrays.size(), 2u);
    EXPECT_TRUE((readArray(reader, "a", "1", 1) == 2.0 * smallArray()).all());
    gs::Reference<std::vector<std::string>> names(reader, "names", "text");
    std::vector<std::string> back;
    names.restore(0, &back);
    EXPECT_EQ(back, strings);
    // Mode r never writes.
    const Eigen::ArrayXXd a = smallArray();
    const gs::ArchiveRecord<Eigen::ArrayXXd> record(a, "a", "1");
    EXPECT_THROW(reader << record, gs::IOWriteFailure);
    EXPECT_EQ(reader.size(), 3u);
}

TEST_F(ArchiveFiles, AppendingContinuesIds) {
    {
        gs::BinaryFileArchive archive("t1", "w");
        writeArray(archive, smallArray(), "a", "1");
        writeArray(archive, smallArray(), "a", "2");
    }
    {
        gs::BinaryFileArchive archive("t1", "a");
        ASSERT_TRUE(archive.isOpen()) << archive.error();
        EXPECT_TRUE(archive.isWritable());
        EXPECT_FALSE(archive.isReadable());
        // Mode a offers no lookups, but it must still count the two stored entries: new ids
        // continue from them, so the next records become 3 and 4.
        EXPECT_EQ(archive.size(), 2u);
        const Eigen::ArrayXXd a = 3.0 * smallArray();
        const gs::ArchiveRecord<Eigen::ArrayXXd> r3(a, "a", "3");
        const gs::ArchiveRecord<Eigen::ArrayXXd> r4(a, "a", "4");
        archive << r3 << r4;
        EXPECT_EQ(r3.id(), 3u);
        EXPECT_EQ(r4.id(), 4u);
    }
    gs::BinaryFileArchive reader("t1", "r");
    ASSERT_TRUE(reader.isOpen()) << reader.error();
    EXPECT_EQ(reader.size(), 4u);
    EXPECT_TRUE((readArray(reader, "a", "2") == smallArray()).all());
    EXPECT_TRUE((readArray(reader, "a", "4") == 3.0 * smallArray()).all());
}

TEST_F(ArchiveFiles, AppendingToCountedCatalogMakesItReadToTheEnd) {
    {
        gs::BinaryFileArchive archive("t1", "w+");
        writeArray(archive, smallArray(), "a", "1");
    }
    // The count follows the 21-byte head and the 28-byte class id (4 bytes of length, 24
    // characters), so it sits at offset 49.
    const std::size_t countOffset = 21 + 28;
    EXPECT_EQ(readFile("t1.gsbmf").substr(countOffset, 8), u64(1));
    {
        // Appending adds entries without keeping a total, so the stored 1 has to become the FF
        // marker. A reader that went by the old count would stop after the first of three entries.
        gs::BinaryFileArchive archive("t1", "a");
        ASSERT_TRUE(archive.isOpen()) << archive.error();
        writeArray(archive, smallArray(), "a", "2");
        writeArray(archive, smallArray(), "a", "3");
    }
    EXPECT_EQ(readFile("t1.gsbmf").substr(countOffset, 8), hex("FF FF FF FF FF FF FF FF"));
    gs::BinaryFileArchive reader("t1", "r");
    ASSERT_TRUE(reader.isOpen()) << reader.error();
    EXPECT_EQ(reader.size(), 3u);
    EXPECT_TRUE((readArray(reader, "a", "3") == smallArray()).all());
}

TEST_F(ArchiveFiles, AppendModesCreateMissingArchives) {
    for (const char* mode : {"a", "a+"}) {
        // mode[1] is the terminating zero for "a" and a plus sign for "a+". The two modes thus get
        // different file names, and neither finds the other's archive.
        const std::string name = std::string("new_") + (mode[1] ? "plus" : "plain");
        {
            gs::BinaryFileArchive archive(name.c_str(), mode);
            ASSERT_TRUE(archive.isOpen()) << archive.error();
            writeArray(archive, smallArray(), "a", "1");
            if (archive.isReadable()) {
                EXPECT_TRUE((readArray(archive, "a", "1") == smallArray()).all());
            }
        }
        gs::BinaryFileArchive reader(name.c_str(), "r");
        ASSERT_TRUE(reader.isOpen()) << reader.error();
        EXPECT_EQ(reader.size(), 1u) << mode;
    }
}

TEST_F(ArchiveFiles, ReadWriteModesKeepAndExtendTheArchive) {
    {
        gs::BinaryFileArchive archive("t1", "w:cat=i");
        writeArray(archive, smallArray(), "a", "1");
    }
    // None of these modes names the cat option, yet appended items must get slots and entry
    // copies: the layout chosen at creation carries over. The archive holds 1, 2 and 3 items when
    // the rounds start, and that number scales the array, so ids 2, 3 and 4 hold factors 1, 2 and
    // 3.
    for (const char* mode : {"r+", "a+", "+"}) {
        gs::BinaryFileArchive archive("t1", mode);
        ASSERT_TRUE(archive.isOpen()) << archive.error();
        EXPECT_TRUE(archive.isReadable());
        EXPECT_TRUE(archive.isWritable());
        const unsigned long long before = archive.size();
        writeArray(archive, static_cast<double>(before) * smallArray(), "a", "1");
        EXPECT_EQ(archive.size(), before + 1);
    }
    gs::BinaryFileArchive reader("t1", "r");
    ASSERT_TRUE(reader.isOpen()) << reader.error();
    ASSERT_EQ(reader.size(), 4u);
    // Every slot points at the entry copy that follows its item.
    std::ifstream data("t1.0.gsbd", std::ios_base::binary);
    for (unsigned long long id = 1; id <= 4; ++id) {
        const auto entry = reader.entryById(id);
        const double factor = id == 1 ? 1.0 : static_cast<double>(id - 1);
        EXPECT_TRUE((readArray(reader, "a", "1", id - 1) == factor * smallArray()).all()) << "id " << id;
        std::uint64_t slot = 0;
        data.seekg(static_cast<std::streamoff>(entry->location().streamPosition()) - 8);
        data.read(reinterpret_cast<char*>(&slot), 8);
        EXPECT_EQ(slot, static_cast<std::uint64_t>(entry->location().streamPosition()) + entry->itemLength());
        data.seekg(static_cast<std::streamoff>(slot));
        std::unique_ptr<gs::CatalogEntry> copy(
            gs::CatalogEntry::read(gs::CatalogEntry::currentClassId(), gs::ItemLocation::classId(), data));
        ASSERT_TRUE(copy);
        EXPECT_TRUE(copy->isEqual(*entry)) << "id " << id;
    }
}

TEST_F(ArchiveFiles, WriteOnlyArchivesRefuseLookups) {
    gs::BinaryFileArchive archive("t1", "w");
    writeArray(archive, smallArray(), "a", "1");
    std::vector<unsigned long long> found;
    // The refusals come from the catalog and pass through the archive, so a caller sees the
    // catalog's message. Mode w+ supports these lookups because it uses the other catalog class.
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { archive.findItems(gs::SearchPattern("a"), gs::SearchPattern("1"), &found); },
        "In gs::WriteOnlyCatalog::search: entries can not be searched in a write-only catalog"));
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { archive.allCategories(); },
        "In gs::WriteOnlyCatalog::allCategories: categories can not be retrieved from a write-only catalog"));
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { archive.entryById(1); },
        "In gs::WriteOnlyCatalog::retrieveEntry: entries can not be retrieved from a write-only catalog"));
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { archive.inputStream(1, nullptr); },
        "In gs::WriteOnlyCatalog::retrieveStreampos: stream positions can not be retrieved from a write-only "
        "catalog"));
}

TEST_F(ArchiveFiles, ItemIdsOutsideTheCatalogAreRefused) {
    gs::BinaryFileArchive archive("t1", "w+");
    writeArray(archive, smallArray(), "a", "1");
    EXPECT_TRUE(throwsMessage<std::exception>([&] { archive.inputStream(0, nullptr); },
                                              "In gs::BinaryFileArchive::plainInputStream: invalid item id"));
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { archive.inputStream(5, nullptr); },
        "In gs::BinaryFileArchive::plainInputStream: failed to locate item with id 5 in the catalog stored in "
        "file t1.gsbmf"));
    // -1 says that the item is stored without compression, so there is no separate unpacked size
    // to report.
    long long itemSize = 0;
    archive.inputStream(1, &itemSize);
    EXPECT_EQ(itemSize, -1);
}

TEST_F(ArchiveFiles, InvalidOptionsMakeWritesFailCleanly) {
    // A bad option value does not make the constructor throw: the archive stays closed and no data
    // file appears. The later write is what throws, while flush() on the closed archive must pass
    // quietly.
    gs::BinaryFileArchive archive("t1", "w:z=q");
    EXPECT_FALSE(archive.isOpen());
    EXPECT_FALSE(fs::exists("t1.0.gsbd"));
    const Eigen::ArrayXXd a = smallArray();
    const gs::ArchiveRecord<Eigen::ArrayXXd> record(a, "a", "1");
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { archive << record; },
        "In operator<<(gs::AbsArchive& ar, const gs::AbsRecord& record): failed to write data to the archive "
        "\"t1\" for item with type \"Eigen::Array<double,-1,-1>\", name \"a\", and category \"1\""));
    archive.flush();
    EXPECT_EQ(record.id(), 0u);
}

struct OpeningFailureCase {
    const char* name;
    const char* mode;
    // Kept as a function because the files it changes exist only after the test body has written
    // and closed an archive.
    std::function<void()> prepare;
    const char* error;
};

class OpeningFailure : public ArchiveFiles, public ::testing::WithParamInterface<OpeningFailureCase> {};

TEST_P(OpeningFailure, LeavesArchiveClosedWithReason) {
    const OpeningFailureCase& c = GetParam();
    {
        // Starting from cat=i matters for the case that patches an entry class version: only then
        // does the data file header contain the class ids to patch.
        gs::BinaryFileArchive archive("t1", "w:cat=i");
        writeArray(archive, smallArray(), "a", "1");
    }
    c.prepare();
    gs::BinaryFileArchive archive("t1", c.mode);
    EXPECT_FALSE(archive.isOpen());
    EXPECT_FALSE(archive.isReadable());
    EXPECT_EQ(archive.size(), 0u);
    EXPECT_EQ(archive.error(), c.error);
    // The 7 is there to be wiped out. On a closed archive findItems empties the result and
    // entryById gives null, whereas an open write-only archive throws for both.
    std::vector<unsigned long long> found{7};
    archive.findItems(gs::SearchPattern("a"), gs::SearchPattern("1"), &found);
    EXPECT_TRUE(found.empty());
    EXPECT_FALSE(archive.entryById(1));
}

// The patch offsets follow the layouts checked above. In the data file, 4 is the format word, and
// 8 + 4 + 17 = 29 is the version digit of "gs::CatalogEntry(1)": header, text length, then the 17
// characters before the digit. In the catalog file, 9 is the compression code.
const OpeningFailureCase kOpeningFailures[] = {
    {"MissingDataFile", "r", [] { fs::remove("t1.0.gsbd"); },
     "In gs::BinaryArchiveBase::openDataFile: failed to open file \"t1.0.gsbd\""},
    {"MissingDataFileReadPlus", "r+", [] { fs::remove("t1.0.gsbd"); },
     "In gs::BinaryArchiveBase::openDataFile: failed to open file \"t1.0.gsbd\""},
    {"WrongFirstWord", "r", [] { patchFile("t1.0.gsbd", 0, hex("4D")); },
     "In gs::BinaryArchiveBase::openDataFile: no valid archive header in file \"t1.0.gsbd\""},
    {"WrongFormat", "r", [] { patchFile("t1.0.gsbd", 4, hex("0A")); },
     "In gs::BinaryArchiveBase::openDataFile: no valid archive header in file \"t1.0.gsbd\""},
    {"ShortDataFile", "r", [] { writeFile("t1.0.gsbd", hex("4C 3D 2E")); },
     "In gs::BinaryArchiveBase::openDataFile: could not read archive header from file \"t1.0.gsbd\""},
    {"MissingCatalogFile", "r", [] { fs::remove("t1.gsbmf"); },
     "In gs::BinaryFileArchive constructor: failed to open file \"t1.gsbmf\""},
    {"WrongCatalogWord", "r", [] { patchFile("t1.gsbmf", 0, hex("50")); },
     "In gs::readBinaryCatalog: not \"gs\" binary metafile or incompatible system architecture"},
    {"ShortCatalogFile", "r", [] { writeFile("t1.gsbmf", hex("51 91 83 2A 04")); },
     "In gs::readBinaryCatalog: input stream failure"},
    {"UnknownCompressionCode", "r", [] { patchFile("t1.gsbmf", 9, u32(7)); },
     "In gs::BinaryFileArchive constructor: unknown compression code 7 in file \"t1.gsbmf\""},
    {"OlderEntryClassForUpdate", "r+", [] { patchFile("t1.0.gsbd", 8 + 4 + 17, "2"); },
     "In gs::BinaryArchiveBase::readHeader: this archive can no longer be open for update as it was created using "
     "an older version of I/O software"},
};

INSTANTIATE_TEST_SUITE_P(Files, OpeningFailure, ::testing::ValuesIn(kOpeningFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ArchiveFiles, OlderEntryClassStillOpensForReading) {
    {
        gs::BinaryFileArchive archive("t1", "w:cat=i");
        writeArray(archive, smallArray(), "a", "1");
    }
    // The same patch makes r+ fail, since an update would add entry copies under a class id that
    // no longer matches. The catalog file is untouched and still describes the item, so mode r
    // must find and read it.
    patchFile("t1.0.gsbd", 8 + 4 + 17, "2");
    gs::BinaryFileArchive reader("t1", "r");
    EXPECT_TRUE(reader.isOpen()) << reader.error();
    EXPECT_TRUE((readArray(reader, "a", "1") == smallArray()).all());
}

TEST_F(ArchiveFiles, AnnotationsAndMergeLevelAreKept) {
    { gs::BinaryFileArchive archive("t1", "w+", "first"); }
    patchFile("t1.gsbmf", 13, u32(3));
    {
        gs::BinaryFileArchive archive("t1", "a+", "second");
        ASSERT_TRUE(archive.isOpen()) << archive.error();
        EXPECT_EQ(archive.mergeLevel(), 3u);
        // The new annotation is not listed while this archive is open; it joins the stored list
        // when the catalog is written. Two flushes followed by the destructor must still add it
        // just once.
        EXPECT_EQ(archive.annotations(), std::vector<std::string>{"first"});
        archive.flush();
        archive.flush();
    }
    gs::BinaryFileArchive reader("t1", "r");
    ASSERT_TRUE(reader.isOpen()) << reader.error();
    EXPECT_EQ(reader.annotations(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(reader.mergeLevel(), 3u);
}

// Catalog file functions on their own.

TEST(BinaryCatalogFile, StoresAnnotationsAfterTheHead) {
    gs::ContiguousCatalog catalog;
    std::stringstream file;
    ASSERT_TRUE(gs::writeBinaryCatalog(file, 1, 1, {"a", "bc"}, catalog, gs::kBinaryCatalogFormatId));
    const Bytes bytes = file.str();
    EXPECT_EQ(bytes.substr(9, 4), u32(1));
    // Annotations are a 4-byte count followed by texts with 4-byte lengths, so 4 + 5 + 6 = 15
    // bytes start at offset 17.
    EXPECT_EQ(bytes.substr(17, 15), u32(2) + u32(1) + "a" + u32(2) + "bc");
    unsigned code = 0;
    unsigned merge = 0;
    std::vector<std::string> annotations{"old"};
    std::unique_ptr<gs::ContiguousCatalog> back(gs::readBinaryCatalog<gs::ContiguousCatalog>(
        file, &code, &merge, &annotations, false, gs::kBinaryCatalogFormatId));
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(merge, 1u);
    EXPECT_EQ(annotations, (std::vector<std::string>{"a", "bc"}));
    EXPECT_TRUE(*back == catalog);
}

TEST(BinaryCatalogFile, RewritingAnUnchangedCatalogGivesTheSameBytes) {
    gs::ContiguousCatalog catalog;
    const gs::ItemDescriptor descriptor(gs::ClassId(kArrayId), "gs::Single", "a", "1");
    catalog.createEntry(descriptor, 0, 98, gs::ItemLocation(8, "file://./t1.0.gsbd", ""), 0);
    catalog.createEntry(descriptor, 1, 40, gs::ItemLocation(106, "file://./t1.0.gsbd", ""), 0);
    std::stringstream first;
    ASSERT_TRUE(gs::writeBinaryCatalog(first, 1, 1, {"x"}, catalog, gs::kBinaryCatalogFormatId));
    unsigned code = 0;
    unsigned merge = 0;
    std::vector<std::string> annotations;
    std::unique_ptr<gs::ContiguousCatalog> back(gs::readBinaryCatalog<gs::ContiguousCatalog>(
        first, &code, &merge, &annotations, true, gs::kBinaryCatalogFormatId));
    std::stringstream second;
    ASSERT_TRUE(gs::writeBinaryCatalog(second, code, merge, annotations, *back, gs::kBinaryCatalogFormatId));
    EXPECT_EQ(second.str(), first.str());
}

TEST(BinaryCatalogFile, OtherCatalogClassNeedsAcceptance) {
    std::stringstream file;
    // The catalog is tied to the stream that also receives the file head, so appended entries
    // would follow that head. None are made here, which is why the accepted read ends with size 0.
    gs::WriteOnlyCatalog writeOnly(&file, 1);
    ASSERT_TRUE(gs::writeBinaryCatalog(file, 0, 1, {}, writeOnly, gs::kBinaryCatalogFormatId));
    unsigned code = 0;
    unsigned merge = 0;
    std::vector<std::string> annotations;
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] {
            delete gs::readBinaryCatalog<gs::ContiguousCatalog>(file, &code, &merge, &annotations, false,
                                                                gs::kBinaryCatalogFormatId);
        },
        "In gs::readBinarCatalog: incompatible catalog class: written by \"gs::WriteOnlyCatalog\", but reading "
        "is attempted by \"gs::ContiguousCatalog\""));
    // clear() removes any error state left by the refused read. It does not rewind, so the second
    // call relies on the reader finding the head again by itself.
    file.clear();
    std::unique_ptr<gs::ContiguousCatalog> accepted(gs::readBinaryCatalog<gs::ContiguousCatalog>(
        file, &code, &merge, &annotations, true, gs::kBinaryCatalogFormatId));
    EXPECT_EQ(accepted->size(), 0u);
    // A count of -1 makes the reader go on until input runs out, which raises end-of-file. The
    // reader has to reset that state for the stream to be good again.
    EXPECT_TRUE(file.good());
}

TEST(BinaryCatalogFile, ReadPodVectorRejectsShortStreams) {
    std::vector<std::string> strings;
    std::istringstream empty("");
    EXPECT_TRUE(throwsMessage<std::exception>([&] { gs::read_pod_vector(empty, &strings); },
                                              "In gs::read_pod_vector: input stream failure"));
    // A hostile count asks for nothing up front.
    std::istringstream hostile(u32(0xFFFFFFFFu) + text("ok"));
    EXPECT_TRUE(throwsMessage<std::exception>([&] { gs::read_pod_vector(hostile, &strings); },
                                              "In gs::read_pod_vector: input stream failure"));
    // Elements are added as they are read, so the one complete text stays in the vector when the
    // second of 4,294,967,295 announced texts is missing.
    EXPECT_EQ(strings, std::vector<std::string>{"ok"});
}

} // namespace
