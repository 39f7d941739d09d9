#include "gs/BinaryFileArchive.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <Eigen/Core>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include "gs/ArchiveRecord.h"
#include "gs/CatalogEntry.h"
#include "gs/IOException.h"
#include "gs/Reference.h"
#include "tests/gs/ArchiveTestFiles.h"

// What the archive acknowledged stays readable, and what it cannot keep it
// refuses with a reason: cut and damaged catalogs, short data files, second
// writers, full files, compressed records that expand without end, kills.
namespace {

using namespace gs::test;

// Stored size of the catalog entry of an item.
std::size_t storedEntrySize(const gs::AbsArchive& archive, unsigned long long id) {
    std::ostringstream stored;
    archive.entryById(id)->write(stored);
    return stored.str().size();
}

void expectArraysRead(gs::AbsArchive& reader, int nbItems, int rows, int cols) {
    for (int i = 0; i < nbItems; ++i)
        EXPECT_TRUE(same(readArray(reader, "a", category(i).c_str()), seededArray(rows, cols, i))) << "item " << i;
}

class CountedCatalogCut : public ArchiveFiles, public ::testing::WithParamInterface<const char*> {};

// A kill while a counted catalog was written in place left every entry
// complete but fewer than the count.
TEST_P(CountedCatalogCut, AtAnEntryBoundaryKeepsItsEntries) {
    writeArrays(GetParam(), 3, 4, 4);
    std::size_t lastEntry = 0;
    {
        gs::BinaryFileArchive reader("t1", "r");
        ASSERT_EQ(reader.size(), 3u);
        lastEntry = storedEntrySize(reader, 3);
    }
    fs::resize_file("t1.gsbmf", fs::file_size("t1.gsbmf") - lastEntry);
    gs::BinaryFileArchive reader("t1", "r");
    ASSERT_TRUE(reader.isOpen()) << reader.error();
    EXPECT_EQ(reader.size(), 2u);
    expectArraysRead(reader, 2, 4, 4);
}

INSTANTIATE_TEST_SUITE_P(Modes, CountedCatalogCut, ::testing::Values("w+", "w+:cat=i"),
                         [](const auto& info) {
                             return std::string(std::string(info.param).find("cat") != std::string::npos
                                                    ? "EntriesInDataFile"
                                                    : "Plain");
                         });

TEST_F(ArchiveFiles, CatalogRewriteReplacesTheFileWhole) {
    fs::create_directory("elsewhere");
    writeFile("elsewhere/catalog", "");
    fs::permissions("elsewhere/catalog", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("elsewhere/catalog", "t1.gsbmf");
    // A temporary file left by a killed writer is replaced.
    writeFile("elsewhere/catalog.tmp", "stale");
    {
        gs::BinaryFileArchive archive("t1", "w+");
        ASSERT_TRUE(archive.isOpen()) << archive.error();
        writeArray(archive, smallArray(), "a", "0");
        writeArray(archive, smallArray(), "a", "1");
    }
    // The link stays a link; the file it names holds the new catalog.
    EXPECT_TRUE(fs::is_symlink("t1.gsbmf"));
    EXPECT_EQ(fs::status("elsewhere/catalog").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_FALSE(fs::exists("elsewhere/catalog.tmp"));
    EXPECT_FALSE(fs::exists("t1.gsbmf.tmp"));
    gs::BinaryFileArchive reader("t1", "r");
    ASSERT_TRUE(reader.isOpen()) << reader.error();
    EXPECT_EQ(reader.size(), 2u);
}

struct DamagedCatalogCase {
    const char* name;
    // Patches the catalog file of three write-only entries.
    void (*damage)(std::size_t entrySize);
};

class DamagedCatalog : public ArchiveFiles, public ::testing::WithParamInterface<DamagedCatalogCase> {};

// Appending to a catalog that reading refuses would report dumps that are lost with it.
TEST_P(DamagedCatalog, IsRefusedByReadersAndWritersAlike) {
    // A write-only catalog (appended entries) and a counted one (rewritten whole).
    for (const char* written : {"w", "w+"}) {
        writeArrays(written, 3, 2, 2);
        std::size_t entrySize = 0;
        {
            gs::BinaryFileArchive reader("t1", "r");
            ASSERT_EQ(reader.size(), 3u);
            entrySize = storedEntrySize(reader, 2);
            ASSERT_EQ(entrySize, storedEntrySize(reader, 3));
        }
        GetParam().damage(entrySize);
        const Bytes damaged = readFile("t1.gsbmf");
        for (const char* mode : {"r", "a", "a+", "r+"}) {
            gs::BinaryFileArchive archive("t1", mode);
            EXPECT_FALSE(archive.isOpen()) << written << " then " << mode;
            EXPECT_NE(archive.error().find("unexpected item id. Catalog is corrupted."), std::string::npos)
                << written << " then " << mode << ": " << archive.error();
        }
        EXPECT_EQ(readFile("t1.gsbmf"), damaged) << written;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedCatalog,
    ::testing::Values(DamagedCatalogCase{"DeletedMiddleEntry",
                                         [](std::size_t entrySize) {
                                             Bytes catalog = readFile("t1.gsbmf");
                                             catalog.erase(catalog.size() - 2 * entrySize, entrySize);
                                             writeFile("t1.gsbmf", catalog);
                                         }},
                      DamagedCatalogCase{"FlippedLastId",
                                         [](std::size_t entrySize) {
                                             // The id follows the type, prototype, name and category texts.
                                             const std::size_t idOffset = 4 + 38 + 14 + 5 + 5;
                                             const std::size_t at = fs::file_size("t1.gsbmf") - entrySize + idOffset;
                                             patchFile("t1.gsbmf", at, u64(131));
                                         }}),
    [](const auto& info) { return std::string(info.param.name); });

struct ShortDataCase {
    const char* name;
    // Makes the data file shorter than the catalog says; false when it removes it.
    void (*shorten)(unsigned long long lastItemPosition);
};

class ShortDataFile : public ArchiveFiles, public ::testing::WithParamInterface<ShortDataCase> {};

// A new item would land at an offset old entries point to, and an old name
// would read its bytes.
TEST_P(ShortDataFile, KeepsWritersClosed) {
    writeArrays("w", 3, 3, 3);
    unsigned long long lastPosition = 0;
    {
        gs::BinaryFileArchive reader("t1", "r");
        lastPosition = static_cast<unsigned long long>(reader.entryById(3)->location().streamPosition());
    }
    GetParam().shorten(lastPosition);
    const Bytes catalog = readFile("t1.gsbmf");
    for (const char* mode : {"a", "a+", "r+"}) {
        gs::BinaryFileArchive archive("t1", mode);
        EXPECT_FALSE(archive.isOpen()) << mode;
        EXPECT_NE(archive.error(), "") << mode;
    }
    EXPECT_EQ(readFile("t1.gsbmf"), catalog);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ShortDataFile,
    ::testing::Values(ShortDataCase{"CutInTheLastItem",
                                    [](unsigned long long last) { fs::resize_file("t1.0.gsbd", last + 10); }},
                      ShortDataCase{"HeaderOnly", [](unsigned long long) { fs::resize_file("t1.0.gsbd", 8); }},
                      ShortDataCase{"Empty", [](unsigned long long) { fs::resize_file("t1.0.gsbd", 0); }},
                      ShortDataCase{"Missing", [](unsigned long long) { fs::remove("t1.0.gsbd"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ArchiveFiles, ShortDataFileIsReportedWithTheSizes) {
    writeArrays("w", 2, 3, 3);
    unsigned long long end = 0;
    {
        gs::BinaryFileArchive reader("t1", "r");
        end = reader.entryById(2)->itemEnd();
    }
    fs::resize_file("t1.0.gsbd", end - 1);
    gs::BinaryFileArchive archive("t1", "a");
    EXPECT_EQ(archive.error(), "In gs::BinaryFileArchive constructor: the catalog in file \"t1.gsbmf\" refers to " +
                                   std::to_string(end) + " bytes of file \"t1.0.gsbd\", which holds " +
                                   std::to_string(end - 1));
    // Reading keeps what is there.
    gs::BinaryFileArchive reader("t1", "r");
    expectArraysRead(reader, 1, 3, 3);
}

struct WriterPair {
    const char* name;
    const char* first;
    const char* second;
};

class SecondWriter : public ArchiveFiles, public ::testing::WithParamInterface<WriterPair> {};

TEST_P(SecondWriter, IsRefusedWhileTheFirstIsOpen) {
    const WriterPair& c = GetParam();
    writeArrays("w", 1, 2, 2);
    {
        gs::BinaryFileArchive first("t1", c.first);
        ASSERT_TRUE(first.isOpen()) << first.error();
        writeArray(first, seededArray(2, 2, 1), "a", "1");
        {
            gs::BinaryFileArchive second("t1", c.second);
            EXPECT_FALSE(second.isOpen());
            EXPECT_EQ(second.error(), "In gs::BinaryFileArchive constructor: the archive \"t1\" is already open for "
                                      "writing (file \"t1.0.gsbd\" is locked)");
            gs::BinaryFileArchive reader("t1", "r");
            EXPECT_TRUE(reader.isOpen()) << reader.error();
        }
        // The refused writer emptied nothing.
        writeArray(first, seededArray(2, 2, 2), "a", "2");
    }
    gs::BinaryFileArchive reader("t1", "r");
    ASSERT_TRUE(reader.isOpen()) << reader.error();
    // A first writer in mode w emptied the archive itself.
    const bool emptied = c.first[0] == 'w';
    EXPECT_EQ(reader.size(), emptied ? 2u : 3u);
    for (int i = emptied ? 1 : 0; i < 3; ++i)
        EXPECT_TRUE(same(readArray(reader, "a", category(i).c_str()), seededArray(2, 2, i))) << "item " << i;
    gs::BinaryFileArchive next("t1", c.second);
    EXPECT_TRUE(next.isOpen()) << next.error();
}

INSTANTIATE_TEST_SUITE_P(Pairs, SecondWriter,
                         ::testing::Values(WriterPair{"TwoW", "w", "w"}, WriterPair{"WThenA", "w", "a"},
                                           WriterPair{"AThenW", "a", "w"}, WriterPair{"WPlusThenRPlus", "w+", "r+"},
                                           WriterPair{"AThenAPlus", "a", "a+"}),
                         [](const auto& info) { return std::string(info.param.name); });

class ReportAtFileSizeLimit : public ArchiveFiles, public ::testing::WithParamInterface<const char*> {};

// For limits falling anywhere in an item, its slot or its entry copy, a dump
// that raised leaves no entry and every dump that returned reads back.
TEST_P(ReportAtFileSizeLimit, MatchesWhatReadsBack) {
    const char* mode = GetParam();
    for (rlim_t limit = 300; limit < 800; limit += 11) {
        const int nbWritten = inChild([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit fileSize{limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) return 99;
            gs::BinaryFileArchive archive("t1", mode, nullptr, 4096, 4096);
            if (!archive.isOpen()) return 98;
            int written = 0;
            for (int i = 0; i < 12; ++i) {
                try {
                    writeArray(archive, seededArray(2, 2, i), "a", category(i).c_str());
                    ++written;
                } catch (const gs::IOWriteFailure&) {
                    break;
                }
            }
            return written;
        });
        ASSERT_LT(nbWritten, 12) << "limit " << limit;
        gs::BinaryFileArchive reader("t1", "r");
        ASSERT_TRUE(reader.isOpen()) << "limit " << limit << ": " << reader.error();
        EXPECT_EQ(reader.size(), static_cast<unsigned long long>(nbWritten)) << "limit " << limit;
        expectArraysRead(reader, nbWritten, 2, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ReportAtFileSizeLimit, ::testing::Values("w:cat=i", "w+:cat=i", "w", "w+"),
                         [](const auto& info) {
                             std::string name;
                             for (const char* c = info.param; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : (*c == '+' ? 'P' : '_');
                             return name;
                         });

// A zlib stream of about 600 KB that expands to 512 MiB of zero bytes: 1 MiB
// blocks, each ending in a full flush, repeated (the checksum at its end is wrong).
Bytes zlibBomb() {
    const Bytes zeros(1 << 20, '\0');
    z_stream state{};
    EXPECT_EQ(deflateInit(&state, 9), Z_OK);
    std::vector<char> out(1 << 20);
    const auto run = [&](const Bytes& input, int flush) {
        state.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        state.avail_in = static_cast<uInt>(input.size());
        state.next_out = reinterpret_cast<Bytef*>(out.data());
        state.avail_out = static_cast<uInt>(out.size());
        deflate(&state, flush);
        return Bytes(out.data(), out.size() - state.avail_out);
    };
    const Bytes first = run(zeros, Z_FULL_FLUSH);
    const Bytes block = run(zeros, Z_FULL_FLUSH);
    const Bytes end = run(Bytes(), Z_FINISH);
    deflateEnd(&state);
    Bytes stream = first;
    for (int i = 1; i < 512; ++i) stream += block;
    return stream + end;
}

// The stored bytes of an array item replaced by the bomb: its payload is zero
// bytes, which no item reader accepts, so nothing needs more than a little memory.
TEST_F(ArchiveFiles, CompressedRecordExpandsOnlyAsFarAsTheReaderTakesIt) {
    const Bytes bomb = zlibBomb();
    ASSERT_LT(bomb.size(), 1u << 20);
    writeFile("t1.0.gsbd", hex("4C 3D 2E 1F 08 00 00 00") + bomb);
    writeFile("t1.gsbmf", catalogHead(1) + text("gs::ContiguousCatalog(2)") + u64(1) + bodyIds() +
                              arrayEntry(1, bomb.size(), 8, "file://./t1.0.gsbd", 1));
    const int result = inChild([] {
        // Address space for the process as it is and 256 MiB more.
        std::ifstream statm("/proc/self/statm");
        unsigned long long pages = 0;
        statm >> pages;
        const rlim_t limit = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + (256ULL << 20));
        const rlimit addressSpace{limit, limit};
        if (setrlimit(RLIMIT_AS, &addressSpace) != 0) return 99;
        gs::BinaryFileArchive reader("t1", "r");
        if (!reader.isOpen()) return 98;
        try {
            readArray(reader, "a", "1");
        } catch (const std::bad_alloc&) {
            return 2;
        } catch (const gs::IOException&) {
            return 0;
        } catch (const std::exception&) {
            return 3;
        }
        return 1;
    });
    EXPECT_EQ(result, 0);
}

struct KillCase {
    const char* name;
    const char* mode;
    // Modes that continue an archive start from one holding two arrays.
    bool continues;
    // The catalog is rewritten whole: after the kill it also opens for writing.
    bool rewritten;
};

class KilledWriter : public ArchiveFiles, public ::testing::WithParamInterface<KillCase> {};

// A child appends and flushes arrays, telling the parent each one that came
// back; it is killed at a random moment. Every array it was told of reads back.
TEST_P(KilledWriter, LosesNoAcknowledgedRecord) {
    const KillCase& c = GetParam();
    std::mt19937 gen(42);
    std::uniform_int_distribution<int> delayMicroseconds(500, 25000);
    const int first = c.continues ? 2 : 0;
    for (int round = 0; round < 5; ++round) {
        for (const char* file : {"t1.0.gsbd", "t1.gsbmf"}) fs::remove(file);
        if (c.continues) writeArrays("w+", 2, 6, 6);
        int acks[2];
        ASSERT_EQ(pipe(acks), 0);
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            close(acks[0]);
            gs::BinaryFileArchive archive("t1", c.mode);
            if (!archive.isOpen()) _exit(98);
            try {
                for (int i = first; i < 1000000; ++i) {
                    writeArray(archive, seededArray(6, 6, i), "a", category(i).c_str());
                    if (write(acks[1], &i, sizeof(i)) != static_cast<ssize_t>(sizeof(i))) _exit(97);
                }
            } catch (...) {
                _exit(96);
            }
            _exit(0);
        }
        close(acks[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(gen)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": child exited with " << WEXITSTATUS(status);
        int acknowledged = first - 1;
        for (int i = 0; read(acks[0], &i, sizeof(i)) == static_cast<ssize_t>(sizeof(i));) acknowledged = i;
        close(acks[0]);
        gs::BinaryFileArchive reader("t1", "r");
        // Killed before its first flush, a new archive may lack even its header.
        if (!c.continues && acknowledged < first && !reader.isOpen()) continue;
        ASSERT_TRUE(reader.isOpen()) << "round " << round << ": " << reader.error();
        EXPECT_GE(reader.size(), static_cast<unsigned long long>(acknowledged + 1)) << "round " << round;
        expectArraysRead(reader, acknowledged + 1, 6, 6);
        if (c.rewritten) {
            gs::BinaryFileArchive writer("t1", "r+");
            EXPECT_TRUE(writer.isOpen()) << "round " << round << ": " << writer.error();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, KilledWriter,
                         ::testing::Values(KillCase{"W", "w", false, false}, KillCase{"WPlus", "w+", false, true},
                                           KillCase{"WEntriesInDataFile", "w:cat=i", false, false},
                                           KillCase{"WPlusEntriesInDataFile", "w+:cat=i", false, true},
                                           KillCase{"WZlib", "w:z=z:cm=0", false, false},
                                           KillCase{"A", "a", true, false}, KillCase{"APlus", "a+", true, true},
                                           KillCase{"RPlus", "r+", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
