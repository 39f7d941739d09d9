#pragma once

#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

#include "gs/CStringBuf.h"

namespace gs {

class ZlibDeflateHandle;
class ZlibInflateHandle;
namespace detail {
class Expansion;
}

/// In-memory stream through which a binary archive compresses the records it
/// writes and expands the items it reads.
///
/// Writing: after `reset` and with a sink set, a record is written into the
/// stream whole; `writeCompressed` then moves it to the sink, compressed with
/// zlib (code 1) or bzip2 (code 2) when the compression mode asks for it and
/// the record has at least the minimum size, as written (code 0) otherwise.
/// Reading: `readCompressed` reads an item's stored bytes and leaves the
/// expanded record in the stream, positioned at its start; reading past the
/// record meets the end of the stream. A compressed record is expanded up to
/// 16 MiB at once, the rest as the reader takes it, so a small stored stream
/// that would expand to gigabytes costs no more memory than the reader's
/// own rules allow; a codec error met later is raised from the read that met it.
///
/// Compressed and expanded output passes through one compression buffer of
/// max(buffer size, 1024) bytes. Codec errors raise std::runtime_error, a
/// failing sink gs::IOWriteFailure. Used by one thread at a time.
class CStringStream : public CStringBuf, public std::iostream {
public:
    /// Mode 0 none, 1 zlib, 2 bzip2; level -1 to 9 (zlib). Throws
    /// std::bad_alloc when the compression buffer cannot be had.
    CStringStream(unsigned compressionMode, int compressionLevel, unsigned minSizeToCompress, unsigned bufferSize);
    ~CStringStream() override;
    CStringStream(const CStringStream&) = delete;
    CStringStream& operator=(const CStringStream&) = delete;

    /// Clears the stream state and moves the put and get positions to 0.
    void reset();

    /// Resets, then takes the new compression mode for records written.
    void setCompressionMode(unsigned compressionMode);
    unsigned compressionMode() const { return m_compressionMode; }

    /// Where `writeCompressed` puts the stored bytes; not owned.
    void setSink(std::ostream* sink) { m_sink = sink; }

    /// Moves the record written since the last reset to the sink and returns
    /// its compression code; an empty record writes nothing and gives 0.
    unsigned writeCompressed();

    /// Reads an item of that code and stored length from in (never more bytes
    /// than in still holds) and leaves the expanded record in this stream.
    /// An unknown code leaves the record empty.
    void readCompressed(std::istream& in, unsigned compressionCode, unsigned long long storedLength);

    /// Number of bytes of the record held (written since the last reset).
    /// After `readCompressed`, what is not yet expanded is expanded first:
    /// this asks for the memory of the whole record.
    unsigned long long recordSize();

protected:
    std::stringbuf::int_type underflow() override;

private:
    // Expands more of the record being read, keeping the read position,
    // until at least bytes more are held or the record has ended.
    void expandMore(unsigned long long bytes);

    struct FreeDeleter {
        void operator()(char* p) const { std::free(p); }
    };

    unsigned m_compressionMode;
    int m_compressionLevel;
    unsigned m_minSizeToCompress;
    unsigned m_bufferSize;
    // Zero-filled without touching every page (calloc), so a large buffer
    // costs address space until it is used.
    std::unique_ptr<char, FreeDeleter> m_buffer;
    std::vector<char> m_readBuffer;
    std::ostream* m_sink = nullptr;
    std::unique_ptr<ZlibInflateHandle> m_inflate;
    std::unique_ptr<ZlibDeflateHandle> m_deflate;
    std::unique_ptr<detail::Expansion> m_expansion;
};

} // namespace gs
