#include "Audio/Params/CAudioCCTable.h"

#include "Audio/Params/CAudioParam.h"
#include "Core/App/CApplicationData.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Base/CDebugLog.h"
#include "Core/Streams/CMemoryReader.h"

namespace brv {

namespace {

const CString& ccmapItem()
{
    static const CString name("ccmap");
    return name;
}

} // namespace

CObject* CAudioCCTable::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioCCTable(), handlers);
}

CAudioCCTable::CAudioCCTable() : CApplicationDataBridge<CAudioCCTable>(this) {}

CAudioCCTable::~CAudioCCTable()
{
    attach(nullptr, int64_t{0});
}

CErrorChain* CAudioCCTable::initChilds()
{
    if (CErrorChain* chain = CObject::initChilds())
        return BRV_PASS(chain, fullName);
    attach(&CLocalData::instance(), &ccmapItem());

    CLockScope hold(tableLock);
    for (CAudioParam*& slot : entries)
        slot = nullptr;
    CDataBuffer stored;
    CLocalData::instance().load(ccmapItem(), stored, CApplicationData::tagOf("adat"), false);
    if (stored.size() <= 0)
        return nullptr;
    // A damaged item is the user's file, not a fault of the instance: what was read stays.
    CErrorChain::logAndFree(readAssignments(stored.data(), stored.size()));
    return nullptr;
}

CErrorChain* CAudioCCTable::readAssignments(const uint8_t* data, int32_t size)
{
    CMemoryReader reader(data, size);
    uint32_t count = 0;
    if (CErrorChain* e = reader.readUInt32(&count))
        return BRV_PASS(e, fullName);
    // Every assignment takes at least eight bytes, so the count read cannot make the loop
    // outlast the data: the reader fails at the data's end.
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t number = 0;
        if (CErrorChain* e = reader.readUInt32(&number))
            return BRV_PASS(e, fullName);
        CString path;
        if (CErrorChain* e = reader.readString(path))
            return BRV_PASS(e, fullName);
        const int32_t controller = static_cast<int32_t>(number);
        if (controller < 0 || controller >= kControllerCount) {
            // The table has 128 entries; a number outside them names no controller.
            debugLogFormat("CAudioCCTable: controller %i of \"ccmap\" lies outside 0..127; assignment skipped",
                           controller);
            continue;
        }
        entries[controller] = dynamic_cast<CAudioParam*>(findObject(path));
    }
    return nullptr;
}

void CAudioCCTable::uninit()
{
    attach(nullptr, int64_t{0});
    CObject::uninit();
}

void CAudioCCTable::onNotify(const CBridgeNotice*) {}

CAudioParam* CAudioCCTable::entry(int32_t controller)
{
    if (controller < 0 || controller >= kControllerCount)
        return nullptr;
    CLockScope hold(tableLock);
    return entries[controller];
}

} // namespace brv
