/*
 * Owns the brushes lines are drawn with, moves them between a stream and memory, and picks one by
 * width. read() hands the global interface scale to readAtScale(), which empties the set first and
 * then appends each brush once its record has been read. write() emits the same layout, and
 * findBrush() is a linear search that changes nothing.
 */
#include "Other/Graphics/CBrushSet.h"

#include <cmath>

#include "Core/App/Application.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Other/Graphics/CBrush.h"
#include "Other/Graphics/SetReading.h"

namespace brv {

namespace {

// Smallest brush record: width, subpixelBits and a variant count of 0.
constexpr uint32_t kMinBrushBytes = 8 + 4 + 4;

} // namespace

CBrushSet::~CBrushSet()
{
    clear();
}

void CBrushSet::clear()
{
    // The array holds raw pointers, so the brushes must be deleted before the array lets go of
    // them.
    for (CBrush* brush : brushes)
        delete brush;
    brushes.destroy();
}

CErrorChain* CBrushSet::read(CInputStream& input)
{
    if (CErrorChain* chain = readAtScale(input, g_uiScale))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

CErrorChain* CBrushSet::readAtScale(CInputStream& input, double uiScale)
{
    clear();
    uint32_t version;
    if (CErrorChain* chain = input.readUInt32(&version))
        return BRV_PASS(chain, CString::emptyString);
    // Success with an empty set: clear() has already run, and nothing after the version is
    // consumed.
    if (version != 1)
        return nullptr;
    uint32_t count;
    if (CErrorChain* chain = input.readUInt32(&count))
        return BRV_PASS(chain, CString::emptyString);
    // The stored form pins a count with its top bit set as an empty set.
    if (count == 0 || (count & 0x80000000u) != 0)
        return nullptr;
    // The count is checked at 16 bytes per record before a brush is allocated.
    if (CErrorChain* chain = checkRecordCount(input, count, kMinBrushBytes, "brushes"))
        return BRV_PASS(chain, CString::emptyString);
    for (uint32_t i = 0; i < count; ++i) {
        auto* brush = new CBrush();
        if (brush == nullptr)
            return BRV_ERROR(CString::emptyString,
                             "@brvstr_CBrushSet_read_NoMemory Out of memory reading a brush set.");
        // The brush is read before it joins the set, so a failed one is deleted here and never
        // becomes visible to findBrush().
        if (CErrorChain* chain = brush->read(input, uiScale)) {
            delete brush;
            return BRV_PASS(chain, CString::emptyString);
        }
        if (appendOwned(brushes, brush) == nullptr)
            return BRV_ERROR(CString::emptyString,
                             "@brvstr_CBrushSet_read_NoMemory Out of memory reading a brush set.");
    }
    return nullptr;
}

CErrorChain* CBrushSet::write(COutputStream& output)
{
    if (CErrorChain* chain = output.writeUInt32(1))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = output.writeUInt32(static_cast<uint32_t>(brushes.count())))
        return BRV_PASS(chain, CString::emptyString);
    for (const CBrush* brush : brushes)
        if (CErrorChain* chain = brush->write(output))
            return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

const CBrush* CBrushSet::findBrush(double lineWidth) const
{
    const CBrush* found = nullptr;
    double best = kNoScaleDistance;
    for (const CBrush* brush : brushes) {
        const double distance = std::fabs(brush->width - lineWidth);
        // The strict comparison keeps the earlier brush on a tie: with widths 1 and 2 and a
        // lineWidth of 1.5, both distances are 0.5 and the first brush wins.
        if (distance < best) {
            best = distance;
            found = brush;
        }
    }
    return found;
}

} // namespace brv
