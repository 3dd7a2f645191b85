/*
 * Guards and selection steps that set readers run before they size, choose or borrow anything from
 * a stream. A count is read, then checked against the bytes left. The scales that follow are
 * consumed one by one while the nearest is remembered. A data block is either borrowed in place or
 * left for the caller to copy.
 */
#include "Other/Graphics/SetReading.h"

#include <cmath>
#include <cstring>

#include "Core/Streams/CInputStream.h"
#include "Core/Streams/StreamBytesLeft.h"

namespace brv {

CErrorChain* checkRecordCount(CInputStream& input, uint32_t count, uint32_t minRecordBytes, const char* what)
{
    if ((count & 0x80000000u) != 0)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CDataSet_read_CountDamaged Damaged count %1 of %2 (top bit set).",
                         CString::fromReal(count, 0), CString(what));
    // A negative result means the stream cannot tell what is left, and the count then passes on
    // the top-bit test alone. With 4000 bytes left, 1000 records of at least 8 bytes need 8000 and
    // are refused. The product is taken in 64 bits, where a count below 2^31 cannot overflow it.
    const int64_t left = bytesLeftIn(input);
    if (left >= 0 && int64_t{count} * minRecordBytes > left)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CDataSet_read_CountTooLarge Count %1 of %2 does not fit the %3 bytes left.",
                         CString::fromReal(count, 0), CString(what), CString::fromReal(static_cast<double>(left), 0));
    return nullptr;
}

CErrorChain* readRecordCount(CInputStream& input, uint32_t minRecordBytes, const char* what, uint32_t* count)
{
    if (CErrorChain* chain = input.readUInt32(count))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = checkRecordCount(input, *count, minRecordBytes, what))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

CErrorChain* readScaleChoice(CInputStream& input, uint32_t n, double uiScale, int32_t* chosen)
{
    *chosen = kNoVariant;
    double best = kNoScaleDistance;
    // All n scales are read even after an exact match, so the stream ends up behind the list. For
    // a user-interface scale of 1.75, stored scales 1.0, 1.5 and 2.0 lie 0.75, 0.25 and 0.25 away,
    // and index 1 is chosen.
    for (uint32_t i = 0; i < n; ++i) {
        double scale;
        if (CErrorChain* chain = input.readDouble(&scale))
            return BRV_PASS(chain, CString::emptyString);
        const double distance = std::fabs(scale - uiScale);
        // NaN compares false both ways: never chosen, best unchanged.
        if (best > distance) {
            *chosen = static_cast<int32_t>(i);
            best = distance;
        }
    }
    return nullptr;
}

CErrorChain* viewDataBlock(CInputStream& input, const uint8_t** data, int32_t* size)
{
    *data = nullptr;
    *size = 0;
    // Taken before the skip, because the skip moves the stream's position past the block.
    const uint8_t* view = input.getMemoryPointer();
    if (view == nullptr)
        return nullptr;
    // The skip proves the count and the bytes lie inside the memory before they are trusted.
    if (CErrorChain* chain = input.skipDataBuffer())
        return BRV_PASS(chain, CString::emptyString);
    // The length prefix is little-endian whatever the machine: bytes 10 01 00 00 (hex) give 16 +
    // 256 = 272, and the data starts right after these four bytes.
    uint32_t count = uint32_t{view[0]} | uint32_t{view[1]} << 8 | uint32_t{view[2]} << 16 | uint32_t{view[3]} << 24;
    *data = view + 4;
    *size = static_cast<int32_t>(count);
    return nullptr;
}

} // namespace brv
