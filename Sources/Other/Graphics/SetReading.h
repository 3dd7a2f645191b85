#pragma once

#include <cstdint>

#include "Core/Base/CErrorChain.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Streams/COutputStream.h"

namespace brv {

class CInputStream;

/// Shared steps of the graphic set readers (brush sets, image sets, fonts, palettes).

/// The distance from the user-interface scale beyond which no stored scale is chosen.
constexpr double kNoScaleDistance = 99999.0;
/// No variant chosen (none stored, or none within reach of the user-interface scale).
constexpr int32_t kNoVariant = -1;
/// Highest image number an image set accepts: the set makes number + 1 slots, and the
/// largest number any stored set uses is a font's 8710.
constexpr uint32_t kMaxImageNumber = 65535;

/// Reads a u32 count of records of at least minRecordBytes each and refuses it, before
/// anything is sized by it, when its top bit is set or when the stream can tell that fewer
/// bytes are left than the records need. what names the records in the message.
[[nodiscard]] CErrorChain* readRecordCount(CInputStream& input, uint32_t minRecordBytes, const char* what,
                                           uint32_t* count);

/// Checks a count already read, as readRecordCount does.
[[nodiscard]] CErrorChain* checkRecordCount(CInputStream& input, uint32_t count, uint32_t minRecordBytes,
                                            const char* what);

/// Reads n f64 scales and picks the variant nearest uiScale: the first of equally near
/// scales wins, a NaN scale is never chosen, nor one kNoScaleDistance or more away.
/// *chosen is its index, or kNoVariant.
[[nodiscard]] CErrorChain* readScaleChoice(CInputStream& input, uint32_t n, double uiScale, int32_t* chosen);

/// The data block at the stream's position, borrowed when the stream offers a memory view:
/// *data points at its bytes inside the stream's memory and *size is its length, and the
/// stream is moved past it. Without a view *data is null and the caller copies the block.
[[nodiscard]] CErrorChain* viewDataBlock(CInputStream& input, const uint8_t** data, int32_t* size);

/// Writes the variant count and every variant's scale, in ascending order: the part of a
/// brush or layer record before its variant records.
template <class V>
[[nodiscard]] CErrorChain* writeVariantScales(COutputStream& output, const COrderedMap<double, V>& variants)
{
    if (CErrorChain* chain = output.writeUInt32(static_cast<uint32_t>(variants.size())))
        return BRV_PASS(chain, CString::emptyString);
    for (auto* entry : variants)
        if (CErrorChain* chain = output.writeDouble(entry->key))
            return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

} // namespace brv
