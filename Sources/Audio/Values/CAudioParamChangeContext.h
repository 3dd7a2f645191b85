#pragma once

namespace brv {

class CAudioParamChangeQueue;
class CAudioParamChangeRecorder;
class CAudioParamReservedChanges;

/// What travels with every parameter write beside its change record: where undo is
/// recorded, where the change goes on its way to the audio side, and its time stamp.
///
/// Built by the writer on its stack for the length of one write; owns nothing. A parameter
/// filter passes a copy without the undo step to the writes of its destinations.
struct CAudioParamChangeContext
{
    /// The open undo step that records the write (before and after the store), or null.
    /// Not owned.
    CAudioParamChangeRecorder* undo = nullptr;
    /// When set, the write appends its change to this queue instead of announcing it to
    /// the collector: operations that set many parameters (a preset, an undo step, a reset)
    /// gather their changes and hand them over at once. Not owned.
    CAudioParamChangeQueue* queue = nullptr;
    /// Passed to the collector: the change reaches the bound process modules at once
    /// instead of with the next audio block.
    bool direct = false;
    /// Seconds. A deferred change carries a time relative to the block that dispatches it
    /// (0.0 for host automation); a direct change its absolute time on the audio clock.
    double time = 0.0;
    /// The audio thread's deferred write of one parameter (CAudioParamReservedChanges),
    /// opened by the writer: the collector queues the record made ahead instead of making
    /// one, under the lock the open holds. Belongs to the written parameter alone: never
    /// passed on to the writes that a write causes in other parameters. Not owned.
    CAudioParamReservedChanges* reserved = nullptr;
};

} // namespace brv
