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

    /// Keeps zlib's working memory (about 256 KB) from one stream to the next, until the
    /// object goes: a writer of many small blocks then starts each with deflateReset, which
    /// allocates nothing and gives exactly the bytes a fresh stream of the same level gives.
    void keepStateBetweenStreams() { keepState = true; }
    /// Ends an open stream without finishing it or writing to its target (for a target that
    /// failed): zlib's memory is freed, the target let go. Closed: nothing.
    void discard();

private:
    /// Writes the compressed bytes held in buffer to `to` and empties buffer.
    [[nodiscard]] CErrorChain* flushBuffer(COutputStream& to);

    /// Frees zlib's working memory when it is held.
    void endState();

    CDataBuffer buffer;
    z_stream zstream{};         // its state lives while open, and kept after with keepState
    COutputStream* target = nullptr;
    bool keepState = false;
    bool stateHeld = false;     // zstream holds zlib's working memory
    int32_t stateLevel = 0;     // the level the held state was made for

    COutputZipStream(const COutputZipStream&) = delete;
    COutputZipStream& operator=(const COutputZipStream&) = delete;
};

} // namespace brv
