// Location lines of the items name the data set's source: the set is what callers know.
#define BRV_SOURCE_FILE "Sources/Audio/Values/CAudioParamData.cpp"

#include "Audio/Values/CAudioParamDataItemRaw.h"

#include <cstring>

#include "Core/Streams/StreamBytesLeft.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"

namespace brv {

namespace {

// The first step when the stream cannot say how much it holds; each further step doubles.
constexpr int32_t kFirstReadStep = 65536;

} // namespace

CAudioParamDataItem* CAudioParamDataItemRaw::clone() const
{
    CAudioParamDataItemRaw* copy = new CAudioParamDataItemRaw();
    int32_t n = data.size();
    uint8_t* bytes = copy->data.allocate(n);
    if (bytes != nullptr && n > 0)
        std::memcpy(bytes, data.data(), static_cast<size_t>(n));
    return copy;
}

bool CAudioParamDataItemRaw::hasSameContent(const CAudioParamDataItem& other) const
{
    // The type has to be settled first, since the cast below is unchecked.
    if (other.getType() != kTypeRaw)
        return false;
    const CDataBuffer& bytes = static_cast<const CAudioParamDataItemRaw&>(other).data;
    // Comparing sizes first keeps memcmp inside both buffers; two empty items are equal without
    // their pointers being used.
    return bytes.size() == data.size() &&
           (data.size() == 0 || std::memcmp(bytes.data(), data.data(), static_cast<size_t>(data.size())) == 0);
}

// Three bytes of content take seven in the stream, the 32-bit count included; an empty item writes
// the count alone.
CErrorChain* CAudioParamDataItemRaw::save(COutputStream& output) const
{
    if (CErrorChain* chain = output.writeUInt32(static_cast<uint32_t>(data.size())))
        return BRV_PASS(chain, CString::emptyString);
    if (data.size() > 0) {
        if (CErrorChain* chain = output.write(data.data(), data.size()))
            return BRV_PASS(chain, CString::emptyString);
    }
    return nullptr;
}

CErrorChain* CAudioParamDataItemRaw::load(CInputStream& input)
{
    uint32_t stored;
    if (CErrorChain* chain = input.readUInt32(&stored))
        return BRV_PASS(chain, CString::emptyString);
    // Released only once the count has been read: a failure above keeps the old content, a later
    // one leaves the item empty.
    data.release();

    int64_t left = bytesLeftIn(input);
    // Checked before any allocation, so a damaged count cannot demand a huge buffer, and the cast
    // below cannot turn negative. A negative left means the remaining length is unknown; with 40
    // bytes left, a count of 100 fails.
    if (stored > 0x7FFFFFFFu || (left >= 0 && int64_t{stored} > left))
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioParamDataItemRaw_load_SizeError Invalid raw data size %1.",
                         CString::fromReal(static_cast<double>(stored), 0));
    int32_t count = static_cast<int32_t>(stored);

    // One read is enough when the count was checked against the bytes left, or when it is no
    // larger than the first step.
    if (left >= 0 || count <= kFirstReadStep) {
        uint8_t* bytes = data.allocate(count);
        if (count > 0) {
            if (CErrorChain* chain = input.read(bytes, count)) {
                data.release();
                return BRV_PASS(chain, CString::emptyString);
            }
        }
        return nullptr;
    }

    // The stream cannot tell its end: the buffer grows only as far as bytes keep coming.
    int32_t have = 0;
    // A count of 200000 is read as 65536, 131072 and finally 3392 bytes.
    int32_t step = kFirstReadStep;
    while (have < count) {
        // Comparing the remainder with step, rather than adding step to have, keeps the sum below
        // within count and so within 32 bits.
        int32_t take = count - have < step ? count - have : step;
        uint8_t* bytes = data.resize(have + take);
        if (bytes == nullptr) {
            data.release();
            return BRV_ERROR(CString::emptyString,
                             "@brvstr_CAudioParamDataItemRaw_load_SizeError Invalid raw data size %1.",
                             CString::fromInt(count, 0, 10));
        }
        // bytes comes from this round's resize, as growing may move the buffer; the new part
        // starts after the have bytes already read.
        if (CErrorChain* chain = input.read(bytes + have, take)) {
            data.release();
            return BRV_PASS(chain, CString::emptyString);
        }
        have += take;
        // Doubling stops once step reaches 2^30, as the next one would overflow int32_t.
        if (step <= 0x3FFFFFFF)
            step *= 2;
    }
    return nullptr;
}

} // namespace brv
