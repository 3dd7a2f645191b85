/*
 * Writes and reads the spectrum packet's stored form and manages the memory of its values.
 * valueData points either at the inline array or at one malloc block, and setCount chooses between
 * them after freeValues has dropped the old contents. load sizes the storage through setCount
 * before reading values into it. save and load pass through the fields in the same order, so a
 * change to one needs the matching change in the other.
 */
#include "Audio/Viz/CAudioVizDataSpectrum.h"

#include <cstdlib>

#include "Core/Base/CString.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Streams/StreamBytesLeft.h"

namespace brv {

CAudioVizDataSpectrum* CAudioVizDataSpectrum::create()
{
    return new CAudioVizDataSpectrum();
}

CAudioVizDataSpectrum::~CAudioVizDataSpectrum()
{
    freeValues();
}

// Only a malloc block may go to free, since the inline array is part of the packet itself.
// Pointing back at that array leaves an empty, usable packet and makes a second call harmless.
void CAudioVizDataSpectrum::freeValues()
{
    if (valueData != inlineValues)
        std::free(valueData);
    valueData = inlineValues;
    valueCount = 0;
}

// Four values stay inline; five take a block of 40 bytes. Nothing is zeroed, so the caller must
// fill the values before reading them. A negative count returns false, with the old values already
// dropped.
bool CAudioVizDataSpectrum::setCount(int32_t count)
{
    freeValues();
    if (count <= 0)
        return count == 0;
    if (count > kInlineValues) {
        // The C heap, not the framework's pools: spectra are large and rare.
        auto* block = static_cast<double*>(std::malloc(sizeof(double) * static_cast<size_t>(count)));
        if (block == nullptr)
            return false;
        valueData = block;
    }
    valueCount = count;
    return true;
}

CErrorChain* CAudioVizDataSpectrum::save(COutputStream& output) const
{
    const CString& none = CString::emptyString;
    if (CErrorChain* e = saveBase(output))
        return BRV_PASS(e, none);
    if (CErrorChain* e = output.writeUInt32(static_cast<uint32_t>(valueCount)))
        return BRV_PASS(e, none);
    for (int32_t i = 0; i < valueCount; ++i)
        if (CErrorChain* e = output.writeDouble(valueData[i]))
            return BRV_PASS(e, none);
    if (CErrorChain* e = output.writeDouble(scalar1))
        return BRV_PASS(e, none);
    if (CErrorChain* e = output.writeUInt32(static_cast<uint32_t>(integer1)))
        return BRV_PASS(e, none);
    if (CErrorChain* e = output.writeUInt32(static_cast<uint32_t>(integer2)))
        return BRV_PASS(e, none);
    if (CErrorChain* e = output.writeDouble(scalar2))
        return BRV_PASS(e, none);
    return nullptr;
}

CErrorChain* CAudioVizDataSpectrum::load(CInputStream& input)
{
    const CString& none = CString::emptyString;
    if (CErrorChain* e = loadBase(input))
        return BRV_PASS(e, none);
    uint32_t word = 0;
    if (CErrorChain* e = input.readUInt32(&word))
        return BRV_PASS(e, none);
    freeValues();
    const auto count = static_cast<int32_t>(word);
    // The count sizes an allocation: a negative one, or one the stream cannot hold, is refused
    // before anything is taken.
    const int64_t left = bytesLeftIn(input);
    // A negative left skips the size test. Five values need 40 bytes, so 39 left is refused.
    if (count < 0 || count > kMaxValues || (left >= 0 && int64_t{count} * 8 > left))
        return BRV_ERROR(none, CString("@brvstr_CAudioVizDataSpectrum_load_BadCount Invalid spectrum value count %1."),
                         CString::fromInt(count, 0, 10));
    if (!setCount(count))
        return BRV_ERROR(none, CString("@brvstr_CAudioVizDataSpectrum_load_NoMemory Out of memory."));
    // kMaxValues keeps count * 8 within int32_t: 268435455 * 8 = 2147483640.
    if (count > 0)
        if (CErrorChain* e = input.read(valueData, count * 8)) {
            freeValues();
            return BRV_PASS(e, none);
        }
    if (CErrorChain* e = input.readDouble(&scalar1))
        return BRV_PASS(e, none);
    if (CErrorChain* e = input.readUInt32(&word))
        return BRV_PASS(e, none);
    integer1 = static_cast<int32_t>(word);
    if (CErrorChain* e = input.readUInt32(&word))
        return BRV_PASS(e, none);
    integer2 = static_cast<int32_t>(word);
    if (CErrorChain* e = input.readDouble(&scalar2))
        return BRV_PASS(e, none);
    return nullptr;
}

} // namespace brv
