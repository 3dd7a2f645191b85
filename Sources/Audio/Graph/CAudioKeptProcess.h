#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/CString.h"

namespace brv {

/// A child process that a container keeps while it is out of service, so that taking it
/// back makes nothing: a switch's alternative, a resampler's stage. The container unlinks it
/// and parks it; later it wakes it and links it in again.
///
/// While parked, no change of a parameter that it or any process below it reads is queued
/// for it: their bindings are held, and a held change only sets paramsChanged. Woken, the
/// process starts as a new one would at that moment: its pipeline and running state are
/// reset, its time is the container's, every process of the subtree reschedules at its
/// next step as at a first step (its modules updated from every parameter), and when a
/// change was held back each copy first takes its parameter's current values in place.
/// What it does not get back is what only its making draws: a new module's noise seed.
///
/// Owned by its container; the name is borrowed by the process. park and wake run on the
/// audio thread between steps (or while the graph is built) and allocate nothing.
struct CAudioKeptProcess : public CPooled
{
    CString name;                           // the process's name; borrowed by it
    CAudioProcessBase* process = nullptr;   // owned
    bool parked = false;
    bool paramsChanged = false;             // a change was held back while parked

    CAudioKeptProcess() = default;
    /// Deletes the process.
    ~CAudioKeptProcess();

    /// Holds back the bindings of the process and of every child it has in service.
    /// Nothing when there is no process or it is parked already.
    void park();
    /// Takes a parked process back into service at time (s), as a new one (see above).
    /// Nothing when it is not parked.
    void wake(double time);
    /// Resets the process, parked or not, and sets its time and that of every process in
    /// service below it to time (s): primed again beside its container's chain, it runs the
    /// step it is fed as a process made at that moment would, not every frame since it last
    /// ran. Nothing when there is no process.
    void restartAt(double time);

private:
    CAudioKeptProcess(const CAudioKeptProcess&) = delete;
    CAudioKeptProcess& operator=(const CAudioKeptProcess&) = delete;
};

} // namespace brv
