#pragma once

#include <cstdint>

#include "Core/Base/CAllocator.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"

namespace brv {

class CAudioParamAllocDef;
class CAudioParamCollector;
class CAudioParamDef;
class CAudioParamFilterDef;
class CAudioParamRemapDef;
class CAudioProcessBase;
struct CAudioProcessEnv;

/// The common base of every process definition: the document object from which the process
/// tree makes its process instances (a module type such as "audio:modGain", or the container
/// "audio:process-def"). Not a document type itself; each derived class adds its own
/// attributes and newProcess.
///
/// init reads the settings every process understands; initChilds collects the parameter
/// children of the node (parameter definitions, allocations, scopes, remappings, filters)
/// into the bindings below and completes each allocation with its parameter definition and
/// scope. Two services serve the making of an instance: resolveName and acquireGlobalParams.
///
/// Owned by its parent in the shared document's tree; built once per process, then only
/// read, from any thread, by every instance of every plug-in instance of the process.
/// Instances keep a plain pointer to it and must not outlive the shared document. The
/// bindings point at children of the node, which the tree owns; only the ParamItem records
/// are owned here.
class CAudioProcessDefBase : public CObject
{
public:
    /// One parameter definition of the node: the definition (borrowed) and its path below an
    /// instance, "." + its "name", or "." + group + "." + name for a parameter inside a
    /// "core:object" grouping child. Owned by paramItems.
    struct ParamItem : public CPooled
    {
        CAudioParamDef* def = nullptr;
        CString path;
    };

    /// Frees the bindings' storage and the ParamItem records; the children they point to
    /// belong to the tree.
    ~CAudioProcessDefBase() override;

    /// Runs CObject::init, then reads the eighteen settings. A negative "stack-index-shift"
    /// fails with InvalidStackIndexShift; the settings stay read.
    [[nodiscard]] CErrorChain* init() override;
    /// Runs CObject::initChilds, then collects the bindings from the children in document
    /// order and completes the allocations. Nothing past the base's step fails: names that
    /// match nothing have no effect.
    [[nodiscard]] CErrorChain* initChilds() override;

    /// A new, uninitialised process of the definition's class, owned by the caller, or null
    /// when memory runs out. Reads nothing of the definition; the process tree fills the
    /// instance and runs its init.
    [[nodiscard]] virtual CAudioProcessBase* newProcess() = 0;

    /// Makes a process of this definition and stores it in *slot (a process the slot held is
    /// destroyed first). The class: a multiband process when "is-multiband" is set and
    /// notMultiband is false; else a stack when "is-stacked" is set and asStackElement is
    /// false; else newProcess. name (borrowed, outliving the process) is its full name; env
    /// (borrowed) the instance's environment; time in seconds; elementIndex gets
    /// "stack-index-shift" added. Unless asStackElement or notMultiband: registers the
    /// remappings as aliases in the collector, acquires the global parameters and creates the
    /// parameter filters (a failing filter destroys the new process; *slot unchanged). Then
    /// bindParams and init; a failing init leaves the process in *slot and returns the chain.
    /// A process that was refused any block while it was made is no process: before init it
    /// is destroyed (*slot unchanged), after init it stays in *slot; either way the call
    /// fails with "Out of memory.".
    /// Graph set-up, or the audio thread inside a container's rebuild.
    [[nodiscard]] CErrorChain* createProcess(CAudioProcessBase** slot, CString* name, CAudioProcessEnv* env,
                                             double time, int32_t groupIndex, int32_t elementIndex,
                                             bool asStackElement, bool hasGroupIndex, bool notMultiband);

    /// The full name that name, written relative to an instance whose full name is base,
    /// stands for: "/x" is the absolute x; each leading "^" drops base's last segment (all of
    /// it when base has no "."); the rest, when any, is appended after a "." (a leading "." of
    /// the rest is that "."). An empty name gives base.
    static CString resolveName(const CString& name, const CString& base);

    /// Makes sure every global parameter of the definition (persistent, storable or global)
    /// exists in collector under processName + the item's path. A parameter the collector
    /// already holds is left alone: the first instance to acquire it defines it. A new one
    /// takes the definition's information and default values as a direct change at time
    /// (seconds on the audio clock, the instance's start time), so that modules bound to it
    /// later see them without waiting for a block. Graph set-up only: while the host does not
    /// process, or on the audio thread between steps. Out of memory it stops at the first
    /// parameter it could not make or define whole and returns false.
    [[nodiscard]] bool acquireGlobalParams(const CString& processName, CAudioParamCollector* collector, double time);
    /// Whether a process of this definition named processName would find, at its making,
    /// every parameter it makes for itself already in collector: its global parameters and
    /// the parameters its remaps lead to (a target with a link of its own counts as found).
    /// Looks up without a lock; creates nothing. Any thread.
    bool madeParamsExist(const CString& processName, CAudioParamCollector* collector) const;

    // --- settings read by init, in this order. Text settings refer to the attribute's own
    // text (the shared empty string when absent), which stays valid as the definition never
    // changes.

    bool isStacked = false;                  // "is-stacked"
    bool isSmoothUpdate = false;             // "is-smooth-update"
    const CString* multibandFreqParam = &CString::emptyString;   // "multiband-freq-param"
    const CString* multibandCountParam = &CString::emptyString;  // "multiband-count-param"
    const CString* stackParam = &CString::emptyString;           // "stack-param"
    int32_t stackIndexShift = 0;             // "stack-index-shift", 0 or more
    bool isMultiband = false;                // "is-multiband"
    bool isChannelStack = false;             // "is-channel-stack"
    bool isTerminalWhole = false;            // "is-terminal-whole"
    bool isPrototype = false;                // "is-prototype"
    bool isOutOfOrder = false;               // "is-outoforder"
    bool isGroup0 = false;                   // "is-group0"
    bool isElement0 = false;                 // "is-element0"
    /// "bypass-state-id": the container's bypass state that leaves an instance out while on.
    /// Absent is 0, a state like any other; documents write -1 for none.
    int32_t bypassStateId = 0;
    bool useAllParamGroups = false;          // "use-all-param-groups"
    bool useAllParamElements = false;        // "use-all-param-elements"
    bool useTimeShift = false;               // "use-time-shift"
    bool isWeightedInput = false;            // "is-weighted-input"

    // --- bindings collected by initChilds (pointers borrowed from the tree)

    /// "audio:param-alloc" children by their index; a later one with the same index wins.
    CIntMap<CAudioParamAllocDef*> paramAllocs;
    CSmallArray<CAudioParamRemapDef*, 4> remapDefs;     // in document order
    CSmallArray<CAudioParamFilterDef*, 4> filterDefs;   // in document order
    /// Allocation indices of the parameters that "smooth-update-params" names.
    CSmallArray<int32_t, 8> smoothUpdateIndices;
    CSmallArray<ParamItem*, 4> paramItems;              // owned, in document order

protected:
    CAudioProcessDefBase() = default;
};

} // namespace brv
