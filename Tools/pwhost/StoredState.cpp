/*
 * Turns stored plug-in state into preset and bank objects and packs a preset back into bytes. A
 * read passes over the head, expands the tagged block into a record and has the preset or bank
 * load itself from that; writeProgram goes the other way. Framework calls answer with an error
 * chain, null on success, which the code here deletes.
 */
#include "pwhost/StoredState.h"

#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Audio/Values/CAudioParamLayout.h"
#include "Audio/Values/CAudioParamStorage.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"

namespace pwhost {

using namespace brv;

namespace {

/// The reserved bytes before a chunk's block.
constexpr int32_t kChunkHeadBytes = 16;

/// The record of the chunk's block tagged tag into record; false when there is none.
bool readRecord(const uint8_t* chunk, int32_t size, uint32_t tag, CDataBuffer& record)
{
    // A chunk of exactly 16 bytes is refused too, as no block follows its head.
    if (chunk == nullptr || size <= kChunkHeadBytes)
        return false;
    CMemoryReader reader(chunk + kChunkHeadBytes, size - kChunkHeadBytes);
    CErrorChain* chain = reader.readWholeCompressedData(record, tag);
    delete chain;
    return chain == nullptr;
}

} // namespace

bool StoredState::readProgram(const uint8_t* chunk, int32_t size, CAudioPreset& preset)
{
    CDataBuffer record;
    if (!readRecord(chunk, size, CAudioPreset::kBlockTag, record))
        return false;
    CMemoryReader reader(record.data(), record.size());
    CErrorChain* chain = preset.load(reader);
    delete chain;
    return chain == nullptr;
}

bool StoredState::readBank(const uint8_t* chunk, int32_t size, CAudioPresetBank& bank)
{
    CDataBuffer record;
    if (!readRecord(chunk, size, CAudioPresetBank::kBlockTag, record))
        return false;
    CMemoryReader reader(record.data(), record.size());
    CErrorChain* chain = bank.load(reader);
    delete chain;
    return chain == nullptr;
}

bool StoredState::writeProgram(const CAudioPreset& preset, std::vector<uint8_t>& chunk)
{
    // One buffer serves twice: the plain record is taken out of it first, then it collects the
    // zeroed head and the compressed block.
    CMemoryWriteBuffer buffer;
    CDataBuffer record;
    CErrorChain* chain = preset.save(buffer);
    if (chain == nullptr)
        chain = buffer.takeData(record, true);
    for (int32_t i = 0; i < kChunkHeadBytes / 4 && chain == nullptr; ++i)
        chain = buffer.writeUInt32(0);
    if (chain == nullptr)
        chain = buffer.writeCompressedData(record, CAudioPreset::kBlockTag);
    CDataBuffer bytes;
    if (chain == nullptr)
        chain = buffer.takeData(bytes, false);
    if (chain != nullptr) {
        delete chain;
        return false;
    }
    // The caller's vector changes only here, so a failed call leaves it as it was.
    chunk.assign(bytes.data(), bytes.data() + bytes.size());
    return true;
}

bool StoredState::readReals(const CDataBuffer& entry, std::vector<double>& values)
{
    CMemoryReader reader(entry.data(), entry.size());
    CString fullName;
    CAudioParamStorage storage;
    storage.clear(CAudioParamLayout::real(1));
    CErrorChain* chain = reader.readString(fullName);
    if (chain == nullptr)
        chain = storage.load(reader);
    // The chain may be null here, when the load worked but gave no group; deleting null does
    // nothing.
    if (chain != nullptr || storage.groupCount < 1) {
        delete chain;
        return false;
    }
    values.clear();
    // A first group without elements gives an empty list and true.
    for (int32_t e = 0; e < storage.elementCounts[0]; ++e)
        values.push_back(storage.elementValue(0, e));
    return true;
}

std::string StoredState::presetName(const CString& fullName)
{
    CString bytes;
    fullName.toUtf8(bytes);
    const std::string name(bytes.text8(), static_cast<size_t>(bytes.length()));
    // Only the first colon splits: "a:b:c" gives "b:c", and a name without one comes back whole.
    const size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

} // namespace pwhost
