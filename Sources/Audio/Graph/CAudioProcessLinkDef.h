#pragma once

#include <cstdint>

#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"

namespace brv {

struct CTypeHandlers;

/// Type "audio:process-link": a child of a container definition saying that output port
/// srcPort of the process srcName feeds input port dstPort of the process dstName, both
/// children of that container, "*" naming the container itself.
///
/// "src" and "dst": a process name, optionally "/" and a port in the framework's integer
/// syntax (decimal, or hexadecimal after "0x", "0X", "#" or "$", an optional "-"); no "/"
/// means port 0. "state-id": the link state the link belongs to, -1 (always active) when
/// absent or not an integer. "bypass-state-id": blank-separated ids of the container's
/// bypass states that remove the link while one of them is on; pieces that are not
/// integers of 0 or more are skipped.
///
/// Owned by its container definition's node in the shared document; built once, then only
/// read. Owns its two names and the id list.
class CAudioProcessLinkDef : public CObject
{
public:
    /// The type's factory: state -1, no bypass states, empty names, ports 0.
    static CObject* create(CTypeHandlers* handlers);

    /// Runs CObject::init, then reads and checks the attributes. Fails, in this order, with
    /// NoSrc, NoDst, SrcPortError, SrcNameError, DstPortError, DstNameError or StateError
    /// (a "state-id" below -1); fields read before the failure stay set.
    [[nodiscard]] CErrorChain* init() override;

    // --- fields, in this order

    int32_t stateId = -1;                      // "state-id"
    CSmallArray<int32_t, 8> bypassStateIds;    // "bypass-state-id", in order, duplicates kept
    CString srcName;                           // "src" before its first "/"
    int32_t srcPort = 0;                       // output port of the source
    CString dstName;                           // "dst" before its first "/"
    int32_t dstPort = 0;                       // input port of the destination

private:
    CAudioProcessLinkDef() = default;

    /// Splits an endpoint text at its first "/" into name and port (0 without "/", -1 when
    /// the text after it is no integer); fails with portError on a negative port, then with
    /// nameError on an empty name, %1 being text.
    [[nodiscard]] CErrorChain* readEndpoint(const CString& text, CString& name, int32_t& port, const char* portError,
                                            const char* nameError);
};

} // namespace brv
