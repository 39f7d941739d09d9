#include "gs/CStringStream.h"

#include <algorithm>
#include <new>

#include "gs/Compression.h"

namespace gs {

namespace {

constexpr unsigned kMinBufferSize = 1024;
// Expanded at once when a record is read; the usual record is smaller, so
// its codec errors show up before the first item is read.
constexpr unsigned long long kEagerExpansionBytes = 1ULL << 24;

// Bytes that in holds from its get position on; -1 when it cannot seek.
long long bytesLeft(std::istream& in) {
    const std::streampos here = in.tellg();
    if (here == std::streampos(-1)) return -1;
    in.seekg(0, std::ios_base::end);
    const std::streampos end = in.tellg();
    in.seekg(here);
    if (end == std::streampos(-1) || !in) {
        in.clear();
        in.seekg(here);
        return -1;
    }
    return end > here ? static_cast<long long>(end - here) : 0;
}

} // namespace

CStringStream::CStringStream(unsigned compressionMode, int compressionLevel, unsigned minSizeToCompress,
                             unsigned bufferSize)
    : CStringBuf(),
      std::iostream(static_cast<CStringBuf*>(this)),
      m_compressionMode(compressionMode),
      m_compressionLevel(compressionLevel),
      m_minSizeToCompress(minSizeToCompress),
      m_bufferSize(std::max(bufferSize, kMinBufferSize)),
      m_buffer(static_cast<char*>(std::calloc(m_bufferSize, 1))) {
    if (!m_buffer) throw std::bad_alloc();
}

CStringStream::~CStringStream() = default;

void CStringStream::reset() {
    m_expansion.reset();
    exceptions(std::ios_base::goodbit);
    clear();
    seekp(0);
    seekg(0);
    // Only the bytes written from now on form the record: reading must not
    // reach what a longer earlier record left in the buffer.
    setg(pbase(), pbase(), pbase());
}

void CStringStream::setCompressionMode(unsigned compressionMode) {
    reset();
    m_compressionMode = compressionMode;
}

unsigned long long CStringStream::recordSize() {
    if (m_expansion) expandMore(~0ULL);
    std::size_t length = 0;
    putArea(&length);
    return length;
}

void CStringStream::expandMore(unsigned long long bytes) {
    const std::ptrdiff_t readOffset = gptr() - pbase();
    unsigned long long added = 0;
    while (m_expansion && added < bytes) {
        const unsigned produced = m_expansion->next(m_buffer.get(), m_bufferSize);
        if (produced) {
            // The put area may move as it grows; the read position is kept as an offset.
            sputn(m_buffer.get(), static_cast<std::streamsize>(produced));
            added += produced;
        }
        if (m_expansion->finished()) m_expansion.reset();
    }
    setg(pbase(), pbase() + readOffset, pptr());
}

std::stringbuf::int_type CStringStream::underflow() {
    // An error here reaches the reader: the istream rethrows it, as its
    // exception mask holds badbit while a record is expanded as it is read.
    if (gptr() == egptr() && m_expansion) expandMore(1);
    return std::stringbuf::underflow();
}

unsigned CStringStream::writeCompressed() {
    std::size_t length = 0;
    const char* record = putArea(&length);
    if (length == 0) return 0;
    if (m_compressionMode == 0 || length < m_minSizeToCompress) {
        m_sink->write(record, static_cast<std::streamsize>(length));
        return 0;
    }
    switch (m_compressionMode) {
    case 1:
        if (!m_deflate) m_deflate.reset(new ZlibDeflateHandle(m_compressionLevel));
        doZlibCompression(record, length, true, m_deflate->state(), m_buffer.get(), m_bufferSize, *m_sink);
        break;
    case 2: {
        bz_stream state;
        BZ2DeflateHandle handle(state);
        doBZ2Compression(record, length, true, state, m_buffer.get(), m_bufferSize, *m_sink);
        break;
    }
    default:
        // Not reachable through the option parser; store as written rather than drop.
        m_sink->write(record, static_cast<std::streamsize>(length));
        seekp(0);
        return 0;
    }
    seekp(0);
    return m_compressionMode;
}

void CStringStream::readCompressed(std::istream& in, unsigned compressionCode, unsigned long long storedLength) {
    reset();
    if (storedLength == 0) return;
    // A stored length is untrusted: never ask for more than the file holds.
    const long long available = bytesLeft(in);
    if (available >= 0) storedLength = std::min<unsigned long long>(storedLength, available);
    if (m_readBuffer.size() < storedLength) m_readBuffer.resize(storedLength);
    in.read(m_readBuffer.data(), static_cast<std::streamsize>(storedLength));
    const unsigned long long got = static_cast<unsigned long long>(in.gcount());
    switch (compressionCode) {
    case 0:
        write(m_readBuffer.data(), static_cast<std::streamsize>(got));
        break;
    case 1:
    case 2:
        if (compressionCode == 1 && !m_inflate) m_inflate.reset(new ZlibInflateHandle());
        m_expansion.reset(new detail::Expansion(compressionCode, m_readBuffer.data(), got,
                                                m_inflate ? &m_inflate->state() : nullptr,
                                                detail::kCodecChunkBytes));
        setg(pbase(), pbase(), pptr());
        expandMore(kEagerExpansionBytes);
        // A codec error in the rest reaches the reader as the exception itself.
        if (m_expansion) exceptions(std::ios_base::badbit);
        return;
    default:
        break;
    }
    setg(pbase(), pbase(), pptr());
}

} // namespace gs
