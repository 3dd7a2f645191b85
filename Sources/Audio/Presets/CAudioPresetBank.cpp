#include "Audio/Presets/CAudioPresetBank.h"

#include "Audio/Presets/CAudioPreset.h"
#include "Core/Streams/StreamBytesLeft.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Streams/CResourceReader.h"

namespace brv {

namespace {

// The smallest stored preset: an empty name (its byte count) and an entry count of 0.
constexpr int64_t kSmallestPresetBytes = 8;

} // namespace

CAudioPresetBank::~CAudioPresetBank()
{
    truncate(0);
}

CAudioPreset* CAudioPresetBank::addPreset()
{
    return appendOwned(presets, new CAudioPreset());
}

void CAudioPresetBank::truncate(int count)
{
    while (presets.count() > count) {
        CAudioPreset* last = presets[presets.count() - 1];
        presets.removeAt(presets.count() - 1);
        delete last;
    }
}

void CAudioPresetBank::assign(const CAudioPresetBank& other)
{
    if (&other == this)
        return;
    name = other.name;
    truncate(other.presets.count());
    presets.reserve(other.presets.count());
    while (presets.count() < other.presets.count())
        addPreset();
    for (int k = 0; k < presets.count(); ++k)
        presets[k]->assign(*other.presets[k]);
}

CErrorChain* CAudioPresetBank::save(COutputStream& stream) const
{
    if (CErrorChain* chain = stream.writeString(name))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = stream.writeUInt32(static_cast<uint32_t>(presets.count())))
        return BRV_PASS(chain, CString::emptyString);
    for (const CAudioPreset* preset : presets)
        if (CErrorChain* chain = preset->save(stream))
            return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

CErrorChain* CAudioPresetBank::load(CInputStream& stream)
{
    if (CErrorChain* chain = stream.readString(name))
        return BRV_PASS(chain, CString::emptyString);
    uint32_t count;
    if (CErrorChain* chain = stream.readUInt32(&count))
        return BRV_PASS(chain, CString::emptyString);
    // The count comes from a file or a host chunk: it sizes the list, so it must fit the data.
    int64_t left = bytesLeftIn(stream);
    if ((count & 0x80000000u) != 0 || (left >= 0 && count > left / kSmallestPresetBytes))
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioPresetBank_load_CountTooLarge Preset count %1 of the bank '%2' exceeds what "
                         "the %3 bytes that remain can hold.",
                         CString::fromReal(count, 0), name, CString::fromReal(static_cast<double>(left >= 0 ? left : 0), 0));
    int n = static_cast<int>(count);
    truncate(n);
    if (left >= 0) {
        presets.reserve(n);
        while (presets.count() < n)
            addPreset();
    }
    // A stream that cannot tell its end gets its presets appended as they arrive.
    for (int k = 0; k < n; ++k) {
        CAudioPreset* preset = k < presets.count() ? presets[k] : addPreset();
        if (CErrorChain* chain = preset->load(stream))
            return BRV_PASS(chain, CString::emptyString);
    }
    return nullptr;
}

CErrorChain* CAudioPresetBank::loadFromResource(const CString& resourceName)
{
    CDataBuffer payload;
    if (CErrorChain* chain = CResourceReader::readBlock(resourceName, kBlockTag, payload))
        return BRV_PASS(chain, CString::emptyString);
    CMemoryReader memory(payload.data(), payload.size());
    if (CErrorChain* chain = load(memory))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

} // namespace brv
