/*
 * Turns an instance's preset or bank into a tagged, compressed block and back. On the way out, the
 * registry fills a stream, the raw record moves to the caller's buffer, and the same stream then
 * collects the head and the compressed block. On the way in, the head is skipped, the block is
 * unpacked into a local record, and only then is the registry called.
 */
#include "Audio/VST/CAudioStateChunk.h"

#include "Audio/Presets/CAudioParamRegistry.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"

namespace brv {

namespace {

// The four characters of a block tag as the little-endian number the streams write.
constexpr uint32_t tagOf(const char (&text)[5])
{
    // The first character lands in the lowest byte: "aprs" is 0x61, 0x70, 0x72, 0x73 and gives
    // 0x73727061. The cast to uint8_t keeps a negative char from spreading its sign into the upper
    // bytes.
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

constexpr uint32_t kPresetTag = tagOf("aprs");
constexpr uint32_t kBankTag = tagOf("abnk");
static_assert(kPresetTag == 0x73727061u && kBankTag == 0x6B6E6261u);

} // namespace

CErrorChain* CAudioStateChunk::write(CAudioParamRegistry& registry, CDataBuffer& out, bool preset, bool withHeader)
{
    CMemoryWriteBuffer buffer;
    CErrorChain* error = preset ? registry.acquirePreset(false, -1, -1, buffer) : registry.acquireBank(false, buffer);
    if (error != nullptr)
        return BRV_PASS(error, CString::emptyString);
    // Here out is a staging place for the raw record, the source of the compression below; the
    // final takeData replaces it with the finished chunk.
    if (CErrorChain* chain = buffer.takeData(out, true))
        return BRV_PASS(chain, CString::emptyString);
    if (withHeader) {
        // Four zero words make up the 16 bytes.
        for (int32_t i = 0; i < kHeadBytes / 4; ++i) {
            if (CErrorChain* chain = buffer.writeUInt32(0))
                return BRV_PASS(chain, CString::emptyString);
        }
    }
    if (CErrorChain* chain = buffer.writeCompressedData(out, preset ? kPresetTag : kBankTag))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = buffer.takeData(out, false))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

CErrorChain* CAudioStateChunk::read(CAudioParamRegistry& registry, const uint8_t* data, int32_t size, bool preset,
                                    bool withHeader)
{
    if (withHeader) {
        // A host that saved nothing may hand back an empty chunk: it restores nothing.
        if (size <= kHeadBytes)
            return nullptr;
        data += kHeadBytes;
        size -= kHeadBytes;
    }
    if (data == nullptr || size < 0)
        size = 0;

    // The block is checked whole before the registry sees a byte of the record.
    CDataBuffer record;
    {
        CMemoryReader reader(data, size);
        if (CErrorChain* chain = reader.readWholeCompressedData(record, preset ? kPresetTag : kBankTag))
            return BRV_PASS(chain, CString::emptyString);
    }
    CMemoryReader reader(record.data(), record.size());
    CErrorChain* error = preset ? registry.activatePreset(reader, true, -1) : registry.activateBank(reader, true);
    if (error != nullptr)
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace brv
