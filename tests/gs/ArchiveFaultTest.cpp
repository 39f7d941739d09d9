/*
 * Brings archives into trouble by cutting files, changing bytes, filling the device or capping
 * process resources, and checks what stays readable. Archive t1 consists of the data file
 * t1.0.gsbd and the catalog t1.gsbmf; the damage tests write both, close the archive, alter one
 * file and reopen it. Trouble shows in two ways: a failure while opening leaves isOpen() false
 * with a text in error(), while later reads, writes and flushes raise. Modes w and w+ differ in
 * when the catalog reaches its file, and the full-device tests depend on that.
 */
#include "gs/BinaryFileArchive.h"

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "gs/ArchiveRecord.h"
#include "gs/CatalogEntry.h"
#include "gs/IOException.h"
#include "gs/Reference.h"
#include "tests/common/ExpectThrow.h"
#include "tests/gs/ArchiveTestFiles.h"

namespace {

using namespace gs::test;
using Murvex::test::throwsMessage;
using Murvex::test::throwsMessageStartingWith;

struct TruncationCase {
    const char* name;
    const char* mode;
    // Raised for the item that the cut runs through.
    const char* cutItemMessage;
    // Raised for the item that lies wholly behind the cut.
    const char* missingItemMessage;
};

class TruncatedDataFile : public ArchiveFiles, public ::testing::WithParamInterface<TruncationCase> {};

TEST_P(TruncatedDataFile, KeepsEarlierItemsReadable) {
    const TruncationCase& c = GetParam();
    writeArrays(c.mode, 3, 10, 10);
    std::vector<unsigned long long> positions;
    {
        // Ids start at 1 and categories at 0, so positions[1] belongs to category 1. The scope
        // closes this reader before the file is resized.
        gs::BinaryFileArchive reader("t1", "r");
        for (unsigned long long id = 1; id <= 3; ++id)
            positions.push_back(static_cast<unsigned long long>(reader.entryById(id)->location().streamPosition()));
    }
    // Cut in the middle of the second item.
    fs::resize_file("t1.0.gsbd", (positions[1] + positions[2]) / 2);
    gs::BinaryFileArchive reader("t1", "r");
    ASSERT_TRUE(reader.isOpen()) << reader.error();
    EXPECT_TRUE(same(readArray(reader, "a", "0"), seededArray(10, 10, 0)));
    EXPECT_TRUE(throwsMessage<std::exception>([&] { readArray(reader, "a", "1"); }, c.cutItemMessage));
    EXPECT_TRUE(throwsMessage<std::exception>([&] { readArray(reader, "a", "2"); }, c.missingItemMessage));
    // A failed read does not spoil the next one.
    EXPECT_TRUE(same(readArray(reader, "a", "0"), seededArray(10, 10, 0)));
}

// The messages show how far each read got. Plain data fail inside the array for the cut item but
// already at the ClassId for the missing one, whereas bzip2 fails in the decompressor for both.
INSTANTIATE_TEST_SUITE_P(
    Modes, TruncatedDataFile,
    ::testing::Values(TruncationCase{"Plain", "w", "In gs::restore_item: input stream failure",
                                     "In gs::ClassId::ClassId(std::istream&, int): input stream failure"},
                      TruncationCase{"Zlib", "w:z=z:cm=0", "In gs::restore_item: input stream failure",
                                     "In gs::doZlibCompression: decompression failure"},
                      TruncationCase{"Bzip2", "w:z=b:cm=0", "In gs::doBZ2Compression: decompression failure",
                                     "In gs::doBZ2Compression: decompression failure"},
                      TruncationCase{"EntriesInDataFile", "w:cat=i", "In gs::restore_item: input stream failure",
                                     "In gs::ClassId::ClassId(std::istream&, int): input stream failure"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ArchiveFiles, CorruptItemDoesNotSpoilTheNextOne) {
    writeArrays("w:z=z", 3, 20, 20);
    unsigned long long second = 0;
    {
        gs::BinaryFileArchive reader("t1", "r");
        second = static_cast<unsigned long long>(reader.entryById(2)->location().streamPosition());
    }
    // Damage the middle of the second zlib stream.
    const Bytes data = readFile("t1.0.gsbd");
    // XOR with a nonzero constant changes the byte whatever its value. Offset 200 has to stay
    // inside the second compressed stream, which limits how small the arrays may be made.
    patchFile("t1.0.gsbd", second + 200, Bytes(1, static_cast<char>(data[second + 200] ^ 0x5A)));
    gs::BinaryFileArchive reader("t1", "r");
    EXPECT_THROW(readArray(reader, "a", "1"), std::exception);
    EXPECT_TRUE(same(readArray(reader, "a", "2"), seededArray(20, 20, 2)));
    EXPECT_TRUE(same(readArray(reader, "a", "0"), seededArray(20, 20, 0)));
}

// With 4 columns of doubles, 0x7FFFFFFF rows would take nearly 69 GB, and the read must still end
// in a stream failure, not an allocation failure. The second item is expected to read normally at
// its old position.
TEST_F(ArchiveFiles, ShortPlainItemDoesNotSpoilTheNextOne) {
    writeArrays("w", 2, 3, 4);
    // Rows of the first item made huge: the read runs into the end of the file.
    patchFile("t1.0.gsbd", 8 + 42, u32(0x7FFFFFFF));
    gs::BinaryFileArchive reader("t1", "r");
    EXPECT_TRUE(throwsMessage<std::exception>([&] { readArray(reader, "a", "0"); },
                                              "In gs::restore_item: input stream failure"));
    EXPECT_TRUE(same(readArray(reader, "a", "1"), seededArray(3, 4, 1)));
}

TEST_F(ArchiveFiles, HostileStoredLengthIsBoundedByTheFile) {
    writeArrays("w:z=z:cm=0", 1, 5, 5);
    // The item length of the only entry: after the head, the catalog's id
    // record, the count, the two id records, then type, prototype, name and
    // category of the entry and its id.
    const std::size_t lengthOffset = 21 + 27 + 8 + 46 + 42 + 14 + 5 + 5 + 8;
    // The first four terms add up to the 102-byte catalog head; the length lies 74 bytes into the
    // first entry, at offset 176. A change of the stored layout has to be followed here.
    patchFile("t1.gsbmf", lengthOffset, u64(1ULL << 62));
    gs::BinaryFileArchive reader("t1", "r");
    ASSERT_TRUE(reader.isOpen()) << reader.error();
    // The catalog passes the stored length on unchanged, and the read below still has to give the
    // right array.
    EXPECT_EQ(reader.entryById(1)->itemLength(), 1ULL << 62);
    EXPECT_TRUE(same(readArray(reader, "a", "0"), seededArray(5, 5, 0)));
}

// Every single flipped byte of either file either leaves the archive closed
// with a reason or gives reads that succeed or raise a documented exception.
class FlippedBytes : public ArchiveFiles, public ::testing::WithParamInterface<const char*> {};

TEST_P(FlippedBytes, NeverCrashOrAllocateFromHostileLengths) {
    {
        gs::BinaryFileArchive archive("t1", GetParam());
        const std::vector<std::string> strings{"alpha", "beta"};
        const gs::ArchiveRecord<std::vector<std::string>> record(strings, "s", "x");
        archive << record;
        writeArray(archive, seededArray(3, 4, 7), "a", "1");
    }
    for (const char* file : {"t1.0.gsbd", "t1.gsbmf"}) {
        const Bytes original = readFile(file);
        int nbClosed = 0;
        int nbFailedReads = 0;
        for (std::size_t at = 0; at < original.size(); ++at) {
            // A fresh copy each time, so exactly one byte differs from the original.
            Bytes flipped = original;
            flipped[at] = static_cast<char>(flipped[at] ^ 0xA5);
            writeFile(file, flipped);
            gs::BinaryFileArchive reader("t1", "r");
            if (!reader.isOpen()) {
                EXPECT_NE(reader.error(), "") << file << " byte " << at;
                ++nbClosed;
                continue;
            }
            try {
                std::vector<std::string> strings;
                gs::Reference<std::vector<std::string>> names(reader, "s", "x");
                // A damaged name or category can leave the search without a match; nothing is
                // restored then, and that counts as an acceptable outcome.
                if (names.size()) names.restore(0, &strings);
                gs::Reference<Eigen::ArrayXXd> arrays(reader, "a", "1");
                Eigen::ArrayXXd a;
                if (arrays.size()) arrays.restore(0, &a);
            } catch (const std::bad_alloc&) {
                // Handled ahead of std::exception, its base class, because otherwise a huge
                // allocation taken from a damaged length would pass as an ordinary failed read.
                ADD_FAILURE() << "allocation failure for " << file << " byte " << at;
            } catch (const std::exception&) {
                ++nbFailedReads;
            }
        }
        // Put back before the other file is damaged, since a reader needs both.
        writeFile(file, original);
        EXPECT_GT(nbClosed + nbFailedReads, 0) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, FlippedBytes, ::testing::Values("w", "w:z=z:cm=0", "w:z=b:cm=0", "w:cat=i"),
                         [](const auto& info) {
                             // Test names cannot hold colons or equals signs, so these are
                             // dropped: w:z=z:cm=0 becomes wzzcm0.
                             std::string name;
                             for (const char* c = info.param; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

class InterruptedAppend : public ArchiveFiles, public ::testing::WithParamInterface<int> {};

TEST_P(InterruptedAppend, CompleteEntriesStayReadable) {
    writeArrays("w", 3, 2, 2);
    const Bytes catalog = readFile("t1.gsbmf");
    std::size_t lastEntry = 0;
    {
        gs::BinaryFileArchive reader("t1", "r");
        ASSERT_EQ(reader.size(), 3u);
        std::ostringstream stored;
        // Writing the entry to a string measures its stored size, which the cut below is computed
        // from.
        reader.entryById(3)->write(stored);
        lastEntry = stored.str().size();
    }
    const std::size_t cut = static_cast<std::size_t>(GetParam());
    ASSERT_LT(cut, lastEntry);
    // Keeps the head, the first two entries and the first `cut` bytes of the third.
    fs::resize_file("t1.gsbmf", catalog.size() - lastEntry + cut);
    // Taken before the file is reopened, so the final comparison covers the read-only opening as
    // well as the refused ones.
    const Bytes cutCatalog = readFile("t1.gsbmf");
    {
        gs::BinaryFileArchive reader("t1", "r");
        ASSERT_TRUE(reader.isOpen()) << reader.error();
        EXPECT_EQ(reader.size(), 2u);
        EXPECT_EQ(reader.maxItemId(), 2u);
        EXPECT_TRUE(same(readArray(reader, "a", "0"), seededArray(2, 2, 0)));
        EXPECT_TRUE(same(readArray(reader, "a", "1"), seededArray(2, 2, 1)));
    }
    // Writing modes refuse the file and leave it as it is.
    for (const char* mode : {"a", "r+", "a+"}) {
        gs::BinaryFileArchive archive("t1", mode);
        EXPECT_FALSE(archive.isOpen()) << mode;
        EXPECT_NE(archive.error(), "") << mode;
    }
    EXPECT_EQ(readFile("t1.gsbmf"), cutCatalog);
}

// Cuts from one byte into the last entry to one byte short of its end.
INSTANTIATE_TEST_SUITE_P(Cuts, InterruptedAppend, ::testing::Values(1, 4, 50, 119), ::testing::PrintToStringParamName());

TEST_F(ArchiveFiles, DamageBeforeTheLastEntryKeepsWhatPrecedesIt) {
    writeArrays("w", 3, 2, 2);
    // The type record length of the second entry made to run past the file.
    const std::size_t secondEntry = 102 + 121;
    patchFile("t1.gsbmf", secondEntry, u32(0x00FFFFFF));
    gs::BinaryFileArchive reader("t1", "r");
    ASSERT_TRUE(reader.isOpen()) << reader.error();
    // Entries follow one another, and without a valid length the start of the next is unknown. The
    // third entry is undamaged but out of reach, so the size is 1 and not 2.
    EXPECT_EQ(reader.size(), 1u);
    EXPECT_TRUE(same(readArray(reader, "a", "0"), seededArray(2, 2, 0)));
    gs::BinaryFileArchive appender("t1", "a");
    EXPECT_FALSE(appender.isOpen());
    EXPECT_EQ(appender.error(), "In gs::ClassId::ClassId(std::istream&, int): input stream failure");
}

// A device that is always full.
bool haveFullDevice() { return fs::exists("/dev/full"); }

TEST_F(ArchiveFiles, FullDataDeviceInModeWMakesNoEntry) {
    if (!haveFullDevice()) GTEST_SKIP() << "no /dev/full";
    // The link has to exist before the archive opens its data file; writes that reach the device
    // then fail for lack of space.
    fs::create_symlink("/dev/full", "t1.0.gsbd");
    {
        gs::BinaryFileArchive archive("t1", "w");
        ASSERT_TRUE(archive.isOpen()) << archive.error();
        const Eigen::ArrayXXd a = smallArray();
        const gs::ArchiveRecord<Eigen::ArrayXXd> record(a, "a", "1");
        // Mode w reports the failure from the write itself, and neither the record's id nor the
        // archive's size may change.
        EXPECT_THROW(archive << record, gs::IOWriteFailure);
        EXPECT_EQ(record.id(), 0u);
        EXPECT_EQ(archive.size(), 0u);
    }
    // These 102 bytes are the catalog head alone, with no entry behind it.
    EXPECT_EQ(readFile("t1.gsbmf").size(), 102u);
}

TEST_F(ArchiveFiles, FullDataDeviceInModeWPlusLeavesCatalogAlone) {
    if (!haveFullDevice()) GTEST_SKIP() << "no /dev/full";
    fs::create_symlink("/dev/full", "t1.0.gsbd");
    {
        gs::BinaryFileArchive archive("t1", "w+", nullptr, 1 << 20, 1 << 16);
        ASSERT_TRUE(archive.isOpen()) << archive.error();
        const Eigen::ArrayXXd a = smallArray();
        const gs::ArchiveRecord<Eigen::ArrayXXd> record(a, "a", "1");
        // The 1 MiB data buffer can hold a small item whole, so the failure may surface only at
        // flush; either course is accepted.
        try {
            archive << record;
        } catch (const gs::IOWriteFailure&) {
        }
        const std::string expected = "In gs::BinaryFileArchive::flush: failed to write data to file \"t1.0.gsbd\"";
        EXPECT_TRUE(throwsMessage<std::exception>([&] { archive.flush(); }, expected));
        EXPECT_TRUE(throwsMessage<std::exception>([&] { archive.flush(); }, expected));
        EXPECT_TRUE(throwsMessageStartingWith<std::exception>([&] { writeArray(archive, a, "a", "2"); }, "In operator<<"));
    }
    // In mode w+ the catalog is written at flush, after the data, so a data failure leaves its
    // file without even the head.
    EXPECT_EQ(readFile("t1.gsbmf"), "");
}

TEST_F(ArchiveFiles, FullCatalogDeviceIsReportedByFlush) {
    if (!haveFullDevice()) GTEST_SKIP() << "no /dev/full";
    fs::create_symlink("/dev/full", "t1.gsbmf");
    gs::BinaryFileArchive archive("t1", "w");
    ASSERT_TRUE(archive.isOpen()) << archive.error();
    const Eigen::ArrayXXd a = smallArray();
    const gs::ArchiveRecord<Eigen::ArrayXXd> record(a, "a", "1");
    // Succeeds because the new entry waits in the catalog buffer until flush pushes it to the
    // device.
    archive << record;
    const std::string expected = "In gs::BinaryFileArchive::flush: failed to write catalog to file \"t1.gsbmf\"";
    EXPECT_TRUE(throwsMessage<std::exception>([&] { archive.flush(); }, expected));
    // No entry may follow one that may lie in the file in part.
    const gs::ArchiveRecord<Eigen::ArrayXXd> next(a, "a", "2");
    EXPECT_TRUE(throwsMessageStartingWith<std::exception>(
        [&] { archive << next; },
        "In operator<<(gs::AbsArchive& ar, const gs::AbsRecord& record): failed to add catalog entry"));
    EXPECT_TRUE(throwsMessage<std::exception>([&] { archive.flush(); }, expected));
}

TEST_F(ArchiveFiles, CatalogThatCannotBeWrittenIsReported) {
    if (!haveFullDevice()) GTEST_SKIP() << "no /dev/full";
    fs::create_symlink("/dev/full", "t1.gsbmf");
    const std::string expected = "In BinaryFileArchive::writeCatalog: failed to write catalog data to file t1.gsbmf";
    {
        // A small catalog buffer makes the head reach the device at once.
        gs::BinaryFileArchive archive("t1", "w", nullptr, 4096, 16);
        EXPECT_FALSE(archive.isOpen());
        EXPECT_EQ(archive.error(), expected);
    }
    // Opens, unlike mode w above, because mode w+ leaves the catalog file alone until flush.
    gs::BinaryFileArchive archive("t1", "w+", nullptr, 4096, 16);
    ASSERT_TRUE(archive.isOpen()) << archive.error();
    const Eigen::ArrayXXd a = smallArray();
    const gs::ArchiveRecord<Eigen::ArrayXXd> record(a, "a", "1");
    archive << record;
    EXPECT_TRUE(throwsMessage<std::exception>([&] { archive.flush(); }, expected));
    // The data reached its file; the next flush tries the catalog again.
    EXPECT_EQ(readFile("t1.0.gsbd").size(), 8u + 98u);
    EXPECT_TRUE(throwsMessage<std::exception>([&] { archive.flush(); }, expected));
}

struct FileLimitCase {
    const char* name;
    const char* mode;
    // Largest size in bytes of each file the child writes, data and catalog alike.
    rlim_t limit;
    int rows;
    int cols;
};

class FileSizeLimit : public ArchiveFiles, public ::testing::WithParamInterface<FileLimitCase> {};

// The file system fills up part way through an item (ulimit -f): every item
// reported written reads back, and the archive still opens.
TEST_P(FileSizeLimit, KeepsEveryItemReportedWritten) {
    const FileLimitCase& c = GetParam();
    const int nbItems = 12;
    // Needs a process of its own, because the limit applies to the whole process and would disturb
    // later tests. The result is a count of at most 12, or an error code from 97 to 99.
    const int nbWritten = inChild([&] {
        // Passing the file size limit raises SIGXFSZ, which ends the process by default; once
        // ignored, the write fails with an error instead.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{c.limit, c.limit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 99;
        int written = 0;
        gs::BinaryFileArchive archive("t1", c.mode, nullptr, 4096, 4096);
        if (!archive.isOpen()) return 98;
        for (int i = 0; i < nbItems; ++i) {
            try {
                writeArray(archive, seededArray(c.rows, c.cols, i), "a", category(i).c_str());
                if (written != i) return 97;  // nothing succeeds after a failure here
                ++written;
            } catch (const gs::IOWriteFailure&) {
            }
        }
        return written;
    });
    ASSERT_LT(nbWritten, 90) << "child failed with " << nbWritten;
    EXPECT_GT(nbWritten, 0);
    // Together with the check above this shows that the limit struck during the loop.
    EXPECT_LT(nbWritten, nbItems);
    gs::BinaryFileArchive reader("t1", "r");
    ASSERT_TRUE(reader.isOpen()) << reader.error();
    EXPECT_EQ(reader.size(), static_cast<unsigned long long>(nbWritten));
    for (int i = 0; i < nbWritten; ++i)
        EXPECT_TRUE(same(readArray(reader, "a", category(i).c_str()), seededArray(c.rows, c.cols, i))) << "item " << i;
}

// A 50 by 10 array of doubles takes 4000 bytes, so at most four plain items fit below 20000. For 2
// by 2 arrays the catalog is the file that fills first: with a 102-byte head and about 121 bytes
// per entry, it passes 1000 at about the eighth.
INSTANTIATE_TEST_SUITE_P(
    Files, FileSizeLimit,
    ::testing::Values(FileLimitCase{"DataFileFillsWriteOnly", "w", 20000, 50, 10},
                      FileLimitCase{"DataFileFillsContiguous", "w+", 20000, 50, 10},
                      FileLimitCase{"DataFileFillsCompressed", "w:z=z", 20000, 50, 10},
                      FileLimitCase{"CatalogFileFillsWriteOnly", "w", 1000, 2, 2},
                      FileLimitCase{"CatalogFileFillsContiguous", "w+", 1000, 2, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ArchiveFiles, BufferAllocationFailureLeavesArchiveClosed) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "caps the address space, which the address sanitizer's shadow memory exceeds";
#endif
    const int result = inChild([] {
        // One GiB of address space cannot hold a buffer of 4000000000 bytes, however much memory
        // the machine has. The return value tells which check failed.
        const rlimit limit{rlim_t(1) << 30, rlim_t(1) << 30};
        if (setrlimit(RLIMIT_AS, &limit) != 0) return 99;
        gs::BinaryFileArchive huge("t1", "w:cb=4000000000");
        if (huge.isOpen()) return 1;
        if (huge.error() != "In BinaryArchiveBase constructor: failed to allocate a compression buffer of "
                            "4000000000 bytes")
            return 2;
        // Here the data buffer is too large instead of the compression buffer, and the error is
        // the bare text of std::bad_alloc. The exception must not leave the constructor.
        gs::BinaryFileArchive hugeData("t2", "w", nullptr, 4000000000U, 0);
        if (hugeData.isOpen() || hugeData.error() != "std::bad_alloc") return 3;
        return 0;
    });
    EXPECT_EQ(result, 0);
}

} // namespace
