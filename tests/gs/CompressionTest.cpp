/*
 * Stores records through the compressing string stream, expands them again and compares the bytes.
 * The helpers carry a record round the cycle: store writes it, compresses it into a sink and
 * returns a code, and expand needs that code to read the bytes back. Code 0 marks bytes stored as
 * they are, 1 zlib and 2 bzip2. Several tests also expand the output by calling zlib or bzip2
 * directly, so an error common to both directions of the stream cannot cancel out. Others damage
 * or cut a stored record and then reuse the stream, which must handle the next record as if
 * nothing had happened.
 */
#include "gs/CStringStream.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "gs/Compression.h"
#include "gs/IOException.h"
#include "tests/common/ExpectThrow.h"
#include "tests/gs/TestBytes.h"

namespace {

using Murvex::test::throwsMessage;

// Bytes that compression cannot shrink. The fixed seed repeats the same record in each run, so a
// failure can be reproduced.
std::string randomBytes(std::size_t n, unsigned seed = 42) {
    std::mt19937 gen(seed);
    // The standard does not allow character types as the result type of this distribution, hence
    // int and the cast below.
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(byte(gen));
    return bytes;
}

// Compressible: long runs of a few letters.
std::string textBytes(std::size_t n) {
    std::string bytes(n, '\0');
    // Each letter is repeated seven times and five letters take turns, so the pattern has a period
    // of 35: positions 0 to 6 hold 'a', 7 to 13 hold 'b', and 35 is 'a' again.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>('a' + (i / 7) % 5);
    return bytes;
}

// Writes one record through the stream into a sink and returns the code.
unsigned store(gs::CStringStream& stream, const std::string& record, std::ostream& sink) {
    // Starts a new record, so one stream can store several in turn, even after a store that threw.
    stream.reset();
    stream.setSink(&sink);
    stream.write(record.data(), static_cast<std::streamsize>(record.size()));
    stream.flush();
    return stream.writeCompressed();
}

// Reads the whole record held by the stream.
std::string held(gs::CStringStream& stream) {
    std::ostringstream out;
    // Inserting a buffer with no characters sets the failbit of out. That does not matter, since
    // out.str() is then the empty string the tests of empty records expect.
    out << stream.rdbuf();
    return out.str();
}

std::string expand(gs::CStringStream& stream, const std::string& stored, unsigned code) {
    std::istringstream in(stored);
    // A decompression error has to leave readCompressed to reach the test. The inserter in held
    // would catch an exception thrown during extraction and merely mark its own output stream.
    stream.readCompressed(in, code, stored.size());
    return held(stream);
}

std::string zlibInflate(const std::string& stored, std::size_t expectedSize) {
    std::string out(expectedSize, '\0');
    // On entry the room in out, on return the number of bytes written. Data longer than expected
    // makes uncompress fail with Z_BUF_ERROR; shorter data shows in the size after the resize.
    uLongf length = expectedSize;
    const int result = uncompress(reinterpret_cast<Bytef*>(&out[0]), &length,
                                  reinterpret_cast<const Bytef*>(stored.data()), stored.size());
    // An ASSERT macro would not compile here, since it returns without a value from a function
    // that must return a string.
    EXPECT_EQ(result, Z_OK);
    out.resize(length);
    return out;
}

std::string bz2Decompress(const std::string& stored, std::size_t expectedSize) {
    std::string out(expectedSize, '\0');
    unsigned length = static_cast<unsigned>(expectedSize);
    // The library takes the source as a plain char* although it does not write to it, hence the
    // const_cast. The lengths are unsigned int, which is ample for the records used here.
    const int result = BZ2_bzBuffToBuffDecompress(&out[0], &length, const_cast<char*>(stored.data()),
                                                  static_cast<unsigned>(stored.size()), 0, 0);
    EXPECT_EQ(result, BZ_OK);
    out.resize(length);
    return out;
}

TEST(CStringStream, CompressesFromTheMinimumSizeOn) {
    // The arguments are the mode, the compression level, the smallest record size that gets
    // compressed, and the buffer size. Level -1 asks zlib for its default.
    gs::CStringStream stream(1, -1, 1024, 1048576);
    const std::string below = textBytes(1023);
    const std::string at = textBytes(1024);
    std::ostringstream sinkBelow;
    // One byte short of the limit the record reaches the sink unchanged, and code 0 tells the
    // reader not to expand it. At exactly 1024 bytes compression sets in.
    EXPECT_EQ(store(stream, below, sinkBelow), 0u);
    EXPECT_EQ(sinkBelow.str(), below);
    std::ostringstream sinkAt;
    EXPECT_EQ(store(stream, at, sinkAt), 1u);
    const std::string stored = sinkAt.str();
    ASSERT_GE(stored.size(), 2u);
    // 0x78 0x9C is the usual zlib header for a 32 KiB window at the default level, so another
    // level or a raw deflate stream would be noticed here.
    EXPECT_EQ(static_cast<unsigned char>(stored[0]), 0x78);
    EXPECT_EQ(static_cast<unsigned char>(stored[1]), 0x9C);
    EXPECT_LT(stored.size(), at.size());
    EXPECT_EQ(zlibInflate(stored, at.size()), at);
    EXPECT_EQ(expand(stream, stored, 1), at);
}

TEST(CStringStream, EmptyRecordWritesNothing) {
    for (unsigned mode : {0u, 1u, 2u}) {
        // With a minimum of 0 the size limit does not exclude the empty record, yet the code must
        // still be 0 and no codec header may reach the sink.
        gs::CStringStream stream(mode, -1, 0, 0);
        std::ostringstream sink;
        EXPECT_EQ(store(stream, "", sink), 0u) << "mode " << mode;
        EXPECT_EQ(sink.str(), "");
        std::istringstream in("ignored");
        // A stored size of 0 means that none of the waiting bytes belong to the record, whichever
        // mode is passed.
        stream.readCompressed(in, mode, 0);
        EXPECT_EQ(stream.recordSize(), 0u);
        EXPECT_EQ(held(stream), "");
    }
}

struct CodecCase {
    const char* name;
    unsigned mode;
    // First bytes the codec must write. The comparison uses strlen, so the prefix must not contain
    // a zero byte.
    const char* prefix;
};

class Codec : public ::testing::TestWithParam<CodecCase> {};

TEST_P(Codec, SmallestBufferRoundTripsIncompressibleRecord) {
    const CodecCase& c = GetParam();
    // Buffer sizes below 1024 give 1024: the output passes in many chunks.
    gs::CStringStream stream(c.mode, -1, 1024, 16);
    const std::string record = randomBytes(100000);
    std::ostringstream sink;
    // Random bytes do not get smaller, but the record is still stored compressed under the code of
    // its mode.
    EXPECT_EQ(store(stream, record, sink), c.mode);
    const std::string stored = sink.str();
    EXPECT_EQ(stored.compare(0, std::strlen(c.prefix), c.prefix), 0);
    EXPECT_GT(stored.size(), 1024u * 3);
    EXPECT_EQ(c.mode == 1 ? zlibInflate(stored, record.size()) : bz2Decompress(stored, record.size()), record);
    EXPECT_EQ(expand(stream, stored, c.mode), record);
    EXPECT_EQ(stream.recordSize(), record.size());
}

TEST_P(Codec, PiecesBelowTheLengthLimitMakeOneStream) {
    // Records of 4 GiB or more are fed in pieces; a small piece size shows it.
    const CodecCase& c = GetParam();
    const std::string record = textBytes(50000) + randomBytes(20000);
    std::vector<char> buffer(1024);
    std::ostringstream sink;
    if (c.mode == 1) {
        gs::ZlibDeflateHandle deflater(-1);
        // The last argument is the piece size. The 70000 bytes are fed as 90 pieces of 777 and one
        // of 70, and the stream may be finished only with the last one; otherwise the single
        // uncompress call below would not return the whole record.
        gs::detail::zlibLoop(record.data(), record.size(), true, deflater.state(), buffer.data(), 1024, sink, 777);
        EXPECT_EQ(zlibInflate(sink.str(), record.size()), record);
        gs::ZlibInflateHandle inflater;
        std::ostringstream expanded;
        // The pieces of 333 bytes match neither the 777 used for writing nor the buffer of 1024,
        // so no boundary needs to line up. The temporary string behind data() lives until the call
        // has returned.
        gs::detail::zlibLoop(sink.str().data(), sink.str().size(), false, inflater.state(), buffer.data(), 1024,
                             expanded, 333);
        EXPECT_EQ(expanded.str(), record);
    } else {
        {
            // Declared before its handle, so the handle is destroyed first, while the state it was
            // given still exists. The block closes the compressing side before the expanding one
            // starts.
            bz_stream state;
            gs::BZ2DeflateHandle handle(state);
            gs::detail::bz2Loop(record.data(), record.size(), true, state, buffer.data(), 1024, sink, 777);
        }
        EXPECT_EQ(bz2Decompress(sink.str(), record.size()), record);
        bz_stream state;
        gs::BZ2InflateHandle handle(state);
        std::ostringstream expanded;
        gs::detail::bz2Loop(sink.str().data(), sink.str().size(), false, state, buffer.data(), 1024, expanded, 333);
        EXPECT_EQ(expanded.str(), record);
    }
}

TEST_P(Codec, FailingSinkIsReported) {
    const CodecCase& c = GetParam();
    gs::CStringStream stream(c.mode, -1, 0, 1024);
    std::ostringstream sink;
    // With badbit set from the start each write to the sink fails, as on a broken device. The
    // failure is provoked twice, once to compare the message and once to check the exception type.
    sink.setstate(std::ios_base::badbit);
    const std::string expected = c.mode == 1 ? "In gs::doZlibCompression: sink stream failure"
                                             : "In gs::doBZ2Compression: sink stream failure";
    EXPECT_TRUE(throwsMessage<std::exception>([&] { store(stream, textBytes(5000), sink); }, expected));
    EXPECT_THROW(store(stream, textBytes(5000), sink), gs::IOWriteFailure);
    // The stream serves the next record after a failed one.
    std::ostringstream good;
    EXPECT_EQ(store(stream, textBytes(5000), good), c.mode);
    EXPECT_EQ(expand(stream, good.str(), c.mode), textBytes(5000));
}

// The mode doubles as the code that store returns. "BZh" opens a bzip2 stream and the 9 is its
// block size in units of 100 kB.
INSTANTIATE_TEST_SUITE_P(Modes, Codec,
                         ::testing::Values(CodecCase{"Zlib", 1, "\x78\x9C"}, CodecCase{"Bzip2", 2, "BZh9"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CStringStream, AlteredZlibHeaderFailsAndNextRecordStillExpands) {
    gs::CStringStream stream(1, -1, 0, 1024);
    const std::string record = textBytes(20000);
    std::ostringstream sink;
    ASSERT_EQ(store(stream, record, sink), 1u);
    std::string altered = sink.str();
    // The low four bits of the first byte name the compression method and must be 8, so zlib
    // refuses the record before it expands anything.
    altered[0] = 0x00;
    EXPECT_TRUE(throwsMessage<std::exception>([&] { expand(stream, altered, 1); },
                                              "In gs::doZlibCompression: decompression failure"));
    // A record that stops half way leaves the state inside its stream.
    std::string cut = sink.str().substr(0, sink.str().size() / 2);
    std::istringstream in(cut);
    stream.readCompressed(in, 1, cut.size());
    // For zlib a cut record raises no exception: what could be expanded is kept, and it must be a
    // true prefix of the original.
    EXPECT_LT(stream.recordSize(), record.size());
    EXPECT_EQ(held(stream), record.substr(0, stream.recordSize()));
    EXPECT_EQ(expand(stream, sink.str(), 1), record);
}

TEST(CStringStream, CutBzip2RecordFailsWithoutLooping) {
    gs::CStringStream stream(2, -1, 0, 1024);
    const std::string record = randomBytes(30000);
    std::ostringstream sink;
    ASSERT_EQ(store(stream, record, sink), 2u);
    // A bzip2 stream closes with an end marker and a checksum, and this cut removes bytes from
    // them. The codec never reports the end, so a loop that waited for it without noticing that
    // the input is used up would run forever.
    const std::string cut = sink.str().substr(0, sink.str().size() - 10);
    EXPECT_TRUE(throwsMessage<std::exception>([&] { expand(stream, cut, 2); },
                                              "In gs::doBZ2Compression: decompression failure"));
    EXPECT_EQ(expand(stream, sink.str(), 2), record);
}

TEST(CStringStream, StoredLengthIsBoundedByTheBytesThere) {
    gs::CStringStream stream(0, -1, 1024, 1024);
    std::istringstream in("abcdef");
    // The limit counts from the current position: of the six bytes, two are skipped and four
    // remain.
    in.seekg(2);
    // A hostile length asks for no more than the four bytes left.
    stream.readCompressed(in, 0, 1ULL << 60);
    EXPECT_EQ(held(stream), "cdef");
}

TEST(CStringStream, ShorterRecordHidesTheBytesOfALongerOne) {
    gs::CStringStream stream(1, -1, 0, 1024);
    const std::string longer = textBytes(10000);
    const std::string shorter = "xyz";
    std::ostringstream first;
    std::ostringstream second;
    store(stream, longer, first);
    EXPECT_EQ(expand(stream, first.str(), 1), longer);
    std::istringstream in(shorter);
    // Code 0 puts three plain bytes where 10000 expanded ones were held before. The read of one
    // more byte below must fail and not deliver a leftover of the longer record.
    stream.readCompressed(in, 0, shorter.size());
    EXPECT_EQ(held(stream), shorter);
    char extra = 0;
    EXPECT_FALSE(stream.read(&extra, 1));
}

TEST(CStringStream, UnknownCodeGivesEmptyRecord) {
    gs::CStringStream stream(1, -1, 0, 1024);
    std::istringstream in("abc");
    // 7 is none of the known codes 0, 1 and 2. The result is an empty record, not an exception.
    stream.readCompressed(in, 7, 3);
    EXPECT_EQ(stream.recordSize(), 0u);
}

TEST(CStringStream, LongRecordExpandsAsItIsRead) {
    // Beyond the 16 MiB expanded at once, the rest follows the reads.
    gs::CStringStream stream(1, 1, 0, 1 << 20);
    // 17 MiB, one more than the part expanded at once, so the last MiB has to come from the reads.
    const std::string record = textBytes(17 << 20);
    std::ostringstream sink;
    ASSERT_EQ(store(stream, record, sink), 1u);
    std::istringstream in(sink.str());
    stream.readCompressed(in, 1, sink.str().size());
    // No read has been made yet, but the size is already that of the whole record.
    EXPECT_EQ(stream.recordSize(), record.size());
    // A wrong checksum at the end is met by the read that reaches it.
    std::string altered = sink.str();
    // A zlib stream ends with a checksum of the expanded data. Flipping one bit there leaves the
    // data itself intact, so the error can appear only once everything has been expanded.
    altered.back() = static_cast<char>(altered.back() ^ 1);
    std::istringstream alteredIn(altered);
    stream.readCompressed(alteredIn, 1, altered.size());
    std::string out(record.size(), '\0');
    EXPECT_TRUE(throwsMessage<std::exception>([&] { stream.read(&out[0], static_cast<std::streamsize>(out.size())); },
                                              "In gs::doZlibCompression: decompression failure"));
    // 1 << 24 is 16 MiB. These bytes were delivered before the error and must be correct in spite
    // of it.
    EXPECT_EQ(out.substr(0, 1 << 24), record.substr(0, 1 << 24));
}

TEST(CompressionHandles, RefuseLevelsZlibDoesNotKnow) {
    // zlib accepts levels from -1 to 9, so initialization fails for 42 and the constructor must
    // throw instead of leaving a handle without a state.
    EXPECT_TRUE(
        throwsMessage<std::exception>([] { gs::ZlibDeflateHandle handle(42); },
                                      "In gs::ZlibDeflateHandle constructor: zlib stream initialization failure"));
}

TEST(CStringStream, LevelIsUsedByZlib) {
    const std::string record = textBytes(1 << 16) + randomBytes(1 << 14);
    gs::CStringStream fast(1, 0, 0, 1 << 20);
    gs::CStringStream best(1, 9, 0, 1 << 20);
    std::ostringstream stored0;
    std::ostringstream stored9;
    store(fast, record, stored0);
    store(best, record, stored9);
    // Level 0 stores the blocks without compressing them.
    EXPECT_GT(stored0.str().size(), record.size());
    EXPECT_LT(stored9.str().size(), record.size());
    EXPECT_EQ(zlibInflate(stored0.str(), record.size()), record);
}

} // namespace
