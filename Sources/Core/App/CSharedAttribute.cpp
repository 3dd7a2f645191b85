#include "Core/App/CSharedAttribute.h"

#include "Core/Objects/CAttrMap.h"
#include "Core/App/CGlobalData.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CDebugLog.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"

namespace brv {

namespace {

constexpr uint32_t kStringTag = CApplicationData::tagOf("dstr");

} // namespace

void CSharedAttributeBridge::onNotify(const CBridgeNotice* /*notice*/)
{
    // Runs on the storing thread, under the store's bridge lock: only post.
    static const CString update("update");
    postObjectEvent(owner, owner->fullName, update, posted);
}

CSharedAttribute::CSharedAttribute()
{
    bridge.owner = this;
}

CSharedAttribute::~CSharedAttribute() = default;

CObject* CSharedAttribute::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CSharedAttribute(), handlers);
}

void CSharedAttribute::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->eventHandlers.setEventHandler(CString("update"), &onUpdateEntry);
}

CErrorChain* CSharedAttribute::onUpdateEntry(CObject* object)
{
    if (CErrorChain* error = static_cast<CSharedAttribute*>(object)->onUpdate())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CSharedAttribute::init()
{
    if (CErrorChain* error = CObject::init())
        return BRV_PASS(error, fullName);
    if (getAttrBool(CString("is-global")))
        store = &CGlobalData::instance();
    else
        store = &CLocalData::instance();
    attributeName = getAttrString(CString("attribute"));
    if (attributeName.isEmpty())
        return BRV_ERROR(fullName, "@brvstr_CSharedAttribute_init_NoAttribute No attached attribute name specified.");
    dataName = getAttrString(CString("data-name"));
    if (dataName.isEmpty())
        dataName = getAttrString(CString("name"));
    defaultValue = getAttrString(CString("def-value"));
    bridge.attach(store, &dataName);
    if (CErrorChain* error = onUpdate())
        return BRV_PASS(error, fullName);
    return nullptr;
}

void CSharedAttribute::uninit()
{
    bridge.attach(nullptr, int64_t{0});
    CObject::uninit();
}

CErrorChain* CSharedAttribute::onUpdate()
{
    CDataBuffer payload;
    store->load(dataName, payload, kStringTag, false);
    CString text;
    bool isStored = payload.size() > 0;
    if (isStored) {
        CMemoryReader reader(payload.data(), payload.size());
        if (CErrorChain* error = reader.readString(text)) {
            // The item lives in the user's folder, where anything may stand. One that cannot
            // be read counts as none: an empty text would reach every linked attribute as a
            // value the user never chose (an empty colour scheme keeps every window shut).
            const CString reason = error->count() > 0 ? (*error)[0].narrowed() : CString::emptyString;
            delete error;
            debugLogFormat("Unable to read the stored setting '%s' (%s), using its default '%s'. // %s",
                           dataName.narrowed().text8(), reason.text8(), defaultValue.narrowed().text8(),
                           fullName.narrowed().text8());
            isStored = false;
        }
    }
    // The text is stored as it stands: "{...}" in a settings file is no reference or link,
    // so a file cannot rewire other objects' attributes. (The default comes from the
    // document and is read as the document's texts are.)
    if (!isStored) {
        if (CErrorChain* error = setAttrText(attributeName, defaultValue, true))
            return BRV_PASS(error, fullName);
        return nullptr;
    }
    if (readOnly || attributeName.isEmpty())
        return nullptr;
    auto* entry = attributes.findOrInsertString(attributeName);
    if (entry == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CSharedAttribute_onUpdate_NoMemory Out of memory setting a shared attribute.");
    entry->value.setText(text);
    if (CErrorChain* error = handleChange(attributeName, entry->value, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CSharedAttribute::storeValue(const CString& text)
{
    valueWriter.rewind();
    // What the item cannot hold must not replace what the user saved there.
    if (CErrorChain* error = valueWriter.writeString(text))
        return BRV_PASS(error, fullName);
    uint8_t* to = valuePayload.reuse(valueWriter.size());
    if (to == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CSharedAttribute_storeValue_NoMemory Out of memory storing a shared attribute.");
    valueWriter.copyInto(to);
    // The value is the process's whether or not its file takes it; a file that did not is the
    // user's to hear of, in the window where the change was made.
    store->storeSetting(dataName, valuePayload, this);
    return nullptr;
}

} // namespace brv
