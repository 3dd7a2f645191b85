/*
 * Reads and writes a palette and answers colour lookups by name. read fills the colour map first,
 * then copies the colour "Default" into a separately owned fallback, and last reads the gradients,
 * which hold nothing but a step count. findColor tries the exact name, then the name of a gradient
 * step, then that fallback. The map holds raw owned pointers, so replacing or clearing entries
 * deletes the colours, and pointers handed out for them earlier become invalid.
 */
#include "Other/Graphics/CPalette.h"

#include <cmath>

#include "Core/Base/CDebugLog.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/SetReading.h"

namespace brv {

namespace {

// Smallest colour record: an empty name and the colour.
constexpr uint32_t kMinColorBytes = 4 + CColor::kStoredBytes;
// Smallest gradient record: an empty name and the steps.
constexpr uint32_t kMinGradientBytes = 4 + 4;

CErrorChain* noMemory()
{
    return BRV_ERROR(CString::emptyString, "@brvstr_CPalette_read_NoMemory Out of memory reading a palette.");
}

const CString& defaultName()
{
    // Built on the first call, so it does not depend on the order in which static objects of other
    // source files are initialised.
    static const CString name("Default");
    return name;
}

} // namespace

CPalette::~CPalette()
{
    clearColors();
    delete defaultColor;
}

void CPalette::clearColors()
{
    for (auto* entry : colors)
        delete entry->value;
    colors.clear();
}

// Ownership passes in both outcomes: after false the colour is already deleted, and the caller
// must not touch it again.
bool CPalette::setColor(const CString& name, CColor* color)
{
    auto* entry = colors.findOrInsert(name);
    if (entry == nullptr) {
        delete color;
        return false;
    }
    // Frees the colour being replaced. For a name just inserted this relies on findOrInsert giving
    // the new entry a null value. When a stream repeats a name, the last record therefore wins.
    delete entry->value;
    entry->value = color;
    return true;
}

// The order of reading is that of write and must change together with it. An error partway leaves
// the colours added so far in the map.
CErrorChain* CPalette::read(CInputStream& input)
{
    clearColors();
    uint32_t version;
    if (CErrorChain* chain = input.readUInt32(&version))
        return BRV_PASS(chain, CString::emptyString);
    if (version != 1)
        return nullptr;

    uint32_t colorCount;
    if (CErrorChain* chain = readRecordCount(input, kMinColorBytes, "colours", &colorCount))
        return BRV_PASS(chain, CString::emptyString);
    for (uint32_t i = 0; i < colorCount; ++i) {
        CString name;
        if (CErrorChain* chain = input.readString(name))
            return BRV_PASS(chain, CString::emptyString);
        auto* color = new CColor();
        if (color == nullptr)
            return noMemory();
        if (CErrorChain* chain = color->read(input, false)) {
            // The map does not own the colour yet, so it has to be freed here.
            delete color;
            return BRV_PASS(chain, CString::emptyString);
        }
        if (!setColor(name, color))
            return noMemory();
    }

    auto* fallback = new CColor();
    if (fallback == nullptr)
        return noMemory();
    fallback->opacity = 1.0;
    bool made;
    // A copy, not the map's own pointer: the destructor deletes defaultColor besides the map's
    // colours, and clearColors must leave it usable.
    if (const CColor* found = findExact(defaultName()))
        made = fallback->assign(*found);
    else {
        // Without "Default" the answer to a missing name must still be a drawable colour.
        debugLogFormat("Color not found: '%s'", "Default");
        made = fallback->setOwned(1.0, nullptr);
    }
    if (!made) {
        delete fallback;
        return noMemory();
    }
    // The old fallback goes only once the new one is complete, so a failed copy above keeps it.
    delete defaultColor;
    defaultColor = fallback;

    uint32_t gradientCount;
    if (CErrorChain* chain = readRecordCount(input, kMinGradientBytes, "gradients", &gradientCount))
        return BRV_PASS(chain, CString::emptyString);
    for (uint32_t i = 0; i < gradientCount; ++i) {
        CString name;
        uint32_t steps;
        if (CErrorChain* chain = input.readString(name))
            return BRV_PASS(chain, CString::emptyString);
        if (CErrorChain* chain = input.readUInt32(&steps))
            return BRV_PASS(chain, CString::emptyString);
        auto* entry = gradients.findOrInsert(name);
        if (entry == nullptr)
            return noMemory();
        entry->value = steps;
    }
    return nullptr;
}

// defaultColor is not stored, since read derives it again from "Default" or makes the plain one.
CErrorChain* CPalette::write(COutputStream& output)
{
    if (CErrorChain* chain = output.writeUInt32(1))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = output.writeUInt32(static_cast<uint32_t>(colors.size())))
        return BRV_PASS(chain, CString::emptyString);
    for (auto* entry : colors) {
        if (CErrorChain* chain = output.writeString(entry->key))
            return BRV_PASS(chain, CString::emptyString);
        if (CErrorChain* chain = entry->value->write(output))
            return BRV_PASS(chain, CString::emptyString);
    }
    if (CErrorChain* chain = output.writeUInt32(static_cast<uint32_t>(gradients.size())))
        return BRV_PASS(chain, CString::emptyString);
    for (auto* entry : gradients) {
        if (CErrorChain* chain = output.writeString(entry->key))
            return BRV_PASS(chain, CString::emptyString);
        if (CErrorChain* chain = output.writeUInt32(entry->value))
            return BRV_PASS(chain, CString::emptyString);
    }
    return nullptr;
}

const CColor* CPalette::findExact(const CString& name) const
{
    auto* entry = colors.find(name);
    return entry != colors.end() ? entry->value : nullptr;
}

const CColor* CPalette::findColor(const CString& name, double position) const
{
    // An exact colour name wins over a gradient of the same name.
    if (const CColor* found = findExact(name))
        return found;
    CString wanted(name);
    if (auto* gradient = gradients.find(name); gradient != gradients.end()) {
        // With 5 steps, position 0.5 gives 0.5 × 4 = 2 and so the key "G|2"; with 4 steps it gives
        // 1.5, rounded to 2. The count is converted to a real before the subtraction, so 0 steps
        // become -1 instead of wrapping round. The position is not clamped: 1.5 with 5 steps asks
        // for "G|6", which ends in the fallback unless a colour has that name.
        const double step = std::round(position * (static_cast<double>(gradient->value) - 1.0));
        // A step that is not a 32-bit number names no colour: it is reported like one.
        if (std::isfinite(step) && step >= -2147483648.0 && step <= 2147483647.0) {
            wanted.append("|");
            wanted.append(CString::fromInt(static_cast<int32_t>(step), 0, 10));
            if (const CColor* found = findExact(wanted))
                return found;
        }
    }
    // Once a step was computed, wanted holds the full key, so the log shows which step was missing
    // and not just the gradient.
    debugLogFormat("Color not found: '%s'", wanted.narrowed().text8());
    return defaultColor;
}

} // namespace brv
