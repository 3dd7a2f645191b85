/*
 * Owns an ordered list of presets, copies it, writes it to a stream and reads it back. The stored
 * form is the bank's name, a preset count and then the presets back to back with no length before
 * them, so a reader finds the next preset by consuming the current one exactly. load refills the
 * presets already in the list, while loadKeepingWhole empties the list first and appends a preset
 * once it has been read whole. loadFirstOfList and loadFromResource deal with what surrounds a
 * bank and leave its contents to load. The saving and loading methods return null on success.
 */
#include "Audio/Presets/CAudioPresetBank.h"

#include "Audio/Presets/CAudioPreset.h"
#include "Core/Streams/StreamBytesLeft.h"
#include "Core/Streams/CByteCountStream.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Streams/CResourceReader.h"

namespace brv {

namespace {

// The smallest stored preset: an empty name (its byte count) and an entry count of 0.
constexpr int64_t kSmallestPresetBytes = 8;

CErrorChain* outOfMemory()
{
    return BRV_ERROR(CString::emptyString, "@brvstr_CAudioPresetBank_load_NoMemory Out of memory loading a bank.");
}

} // namespace

CAudioPresetBank::~CAudioPresetBank()
{
    truncate(0);
}

CAudioPreset* CAudioPresetBank::addPreset()
{
    return appendOwned(presets, new CAudioPreset());
}

// Deletes presets from the end until count remain; a count at or above the present size changes
// nothing. The count must not be negative, or the loop would go on past an empty list.
void CAudioPresetBank::truncate(int count)
{
    while (presets.count() > count) {
        CAudioPreset* last = presets[presets.count() - 1];
        // The pointer leaves the list before its preset is deleted, so the list never holds a
        // dangling pointer.
        presets.removeAt(presets.count() - 1);
        delete last;
    }
}

bool CAudioPresetBank::assign(const CAudioPresetBank& other)
{
    if (&other == this)
        return true;
    const CRefusalWatch watch;
    name = other.name;
    // Existing presets are reused: copying 3 presets over 5 deletes the last two and overwrites
    // the rest, and copying 5 over 3 adds two.
    truncate(other.presets.count());
    presets.reserve(other.presets.count());
    // Out of memory: as many presets as could be made.
    while (presets.count() < other.presets.count())
        if (addPreset() == nullptr)
            break;
    bool whole = presets.count() == other.presets.count();
    // The list is no longer than other's by now, so k is valid in both. assign stands left of &&
    // so that the remaining presets are still copied after one has failed.
    for (int k = 0; k < presets.count(); ++k)
        whole = presets[k]->assign(*other.presets[k]) && whole;
    return whole && !watch.refused();
}

CErrorChain* CAudioPresetBank::save(COutputStream& stream) const
{
    // Checked before the first write, so a refused bank leaves nothing in the stream.
    if (static_cast<uint32_t>(presets.count()) > kMaxPresets)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioPresetBank_save_TooManyPresets The bank '%1' holds %2 presets, more than the "
                         "%3 a stored bank may hold.",
                         name, CString::fromInt(presets.count(), 0, 10), CString::fromReal(kMaxPresets, 0));
    if (CErrorChain* chain = stream.writeString(name))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = stream.writeUInt32(static_cast<uint32_t>(presets.count())))
        return BRV_PASS(chain, CString::emptyString);
    for (const CAudioPreset* preset : presets)
        if (CErrorChain* chain = preset->save(stream))
            return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

int64_t CAudioPresetBank::storedBytes() const
{
    return CByteCountStream::storedBytesOf(*this);
}

// On failure the presets read before it stay in the bank. named tells the caller whether the name
// and count were read; storedCount may be null and is left unset when they were not.
CErrorChain* CAudioPresetBank::loadKeepingWhole(CInputStream& stream, bool& named, uint32_t* storedCount)
{
    named = false;
    truncate(0);
    if (CErrorChain* chain = stream.readString(name))
        return BRV_PASS(chain, CString::emptyString);
    uint32_t count;
    if (CErrorChain* chain = stream.readUInt32(&count))
        return BRV_PASS(chain, CString::emptyString);
    named = true;
    if (storedCount != nullptr)
        *storedCount = count;
    // Presets are made one at a time as they read, so the count sizes nothing: a false one
    // ends at the data's end, which the reads find.
    const uint32_t readable = count < kMaxPresets ? count : kMaxPresets;
    for (uint32_t k = 0; k < readable; ++k) {
        auto* preset = new CAudioPreset();
        if (preset == nullptr)
            return outOfMemory();
        if (CErrorChain* chain = preset->load(stream, true)) {
            delete preset;
            return BRV_PASS(chain, CString::emptyString);
        }
        // Appending comes after a successful load, so a partly read preset never enters the list.
        if (appendOwned(presets, preset) == nullptr)
            return outOfMemory();
    }
    // Reported only after the loop, so an oversized bank still keeps its first kMaxPresets presets
    // along with the error.
    if (count > kMaxPresets)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioPresetBank_load_TooManyPresets Preset count %1 of the bank '%2' is above the "
                         "limit of %3.",
                         CString::fromReal(count, 0), name, CString::fromReal(kMaxPresets, 0));
    return nullptr;
}

