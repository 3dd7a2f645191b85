#pragma once

#include <cstdint>

#include "Core/App/CApplicationDataBridge.h"
#include "Core/Objects/CObject.h"
#include "Platform/CCriticalSection.h"

namespace brv {

class CAudioParam;
struct CTypeHandlers;

/// The table from MIDI controller numbers to parameters ("audio:cctable", object
/// "plugin.cctable"), loaded once when the instance's tree is built from the product's
/// application-data item "ccmap" (CLocalData, a block tagged "adat": a 32-bit count, then
/// per assignment a 32-bit controller number and the parameter's object path as a stream
/// string). Nothing in the product consults it yet: the host adapter drops MIDI events.
///
/// Owned by its parent in the instance's tree. Its bridge follows the item but does
/// nothing, so a later change reaches only instances made afterwards. tableLock guards the
/// entries while they are loaded; it is a leaf (nothing is taken under it but the store's
/// own lock while the item is read).
class CAudioCCTable : public CObject, public CApplicationDataBridge<CAudioCCTable>
{
public:
    /// MIDI controller numbers 0 to 127.
    static constexpr int32_t kControllerCount = 128;

    /// The type's factory: every entry empty, bridge unattached.
    static CObject* create(CTypeHandlers* handlers);

    CAudioCCTable();
    /// Detaches the bridge.
    ~CAudioCCTable() override;

    /// The object's own step, then the bridge attached to "ccmap" and the table filled from
    /// it. An assignment whose controller lies outside 0..127 is skipped and logged; one
    /// whose path names no CAudioParam leaves its entry empty; a damaged item stops the
    /// reading with one log line and keeps what was read. Fails only when the object's own
    /// step fails.
    [[nodiscard]] CErrorChain* initChilds() override;
    /// Detaches the bridge, then the object's own uninit.
    void uninit() override;
    /// The item changed in some instance: nothing (see the class comment).
    void onNotify(const CBridgeNotice* notice) override;

    /// The parameter of controller (0..127), or null; null for any other number.
    CAudioParam* entry(int32_t controller);

    CCriticalSection tableLock;
    CAudioParam* entries[kControllerCount] = {};    // not owned

private:
    /// Reads the stored assignments from data (size bytes) into entries. Under tableLock.
    [[nodiscard]] CErrorChain* readAssignments(const uint8_t* data, int32_t size);

    CAudioCCTable(const CAudioCCTable&) = delete;
    CAudioCCTable& operator=(const CAudioCCTable&) = delete;
};

} // namespace brv
