#pragma once

#include "Core/Bridges/COwnedBridge.h"

namespace brv {

/// The kind of bridge whose base is an application-data store and whose key is an item
/// name: it is attached with the address of the item name (CBridge::attach with a
/// CString*), which the store's getKey turns into the item's id, and it hears every store
/// of that item in any instance of the process. It adds nothing to COwnedBridge; the
/// concrete classes (shared attributes, preset lists, the default preset, the global host
/// parameter, the controller table) supply onNotify.
template <class T>
class CApplicationDataBridge : public COwnedBridge<T>
{
public:
    explicit CApplicationDataBridge(T* owner = nullptr) : COwnedBridge<T>(owner) {}
};

} // namespace brv