// Reads at most usedPresets presets and leaves the rest unread in the stream: with 10 stored and 3
// used, reading ends before the fourth. The name is replaced before the count is checked, so a
// rejected count leaves the new name with the old presets.
CErrorChain* CAudioPresetBank::load(CInputStream& stream, uint32_t usedPresets)
{
    if (CErrorChain* chain = stream.readString(name))
        return BRV_PASS(chain, CString::emptyString);
    uint32_t count;
    if (CErrorChain* chain = stream.readUInt32(&count))
        return BRV_PASS(chain, CString::emptyString);
    // The count comes from a file or a host chunk: it sizes the list, so it must fit the data.
    int64_t left = bytesLeftIn(stream);
    if (count > kMaxPresets)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioPresetBank_load_TooManyPresets Preset count %1 of the bank '%2' is above the "
                         "limit of %3.",
                         CString::fromReal(count, 0), name, CString::fromReal(kMaxPresets, 0));
    // The whole stored count is tested, even if fewer presets are used. With 100 bytes left, 100 /
    // 8 gives 12, so a count of 12 passes and 13 fails.
    if (left >= 0 && count > left / kSmallestPresetBytes)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioPresetBank_load_CountTooLarge Preset count %1 of the bank '%2' exceeds what "
                         "the %3 bytes that remain can hold.",
                         CString::fromReal(count, 0), name, CString::fromReal(static_cast<double>(left >= 0 ? left : 0), 0));
    int n = static_cast<int>(count < usedPresets ? count : usedPresets);
    truncate(n);
    if (left >= 0) {
        if (!presets.reserve(n))
            return outOfMemory();
        while (presets.count() < n)
            if (addPreset() == nullptr)
                return outOfMemory();
    }
    // A stream that cannot tell its end gets its presets appended as they arrive.
    for (int k = 0; k < n; ++k) {
        // With a known remainder all n presets exist by now; otherwise k equals the list's size
        // when addPreset runs, so the new preset lands at index k.
        CAudioPreset* preset = k < presets.count() ? presets[k] : addPreset();
        if (preset == nullptr)
            return outOfMemory();
        if (CErrorChain* chain = preset->load(stream, true))
            return BRV_PASS(chain, CString::emptyString);
    }
    return nullptr;
}

CErrorChain* CAudioPresetBank::loadFirstOfList(CInputStream& stream, CAudioPresetBank& bank, bool* found)
{
    // Cleared first, so an empty list and a failure both report false; with an empty list bank is
    // not touched either.
    if (found != nullptr)
        *found = false;
    uint32_t count = 0;
    if (CErrorChain* chain = stream.readUInt32(&count))
        return BRV_PASS(chain, CString::emptyString);
    // A count with its top bit set is read as no bank, as the lists have always been read.
    if (count == 0 || (count & 0x80000000u) != 0)
        return nullptr;
    if (count > kMaxListBanks)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioPresetBank_loadFirstOfList_TooManyBanks Bank count %1 of a preset list is "
                         "above the limit of %2.",
                         CString::fromReal(count, 0), CString::fromReal(kMaxListBanks, 0));
    if (CErrorChain* chain = bank.load(stream))
        return BRV_PASS(chain, CString::emptyString);
    if (found != nullptr)
        *found = true;
    return nullptr;
}

CErrorChain* CAudioPresetBank::loadFromResource(const CString& resourceName)
{
    // Declared before the reader, so the bytes outlive it. If the block cannot be read, the bank
    // stays as it was.
    CDataBuffer payload;
    if (CErrorChain* chain = CResourceReader::readBlock(resourceName, kBlockTag, payload))
        return BRV_PASS(chain, CString::emptyString);
    CMemoryReader memory(payload.data(), payload.size());
    if (CErrorChain* chain = load(memory))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

} // namespace brv
