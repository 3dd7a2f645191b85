#pragma once

#include <cstdint>

#include <zlib.h>

#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CInputStream.h"

namespace brv {

/// Inflates a zlib stream read from another input stream, through a 32768-byte buffer of
/// compressed input read ahead from the source; zlib's working memory comes from the
/// framework allocator. Used as a local object by CInputStream::readCompressedData. Because
/// of the read-ahead the source ends up anywhere up to 32768 bytes past the zlib stream.
/// Closed at construction; open() starts, close() or the destructor ends. One thread.
class CInputZipStream : public CInputStream
{
public:
    static constexpr int32_t kBufferBytes = 32768;

    CInputZipStream();
    /// Closes; a failure of that is logged.
    ~CInputZipStream() override;

    /// Starts inflating from source (borrowed until close), reading its first buffer at once.
    [[nodiscard]] CErrorChain* open(CInputStream& source);
    /// Ends inflation and lets go of the source; unread input is dropped. Closed: nothing.
    [[nodiscard]] CErrorChain* close();

    /// Always fails: a zip stream cannot skip.
    [[nodiscard]] CErrorChain* consume(int32_t count) override;
    /// Inflates exactly count bytes. Fails when the compressed data or the zlib stream
    /// ends first; what follows the count is not examined.
    [[nodiscard]] CErrorChain* read(void* buffer, int32_t count) override;
    /// Reads on to the end of the zlib stream, which must come with no further data: zlib then
    /// verifies the stream's own check of everything inflated. Fails when more data follows,
    /// when the stream is damaged, or when the compressed input ends first.
    [[nodiscard]] CErrorChain* finish();

private:
    /// One inflate call into the output room zstream holds, the input refilled from the
    /// source first when it ran out. Fails when the source ends or zlib reports damage.
    [[nodiscard]] CErrorChain* inflateSome();

    CDataBuffer buffer;
    z_stream zstream{};         // its state lives while open
    CInputStream* source = nullptr;
    bool ended = false;         // the zlib stream has reached its end

    CInputZipStream(const CInputZipStream&) = delete;
    CInputZipStream& operator=(const CInputZipStream&) = delete;
};

} // namespace brv
