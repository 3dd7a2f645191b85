#include "Audio/Values/CAudioParamData.h"

#include "Audio/Values/CAudioParamLayout.h"

#include <cmath>

#include "Audio/Values/CAudioParamDataItemRaw.h"
#include "Audio/Values/CAudioParamDataItemString.h"
#include "Core/Base/RoundToInt32.h"
#include "Core/Streams/StreamBytesLeft.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Base/CString.h"

namespace brv {

namespace {

// The smallest stored item: its id, its type code and an empty content's 32-bit count.
constexpr int64_t kSmallestStoredItem = 12;

} // namespace

int32_t CAudioParamData::idOfValue(double value)
{
    return brv::roundToInt32(value, 0);
}

int32_t CAudioParamData::storeNew(CAudioParamDataItem* item)
{
    // The id wraps like the 32-bit counter it is; four billion ids in one set's life do not
    // occur.
    int32_t id = static_cast<int32_t>(static_cast<uint32_t>(lastGivenId) + 1u);
    lastGivenId = id;
    // Out of memory: no item, as for an element that names none.
    if (item == nullptr || !storeAt(id, item))
        return 0;
    return id;
}

bool CAudioParamData::storeAt(int32_t id, CAudioParamDataItem* item)
{
    CIntMap<CAudioParamDataItem*>::Node* node = items.findOrInsert(id);
    if (node == nullptr) {
        delete item;
        return false;
    }
    delete node->value;
    node->value = item;
    return true;
}

int32_t CAudioParamData::addString(const CString& text)
{
    return storeNew(new CAudioParamDataItemString(text));
}

int32_t CAudioParamData::addRaw()
{
    return storeNew(new CAudioParamDataItemRaw());
}

int32_t CAudioParamData::copyItem(int32_t sourceId, const CAudioParamData& source)
{
    CAudioParamDataItem* original = source.findItem(sourceId);
    if (original == nullptr)
        return 0;
    return storeNew(original->clone());
}

void CAudioParamData::removeItem(int32_t id)
{
    CIntMap<CAudioParamDataItem*>::Node* node = items.find(id);
    if (node == items.end())
        return;
    CAudioParamDataItem* item = node->value;
    items.erase(node);
    delete item;
}

CAudioParamDataItem* CAudioParamData::findItem(int32_t id) const
{
    CIntMap<CAudioParamDataItem*>::Node* node = items.find(id);
    return node == items.end() ? nullptr : node->value;
}

const CString& CAudioParamData::getString(int32_t id) const
{
    CAudioParamDataItem* item = findItem(id);
    if (item == nullptr || item->getType() != CAudioParamDataItem::kTypeString)
        return CString::emptyString;
    return static_cast<CAudioParamDataItemString*>(item)->text;
}

void CAudioParamData::clear()
{
    for (CIntMap<CAudioParamDataItem*>::Node* node : items)
        delete node->value;
    items.clear();
    lastGivenId = 0;
}

void CAudioParamData::assign(const CAudioParamData& other)
{
    if (&other == this)
        return;
    clear();
    lastGivenId = other.lastGivenId;
    for (CIntMap<CAudioParamDataItem*>::Node* node : other.items)
        storeAt(node->key, node->value->clone());
}

CErrorChain* CAudioParamData::save(COutputStream& output) const
{
    if (CErrorChain* chain = output.writeUInt32(static_cast<uint32_t>(items.size())))
        return BRV_PASS(chain, CString::emptyString);
    for (CIntMap<CAudioParamDataItem*>::Node* node : items) {
        if (CErrorChain* chain = output.writeUInt32(static_cast<uint32_t>(node->key)))
            return BRV_PASS(chain, CString::emptyString);
        if (CErrorChain* chain = output.writeUInt32(static_cast<uint32_t>(node->value->getType())))
            return BRV_PASS(chain, CString::emptyString);
        if (CErrorChain* chain = node->value->save(output))
            return BRV_PASS(chain, CString::emptyString);
    }
    return nullptr;
}

CErrorChain* CAudioParamData::load(CInputStream& input)
{
    clear();
    uint32_t count;
    if (CErrorChain* chain = input.readUInt32(&count))
        return BRV_PASS(chain, CString::emptyString);
    // A count with its top bit set is no item count at all: taking it as an empty set would
    // leave the stream inside the record for whatever is read after it.
    int64_t left = bytesLeftIn(input);
    if (count > static_cast<uint32_t>(CAudioParamLayout::kMaxItems) ||
        (left >= 0 && int64_t{count} * kSmallestStoredItem > left))
        return BRV_ERROR(CString::emptyString, "@brvstr_CAudioParamData_load_CountError Invalid item count %1.",
                         CString::fromReal(static_cast<double>(count), 0));

    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id;
        uint32_t type;
        if (CErrorChain* chain = input.readUInt32(&id))
            return BRV_PASS(chain, CString::emptyString);
        int32_t signedId = static_cast<int32_t>(id);
        // Id 0 names no item, and the ids this set gives out count up from the largest
        // stored one: a stored id of 0 or below cannot be told apart from "no item" or from
        // an id the set will give out later.
        if (signedId <= 0)
            return BRV_ERROR(CString::emptyString, "@brvstr_CAudioParamData_load_IdError Invalid item id %1.",
                             CString::fromInt(signedId, 0, 10));
        if (signedId > lastGivenId)
            lastGivenId = signedId;
        if (CErrorChain* chain = input.readUInt32(&type))
            return BRV_PASS(chain, CString::emptyString);

        CAudioParamDataItem* item;
        if (type == CAudioParamDataItem::kTypeString)
            item = new CAudioParamDataItemString();
        else if (type == CAudioParamDataItem::kTypeRaw)
            item = new CAudioParamDataItemRaw();
        else
            return BRV_ERROR(CString::emptyString,
                             "@brvstr_CAudioParamData_load_TypeError Unknown data type %1 encountered",
                             CString::fromInt(static_cast<int32_t>(type), 0, 10));
        if (item == nullptr || !storeAt(signedId, item))
            return BRV_ERROR(CString::emptyString, "@brvstr_CAudioParamData_load_NoMemory Out of memory reading data items.");
        if (CErrorChain* chain = item->load(input))
            return BRV_PASS(chain, CString::emptyString);
    }
    return nullptr;
}

} // namespace brv
