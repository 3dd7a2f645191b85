#pragma once

#include <cstdint>

#include "Core/Base/CErrorChain.h"

namespace brv {

class CAudioParamRegistry;
class CDataBuffer;

/// The host state chunk: how an instance's state travels through the host's project, as
/// the current preset (a program chunk) or the whole bank. Layout, numbers little-endian:
///
///   0  16 bytes  reserved: written as zeros, skipped whatever they hold
///  16   4        block tag "aprs" (preset) or "abnk" (bank)
///  20   4        uncompressed length L of the record
///  24   4        Adler-32 of the four length bytes
///  28   ...      zlib stream of the record, inflating to exactly L bytes; nothing follows
///
/// The record is the master registry's: the current preset or the session bank in their
/// stored forms. Without the head the block alone is written and expected.
///
/// Stateless; the wrapper's getStateChunk and setStateChunk call it on whichever thread the
/// host asks for chunks, without the instance lock: the registry and the parameters take
/// their own locks.
class CAudioStateChunk
{
public:
    /// out (replaced): registry's current preset (preset) or bank as a chunk. On a failure
    /// out holds the uncompressed record or nothing.
    [[nodiscard]] static CErrorChain* write(CAudioParamRegistry& registry, CDataBuffer& out, bool preset,
                                            bool withHeader);
    /// Restores size bytes at data (read only within size). With the head, 16 bytes or fewer
    /// restore nothing and succeed. The block is checked whole (tag, length and its check,
    /// the zlib stream to its end and its own check) and the registry reads the record whole
    /// and checks its type before any value changes; any failure leaves every value as it was.
    [[nodiscard]] static CErrorChain* read(CAudioParamRegistry& registry, const uint8_t* data, int32_t size,
                                           bool preset, bool withHeader);

    /// The reserved head's length in bytes.
    static constexpr int32_t kHeadBytes = 16;
};

} // namespace brv
