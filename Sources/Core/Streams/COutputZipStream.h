#pragma once

#include <cstdint>

#include <zlib.h>

#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/COutputStream.h"

namespace brv {

/// Deflates into another output stream through a 32768-byte buffer of compressed output,
/// which is written to the target whenever it is full and at close(). zlib's working memory
/// comes from the framework allocator. Used as a local object by
/// COutputStream::writeCompressedData. Closed at construction; open() starts, close() or the
/// destructor finishes the zlib stream. One thread.
class COutputZipStream : public COutputStream
{
public:
    static constexpr int32_t kBufferBytes = 32768;
    /// zlib's default compression level.
    static constexpr int32_t kDefaultLevel = -1;

    COutputZipStream();
    /// Closes (finishing the zlib stream into the target); a failure of that is logged.
    ~COutputZipStream() override;

    /// Starts a zlib stream of level (-1 default, 0..9) into target, borrowed until close.
    [[nodiscard]] CErrorChain* open(COutputStream& target, int32_t level);
    /// Finishes the zlib stream, writes what is left to the target and lets go of it.
    /// Closed: nothing.
    [[nodiscard]] CErrorChain* close();

    /// Compresses count bytes; output reaches the target in 32768-byte pieces.
    [[nodiscard]] CErrorChain* write(const void* buffer, int32_t count) override;

private:
    /// Writes the compressed bytes held in buffer to `to` and empties buffer.
    [[nodiscard]] CErrorChain* flushBuffer(COutputStream& to);

    CDataBuffer buffer;
    z_stream zstream{};         // its state lives while open
    COutputStream* target = nullptr;

    COutputZipStream(const COutputZipStream&) = delete;
    COutputZipStream& operator=(const COutputZipStream&) = delete;
};

} // namespace brv
