#include "Audio/Presets/CAudioPreset.h"

#include "Core/Streams/StreamBytesLeft.h"
#include "Core/Streams/CByteCountStream.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Streams/CResourceReader.h"

namespace brv {

namespace {

// Entry data is read in steps of this size from a stream that cannot tell how much remains,
// so a false length costs at most one step beyond the data actually there.
constexpr int32_t kUnboundedReadStep = 65536;

CString number(int64_t value)
{
    return CString::fromReal(static_cast<double>(value), 0);
}

CErrorChain* noMemory(int64_t bytes)
{
    return BRV_ERROR(CString::emptyString,
                     "@brvstr_CAudioPreset_load_NoMemory Unable to allocate %1 bytes for a preset entry.",
                     number(bytes));
}

// Reads length bytes of entry data into data (emptied before). The length comes from a file
// or a host chunk: it is checked against what remains before anything is allocated.
CErrorChain* readEntryData(CInputStream& stream, const CString& entryName, uint32_t length, CDataBuffer& data)
{
    int64_t left = bytesLeftIn(stream);
    if ((length & 0x80000000u) != 0 || (left >= 0 && length > left))
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioPreset_load_EntryTooLong Length %1 of the preset entry '%2' exceeds the %3 "
                         "bytes that remain.",
                         number(length), entryName, number(left >= 0 ? left : 0));
    int32_t n = static_cast<int32_t>(length);
    if (left >= 0) {
        uint8_t* to = data.allocate(n);
        if (to == nullptr)
            return noMemory(n);
        if (CErrorChain* chain = stream.read(to, n))
            return BRV_PASS(chain, CString::emptyString);
        return nullptr;
    }
    data.allocate(0);
    for (int32_t done = 0; done < n;) {
        int32_t step = n - done < kUnboundedReadStep ? n - done : kUnboundedReadStep;
        uint8_t* to = data.resize(done + step);
        if (to == nullptr)
            return noMemory(done + step);
        if (CErrorChain* chain = stream.read(to + done, step))
            return BRV_PASS(chain, CString::emptyString);
        done += step;
    }
    return nullptr;
}

} // namespace

bool CAudioPreset::assign(const CAudioPreset& other)
{
    if (&other == this)
        return true;
    const CRefusalWatch watch;
    name = other.name;
    clearEntries();
    for (auto* node : other.entries) {
        CDataBuffer* entry = entryFor(node->key);
        if (entry == nullptr || !entry->assign(node->value))
            return false;
    }
    return !watch.refused();
}

void CAudioPreset::clearEntries()
{
    entries.clear();
}

CDataBuffer* CAudioPreset::entryFor(const CString& entryName)
{
    auto* node = entries.findOrInsert(entryName);
    return node != nullptr ? &node->value : nullptr;
}

CErrorChain* CAudioPreset::save(COutputStream& stream) const
{
    if (CErrorChain* chain = stream.writeString(name))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = stream.writeUInt32(static_cast<uint32_t>(entries.size())))
        return BRV_PASS(chain, CString::emptyString);
    for (auto* node : entries) {
        if (CErrorChain* chain = stream.writeString(node->key))
            return BRV_PASS(chain, CString::emptyString);
        if (CErrorChain* chain = stream.writeUInt32(static_cast<uint32_t>(node->value.size())))
            return BRV_PASS(chain, CString::emptyString);
        if (CErrorChain* chain = stream.write(node->value.data(), node->value.size()))
            return BRV_PASS(chain, CString::emptyString);
    }
    return nullptr;
}

int64_t CAudioPreset::storedBytes() const
{
    return CByteCountStream::storedBytesOf(*this);
}

CErrorChain* CAudioPreset::load(CInputStream& stream, bool inBank)
{
    clearEntries();
    if (CErrorChain* chain = stream.readString(name))
        return BRV_PASS(chain, CString::emptyString);
    uint32_t count;
    if (CErrorChain* chain = stream.readUInt32(&count))
        return BRV_PASS(chain, CString::emptyString);
    // A lone preset with its top bit set reads as empty, as stored presets always have; in a
    // bank the entries it may hold would be taken for the next preset.
    if ((count & 0x80000000u) != 0 && inBank)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioPreset_load_BadEntryCount Entry count %1 of the preset '%2' in a bank is not "
                         "a count.",
                         number(count), name);
    if (count == 0 || (count & 0x80000000u) != 0)
        return nullptr;
    if (count > kMaxEntries)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioPreset_load_TooManyEntries Entry count %1 of the preset '%2' is above the "
                         "limit of %3.",
                         number(count), name, number(kMaxEntries));
    // Entries are made one at a time as their names arrive, so a false count costs nothing
    // beyond the data that is really there.
    CString entryName;
    for (uint32_t k = 0; k < count; ++k) {
        if (CErrorChain* chain = stream.readString(entryName))
            return BRV_PASS(chain, CString::emptyString);
        auto* node = entries.findOrInsert(entryName);
        // A new node whose name could not be copied is out of memory as well.
        if (node != nullptr && node->key.length() != entryName.length()) {
            entries.erase(node);
            node = nullptr;
        }
        if (node == nullptr)
            return noMemory(static_cast<int64_t>(sizeof(*node)) + entryName.length());
        CDataBuffer& data = node->value;
        data.release();
        uint32_t length;
        if (CErrorChain* chain = stream.readUInt32(&length))
            return BRV_PASS(chain, CString::emptyString);
        if (CErrorChain* chain = readEntryData(stream, entryName, length, data))
            return BRV_PASS(chain, CString::emptyString);
    }
    return nullptr;
}

CErrorChain* CAudioPreset::loadFromResource(const CString& resourceName)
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
