/*
 * Runs zlib and bzip2 over a block of memory and sends the result to an output stream through a
 * caller-supplied window buffer. Both loops hand the codec its input in pieces small enough for
 * its length field and empty the window after each call. Expansion does the decompressing one
 * window at a time, so a caller can pull bytes on demand; the loops simply drain it into the sink.
 * A zlib state is borrowed and reset between records, while bzip2, having no reset, needs a newly
 * set-up state for each stream.
 */
#include "gs/Compression.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <stdexcept>

#include "gs/IOException.h"

namespace gs {

namespace {

// Hands the next piece of input to a codec state and advances the cursor.
template <class State, class Byte>
void feed(State& state, Byte*& nextIn, const char*& next, unsigned long long& left, unsigned long long chunkBytes) {
    // With 10 bytes left and a piece size of 4, successive calls hand over 4, 4 and 2 bytes,
    // leaving 6, 2 and 0. Call this only when the codec has used up its current piece, because the
    // pointer and length set here replace any unread rest.
    const unsigned long long piece = std::min(left, chunkBytes);
    nextIn = reinterpret_cast<Byte*>(const_cast<char*>(next));
    // The cast keeps the value only while chunkBytes fits in 32 bits.
    state.avail_in = static_cast<unsigned>(piece);
    next += piece;
    left -= piece;
}

// A zlib state with the default allocator and no input, ready for set-up.
void clearZlibState(z_stream& state) {
    // Null allocator hooks make zlib use its own allocation functions, and they must be in place
    // before the init call reads them.
    std::memset(&state, 0, sizeof(state));
    state.zalloc = Z_NULL;
    state.zfree = Z_NULL;
    state.opaque = Z_NULL;
    state.next_in = Z_NULL;
    state.avail_in = 0;
}

// Passes what a codec call produced on to the sink.
void writeProduced(std::ostream& sink, const char* buffer, unsigned produced, const char* failure) {
    // A codec call may consume input without producing output, which is no failure.
    if (produced == 0) return;
    sink.write(buffer, produced);
    if (sink.fail() || sink.bad()) throw IOWriteFailure(failure);
}

// Ends the current stream of a zlib state so that the next record starts afresh.
void resetZlibState(z_stream& state, bool compress) {
    // A reset keeps the allocated memory and the compression level, so it costs less than ending
    // the state and setting it up again.
    if ((compress ? deflateReset(&state) : inflateReset(&state)) != Z_OK)
        throw std::runtime_error("In gs::doZlibCompression: failed to reset zlib stream");
}

} // namespace

ZlibDeflateHandle::ZlibDeflateHandle(int level) {
    clearZlibState(m_state);
    // If this throws, the destructor does not run; zlib releases what it allocated when its init
    // call fails.
    if (deflateInit(&m_state, level) != Z_OK)
        throw std::runtime_error("In gs::ZlibDeflateHandle constructor: zlib stream initialization failure");
}

ZlibDeflateHandle::~ZlibDeflateHandle() { deflateEnd(&m_state); }

ZlibInflateHandle::ZlibInflateHandle() {
    clearZlibState(m_state);
    if (inflateInit(&m_state) != Z_OK)
        throw std::runtime_error("In gs::ZlibInflateHandle constructor: zlib stream initialization failure");
}

ZlibInflateHandle::~ZlibInflateHandle() { inflateEnd(&m_state); }

BZ2DeflateHandle::BZ2DeflateHandle(bz_stream& state) : m_state(state) {
    // Wipes the caller's struct, so it must not hold a live stream at this point. The null hooks
    // select bzip2's default allocation.
    std::memset(&m_state, 0, sizeof(m_state));
    if (BZ2_bzCompressInit(&m_state, 9, 0, 0) != BZ_OK)
        throw std::runtime_error("In gs::BZ2DeflateHandle constructor: bzip2 stream initialization failure");
}

BZ2DeflateHandle::~BZ2DeflateHandle() { BZ2_bzCompressEnd(&m_state); }

BZ2InflateHandle::BZ2InflateHandle(bz_stream& state) : m_state(state) {
    std::memset(&m_state, 0, sizeof(m_state));
    if (BZ2_bzDecompressInit(&m_state, 0, 0) != BZ_OK)
        throw std::runtime_error("In gs::BZ2InflateHandle constructor: bzip2 stream initialization failure");
}

BZ2InflateHandle::~BZ2InflateHandle() { BZ2_bzDecompressEnd(&m_state); }

void doZlibCompression(const char* input, unsigned long long inputLength, bool compress, z_stream& state,
                       char* buffer, unsigned bufferSize, std::ostream& sink) {
    // The piece size of 2^31 fits the 32-bit length field: an input of 5 GiB goes in as pieces of
    // 2, 2 and 1 GiB, still forming one stream.
    detail::zlibLoop(input, inputLength, compress, state, buffer, bufferSize, sink, detail::kCodecChunkBytes);
}

void doBZ2Compression(const char* input, unsigned long long inputLength, bool compress, bz_stream& state,
                      char* buffer, unsigned bufferSize, std::ostream& sink) {
    detail::bz2Loop(input, inputLength, compress, state, buffer, bufferSize, sink, detail::kCodecChunkBytes);
}

namespace detail {

// Code 1 selects zlib and needs a non-null zlibState; any other code takes the bzip2 path and
// ignores that pointer. The first piece is fed here, so next can call the codec straight away.
Expansion::Expansion(unsigned code, const char* input, unsigned long long inputLength, z_stream* zlibState,
                     unsigned long long chunkBytes)
    : m_code(code), m_next(input), m_left(inputLength), m_chunkBytes(chunkBytes), m_zlib(zlibState) {
    std::memset(&m_bz2, 0, sizeof(m_bz2));
    if (m_code == 1) {
        // A record that failed half way leaves the state inside its stream.
        resetZlibState(*m_zlib, false);
        feed(*m_zlib, m_zlib->next_in, m_next, m_left, m_chunkBytes);
    } else {
        if (BZ2_bzDecompressInit(&m_bz2, 0, 0) != BZ_OK)
            throw std::runtime_error("In gs::BZ2InflateHandle constructor: bzip2 stream initialization failure");
        // Set only after a successful init, so that the destructor ends nothing that was never set
        // up.
        m_bz2Ready = true;
        feed(m_bz2, m_bz2.next_in, m_next, m_left, m_chunkBytes);
    }
}

// The zlib state belongs to the caller and is only reset, ready for another record even if this
// one was abandoned early. The bzip2 state is owned here and must be ended to free its memory.
Expansion::~Expansion() {
    if (m_code == 1)
        inflateReset(m_zlib);
    else if (m_bz2Ready)
        BZ2_bzDecompressEnd(&m_bz2);
}

unsigned Expansion::next(char* buffer, unsigned bufferSize) {
    if (m_finished) return 0;
    return m_code == 1 ? nextZlib(buffer, bufferSize) : nextBZ2(buffer, bufferSize);
}

// Returns after at most one window of output. The loop repeats only when a piece was used up
// without yielding a byte, since a return of 0 would look like the end to the reader.
unsigned Expansion::nextZlib(char* buffer, unsigned bufferSize) {
    z_stream& state = *m_zlib;
    for (;;) {
        state.next_out = reinterpret_cast<Bytef*>(buffer);
        state.avail_out = bufferSize;
        const int result = inflate(&state, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END)
            throw std::runtime_error("In gs::doZlibCompression: decompression failure");
        // With a window of 4096 bytes and 1000 still free, 3096 were produced.
        const unsigned produced = bufferSize - state.avail_out;
        if (result == Z_STREAM_END) {
            m_finished = true;
            return produced;
        }
        // A full window says nothing about the input, which may still hold unread bytes. Feeding
        // now would overwrite them, so the next call resumes with the same piece.
        if (state.avail_out == 0) return produced;  // more output may follow
        if (state.avail_in == 0 && m_left) {
            // Feeding before returning means the following call starts with input in place.
            feed(state, state.next_in, m_next, m_left, m_chunkBytes);
            if (produced) return produced;
            continue;
        }
        // The stored stream ends before its end of stream.
        m_finished = true;
        // Room in the window with no input left means inflate can give nothing more, so the bytes
        // obtained so far are returned as the last ones.
        return produced;
    }
}

// Works like nextZlib but treats a truncated stream as an error instead of an end.
unsigned Expansion::nextBZ2(char* buffer, unsigned bufferSize) {
    for (;;) {
        m_bz2.next_out = buffer;
        m_bz2.avail_out = bufferSize;
        const int result = BZ2_bzDecompress(&m_bz2);
        if (result != BZ_OK && result != BZ_STREAM_END)
            throw std::runtime_error("In gs::doBZ2Compression: decompression failure");
        const unsigned produced = bufferSize - m_bz2.avail_out;
        if (result == BZ_STREAM_END) {
            m_finished = true;
            return produced;
        }
        // Refilling is possible even when the window is full, because the test makes sure that the
        // old piece is used up.
        if (m_bz2.avail_in == 0 && m_left) {
            feed(m_bz2, m_bz2.next_in, m_next, m_left, m_chunkBytes);
            if (produced) return produced;
            continue;
        }
        // No input left, no output and no end marker: the stream was cut short. Bytes decoded
        // earlier have already been returned by then, so the error comes only after them.
        if (m_bz2.avail_in == 0 && produced == 0)
            throw std::runtime_error("In gs::doBZ2Compression: decompression failure");
        if (produced) return produced;
    }
}

namespace {

// Expands the whole input into sink.
void expandInto(Expansion& expansion, char* buffer, unsigned bufferSize, std::ostream& sink, const char* failure) {
    while (!expansion.finished()) writeProduced(sink, buffer, expansion.next(buffer, bufferSize), failure);
}

} // namespace

void zlibLoop(const char* input, unsigned long long inputLength, bool compress, z_stream& state, char* buffer,
              unsigned bufferSize, std::ostream& sink, unsigned long long chunkBytes) {
    if (!compress) {
        Expansion expansion(1, input, inputLength, &state, chunkBytes);
        expandInto(expansion, buffer, bufferSize, sink, "In gs::doZlibCompression: sink stream failure");
        return;
    }
    // An earlier record may have thrown half way and left its data in the state.
    resetZlibState(state, true);
    const char* next = input;
    unsigned long long left = inputLength;
    feed(state, state.next_in, next, left, chunkBytes);
    for (;;) {
        state.next_out = reinterpret_cast<Bytef*>(buffer);
        state.avail_out = bufferSize;
        // left counts the bytes not yet fed, so it reaches 0 when the last piece is handed over,
        // and that piece is compressed with Z_FINISH. An input that fits one piece therefore uses
        // Z_FINISH from the first call.
        const int result = deflate(&state, left ? Z_NO_FLUSH : Z_FINISH);
        if (result != Z_OK && result != Z_STREAM_END)
            throw std::runtime_error("In gs::doZlibCompression: compression failure");
        writeProduced(sink, buffer, bufferSize - state.avail_out, "In gs::doZlibCompression: sink stream failure");
        if (result == Z_STREAM_END) break;
        if (state.avail_out == 0) continue;  // more output may follow
        if (state.avail_in == 0 && left) {
            feed(state, state.next_in, next, left, chunkBytes);
            continue;
        }
        break;
    }
    resetZlibState(state, true);
}

void bz2Loop(const char* input, unsigned long long inputLength, bool compress, bz_stream& state, char* buffer,
             unsigned bufferSize, std::ostream& sink, unsigned long long chunkBytes) {
    if (!compress) {
        // The caller's state stays as it was set up; the expansion has its own.
        Expansion expansion(2, input, inputLength, nullptr, chunkBytes);
        expandInto(expansion, buffer, bufferSize, sink, "In gs::doBZ2Compression: sink stream failure");
        return;
    }
    const char* next = input;
    unsigned long long left = inputLength;
    // There is no reset here, so a state that has already finished a stream cannot be used again.
    feed(state, state.next_in, next, left, chunkBytes);
    for (;;) {
        state.next_out = buffer;
        state.avail_out = bufferSize;
        // Once BZ_FINISH is given no more input may follow, so earlier pieces run.
        const int action = left ? BZ_RUN : BZ_FINISH;
        const int result = BZ2_bzCompress(&state, action);
        // While finishing, BZ_FINISH_OK means that output is still waiting and the call must be
        // repeated with a fresh window; BZ_STREAM_END means that everything has been delivered.
        const bool expected =
            action == BZ_RUN ? result == BZ_RUN_OK : (result == BZ_FINISH_OK || result == BZ_STREAM_END);
        if (!expected) throw std::runtime_error("In gs::doBZ2Compression: compression failure");
        writeProduced(sink, buffer, bufferSize - state.avail_out, "In gs::doBZ2Compression: sink stream failure");
        if (result == BZ_STREAM_END) return;
        // Once left is 0 nothing more is fed, which keeps avail_in untouched between BZ_FINISH
        // calls, as bzip2 requires.
        if (state.avail_in == 0 && left) feed(state, state.next_in, next, left, chunkBytes);
    }
}

} // namespace detail
} // namespace gs
