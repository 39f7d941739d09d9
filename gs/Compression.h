#pragma once

#include <cstddef>
#include <iosfwd>

#include <bzlib.h>
#include <zlib.h>

namespace gs {

/// Owns a zlib stream state set up for deflate at a fixed level (-1 to 9).
/// Throws std::runtime_error when zlib refuses the set-up.
class ZlibDeflateHandle {
public:
    explicit ZlibDeflateHandle(int level);
    ~ZlibDeflateHandle();
    ZlibDeflateHandle(const ZlibDeflateHandle&) = delete;
    ZlibDeflateHandle& operator=(const ZlibDeflateHandle&) = delete;

    z_stream& state() { return m_state; }

private:
    z_stream m_state;
};

/// Owns a zlib stream state set up for inflate.
class ZlibInflateHandle {
public:
    ZlibInflateHandle();
    ~ZlibInflateHandle();
    ZlibInflateHandle(const ZlibInflateHandle&) = delete;
    ZlibInflateHandle& operator=(const ZlibInflateHandle&) = delete;

    z_stream& state() { return m_state; }

private:
    z_stream m_state;
};

/// Sets up the caller's bzip2 state for compression (block size 9) and ends it
/// on destruction, also when an exception leaves the scope.
class BZ2DeflateHandle {
public:
    explicit BZ2DeflateHandle(bz_stream& state);
    ~BZ2DeflateHandle();
    BZ2DeflateHandle(const BZ2DeflateHandle&) = delete;
    BZ2DeflateHandle& operator=(const BZ2DeflateHandle&) = delete;

private:
    bz_stream& m_state;
};

/// Sets up the caller's bzip2 state for decompression and ends it on destruction.
class BZ2InflateHandle {
public:
    explicit BZ2InflateHandle(bz_stream& state);
    ~BZ2InflateHandle();
    BZ2InflateHandle(const BZ2InflateHandle&) = delete;
    BZ2InflateHandle& operator=(const BZ2InflateHandle&) = delete;

private:
    bz_stream& m_state;
};

/// Compresses (or expands) the whole input as one zlib stream into sink,
/// through the output window buffer. The state is reset before and after, so
/// one state serves every record even after a failed one. Codec errors raise
/// std::runtime_error, a failing sink gs::IOWriteFailure. An input that ends
/// before its end of stream expands to what inflate can produce from it.
void doZlibCompression(const char* input, unsigned long long inputLength, bool compress, z_stream& state,
                       char* buffer, unsigned bufferSize, std::ostream& sink);

/// The same with bzip2; the state must be freshly set up. A stored stream that
/// ends before its end of stream raises the decompression failure.
void doBZ2Compression(const char* input, unsigned long long inputLength, bool compress, bz_stream& state,
                      char* buffer, unsigned bufferSize, std::ostream& sink);

namespace detail {

/// A stored zlib (code 1) or bzip2 (code 2) stream expanded piece by piece,
/// so that memory follows what the reader takes, not what the stream could
/// produce. The input is not owned and must outlive the expansion. Codec
/// errors raise std::runtime_error with the messages of the loops below.
class Expansion {
public:
    /// zlibState serves code 1 (reset here); a bzip2 state is set up and owned.
    Expansion(unsigned code, const char* input, unsigned long long inputLength, z_stream* zlibState,
              unsigned long long chunkBytes);
    ~Expansion();
    Expansion(const Expansion&) = delete;
    Expansion& operator=(const Expansion&) = delete;

    /// Expands the next bytes into buffer and returns their number; 0 only
    /// once the stored stream has ended (or, for zlib, its input ran out).
    unsigned next(char* buffer, unsigned bufferSize);
    bool finished() const { return m_finished; }

private:
    unsigned nextZlib(char* buffer, unsigned bufferSize);
    unsigned nextBZ2(char* buffer, unsigned bufferSize);

    unsigned m_code;
    const char* m_next;
    unsigned long long m_left;
    unsigned long long m_chunkBytes;
    z_stream* m_zlib;
    bz_stream m_bz2;
    bool m_bz2Ready = false;
    bool m_finished = false;
};

/// Largest piece of input handed to a codec call: their length fields are
/// 32 bits wide, so longer records are fed in pieces (still one stream).
constexpr unsigned long long kCodecChunkBytes = 1ULL << 31;

/// The two loops above with the piece size as a parameter.
void zlibLoop(const char* input, unsigned long long inputLength, bool compress, z_stream& state, char* buffer,
              unsigned bufferSize, std::ostream& sink, unsigned long long chunkBytes);
void bz2Loop(const char* input, unsigned long long inputLength, bool compress, bz_stream& state, char* buffer,
             unsigned bufferSize, std::ostream& sink, unsigned long long chunkBytes);

} // namespace detail
} // namespace gs
