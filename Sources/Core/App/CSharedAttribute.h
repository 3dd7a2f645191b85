#pragma once

#include "Core/App/CApplicationDataBridge.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Base/CString.h"

namespace brv {

class CApplicationData;
class CSharedAttribute;

/// The bridge of a shared attribute to its store item: every store of the item posts
/// "update" to the owner, whoever stored it.
class CSharedAttributeBridge : public CApplicationDataBridge<CSharedAttribute>
{
public:
    void onNotify(const CBridgeNotice* notice) override;

private:
    // The set posted with "update", kept with its entries' room from one notice to the next
    // (the notices of one store come one at a time, under its bridge lock).
    CAttrMap posted;
};

/// A document object ("core:shared-attribute") that mirrors one text item of an
/// application-data store in one of its own attributes: how the settings of the editor work.
/// "is-global" chooses CGlobalData (else CLocalData), "attribute" names the mirrored
/// attribute, "data-name" the item (default: the object's name), "def-value" the text shown
/// while the item exists nowhere. Whatever shows a setting links to the mirrored attribute;
/// whatever changes one calls storeValue, and every shared attribute of that item in every
/// tree of the process then reads the item again on its own thread.
/// Owned by its parent; lives on the thread of its tree.
class CSharedAttribute : public CObject
{
public:
    CSharedAttribute();
    ~CSharedAttribute() override;

    /// Reads the attributes, attaches the bridge to the item and shows the item's text.
    /// Fails without "attribute" ("No attached attribute name specified.").
    [[nodiscard]] CErrorChain* init() override;
    /// Detaches from the store item: later stores no longer reach the object.
    void uninit() override;
    /// Handler of "update": sets the mirrored attribute to the item's text (the default
    /// while the item exists nowhere, and with one log line when it does not read), its
    /// handler run at once.
    [[nodiscard]] virtual CErrorChain* onUpdate();

    /// Writes text as the item (one stream string, tag "dstr"); the mirrored attribute follows
    /// when the store's notice comes back, whether or not the file could take it. A text that is
    /// no stream string (over 61440 bytes of UTF-8) fails and leaves the item as it was; a failed
    /// write of the file reports nothing here: the store holds it for the user to hear of
    /// (CApplicationData::storeSetting).
    [[nodiscard]] CErrorChain* storeValue(const CString& text);

    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);

    CSharedAttributeBridge bridge;
    CApplicationData* store = nullptr;  // not owned
    CString attributeName;
    CString dataName;
    CString defaultValue;

private:
    // The item written by storeValue, and the stream that encodes it, kept with their room:
    // a setting written at every frame of a drag asks for no memory.
    CMemoryWriteBuffer valueWriter;
    CDataBuffer valuePayload;

    static CErrorChain* onUpdateEntry(CObject* object);
};

} // namespace brv
