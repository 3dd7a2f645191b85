#pragma once

#include <atomic>
#include <cstdint>

#include "Core/Bridges/CBridge.h"

namespace brv {

class CAudioParam;
class CParamInterfaceBase;

/// The audio side's listener of one parameter for one editor: one per "listen-param",
/// filed at the parameter collector's bridge base under the parameter, owned by the base's
/// parameter listener map under its listener id.
///
/// Every stored write of the parameter calls it, on the writing thread, inside the
/// parameter's lock and the collector's bridge-base lock. A write on the thread of the
/// editor that listens (its own changes, resets, undo moves and presets) is reported at once
/// with "update-param" (or "update-param-info" for a layout record). A write on any other
/// thread (host automation, host program changes, the audio thread), and every write the
/// host makes through its parameter entry whatever its thread (CAudioParamCollector::
/// CHostWrite: a host may automate from its user-interface thread, which is the editor's),
/// only marks the group it touched in room made with the listener (an atomic bit per group
/// 0..255, a flag for a new layout): it neither allocates nor takes a lock, so a host write
/// never waits on an editor, and however many values a host writes between two frames the
/// editor takes each group once. The editor's pump then asks for the marked groups'
/// current values ("send-touched-params").
class CParamInterfaceBaseParamListener : public CBridge
{
public:
    /// Groups that can be marked: those a value storage can hold.
    static constexpr int32_t kMarkedGroups = 256;
    static constexpr int32_t kMarkWords = kMarkedGroups / 64;

    /// base and param are borrowed; clientThread: the thread of the editor that listens.
    CParamInterfaceBaseParamListener(CParamInterfaceBase* base, CAudioParam* param, int32_t id, uint32_t clientThread);
    /// Detaches (CBridge).
    ~CParamInterfaceBaseParamListener() override = default;

    /// The bridge callback: the collector's CAudioParamNotice of one stored write.
    void onNotify(const CBridgeNotice* notice) override;

    /// Takes the marks made since the last call into groups (bit g of word g / 64 for group
    /// g) and clears them; returns whether a new layout was marked. Any thread.
    bool takeMarks(uint64_t (&groups)[kMarkWords]);

    CParamInterfaceBase* const base;   // not owned
    CAudioParam* const param;          // the collector's
    const int32_t id;
    const uint32_t clientThread;

private:
    std::atomic<uint64_t> touched[kMarkWords];
    std::atomic<bool> touchedLayout{false};

    CParamInterfaceBaseParamListener(const CParamInterfaceBaseParamListener&) = delete;
    CParamInterfaceBaseParamListener& operator=(const CParamInterfaceBaseParamListener&) = delete;
};

} // namespace brv
