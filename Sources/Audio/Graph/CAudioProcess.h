#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioKeptProcess.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"

namespace brv {

class CAudioBypassState;
class CAudioProcessBypassStateDef;
class CAudioProcessDefBase;
class CAudioProcessLinkDef;
struct CAudioProcessSlot;

/// One wanted link into a slot's process or into the container's own output. Within one use
/// array a use is identified by source, sourcePort and destPort.
struct CAudioLinkUse
{
    CAudioProcessSlot* source = nullptr;   // null: the container's own input
    int32_t sourcePort = 0;                // the source's output port; the container's port for its input
    int32_t destPort = 0;                  // unused when the destination is the container's output
    int32_t count = 0;                     // times the latest resolution asked for the link
    int32_t previousCount = 0;             // count as the resolution before left it
};

/// The place of one child definition in a container: its full name (the kept process's
/// name: the container's name, ".", the child's "name"), its definition and, while some
/// wanted link needs it, its process. A node ("audio:modNode") never gets a process: links
/// out of it stand for links out of whatever feeds it. A watcher (isWatcher) keeps its
/// process, parked, while no link needs it. Owned by the container's slotsByName.
struct CAudioProcessSlot : public CAudioKeptProcess
{
    bool isNode = false;
    /// A child that a bypass state of the container may leave out and that feeds nothing
    /// (no link leaves it, and it stands outside the automatic chain): a meter.
    bool isWatcher = false;
    CAudioProcessDefBase* def = nullptr;       // borrowed
    CSmallArray<CAudioLinkUse, 2> uses;        // the uses whose destination is this slot
    int32_t index = 0;                         // position in slots (1 for the first); the run order's key
    bool fed = false;                          // scratch of the feed check
};

/// The container process, the instance of an "audio:process-def" definition: a slot per
/// child definition that is not a prototype, and the bypass states of the definition.
///
/// It makes no child process when it is created. At its first step, and again in the step
/// in which one of its bypass states took a parameter change, it works out the links it
/// wants (the automatic chain of "is-auto-links" and the explicit links of link state -1,
/// less what bypassed states leave out), drops the uses of every child whose port 0 is not
/// fed from the container's own input, makes the processes newly wanted links need,
/// connects and disconnects, destroys the processes no link needs any more, and puts the
/// children in a run order in which each comes after its sources (updateSequence). It then
/// hands each step's input on to its children (stepDone) and runs them in that order. While
/// it has no output children its port 0 passes straight through.
///
/// Watchers (meters, which only read the signal) come and go while the audio runs, as
/// editors open and close: a watcher's process is made once and parked while its state
/// leaves it out, and taking it in or out makes and destroys nothing. At its first step and
/// at the first step after primeKeptAgain (the graph's set-up and the silent frame of every
/// resume, off the audio thread) the container rehearses: the step runs as though every
/// state that leaves out watchers alone were off, so that each watcher is made, linked and
/// runs its first step in the layout, rate and block size in use, and the rebuild at the
/// end of that step parks the watchers that their states leave out.
///
/// Joint runs: consecutive children of the run order that can step with each other
/// (canStepWith) and of which none feeds another run as one (runJointly), up to
/// kMaxJointRun of them: their steps go side by side, their output the same to the bit. In
/// a run order where each child comes after its sources, two consecutive children can
/// depend on each other only through a direct link, which feeds() sees. A child fed by an
/// earlier member may still join where it chains from that member (canChainFrom; not with
/// the environment's unchainedSteps).
///
/// Containers step side by side too (processJointly): sibling containers that feed none of
/// each other take their steps together, and where two or more have a step of the same
/// frame count and run orders of one shape (as many children, runs at the same places) their
/// children go position by position, the children at one position forming one joint run
/// where every pair can step with each other (a band's followers beside the other band's).
/// The shape is checked at every step, since a child container orders its children at its
/// own first step and again after a bypass change. A container some child of which takes
/// process-wide state in order (takesOrderedState) runs its children at once, as alone.
///
/// Made by createProcess (through CAudioProcessDef::newProcess); owned by its parent's slot
/// or by the host wrapper. The rebuilds make and destroy processes on the audio thread,
/// between steps, only after the first step's set-up or a bypass change. Nothing locks.
///
/// Sound forms: a child whose creation fails is neither wired nor run (a process whose init
/// failed is destroyed; its use is tried again at the next rebuild); a cycle of port-0
/// uses or of nodes counts as not fed instead of running forever.
class CAudioProcess : public CAudioProcessBase
{
public:
    /// Not a producer: its output is its output children's, or its port 0 passed through.
    CAudioProcess();
    /// Destroys the bypass states and the slots with their processes (no disconnect first).
    ~CAudioProcess() override;

    /// Builds the slots and bypass states. Fails with ProcessDefClassInvalid when def is not
    /// a container definition, with DupeName for a second child of one name (the slots made
    /// before it stay). Called by createProcess only.
    [[nodiscard]] CErrorChain* init() override;
    /// The base reset, then that of each process of the run order.
    void reset() override;
    /// The children in service pass it on, and so does each parked watcher; the next step
    /// rehearses the watchers again.
    void primeKeptAgain() override;
    /// The container's own steps, each followed by its children in run order; the wiring is
    /// redone first in a step whose sequenceDirty is set. Audio thread.
    void process() override;
    /// Steady unless its sequence is to be rebuilt or it is rehearsing its watchers.
    bool replaysSteadily() const override { return sequenceDirty == 0 && !rehearsing; }
    /// Disconnects every active child, then the container itself.
    void disconnectAll() override;
    /// Every slot's process in service.
    void visitChildren(void (*visit)(CAudioProcessBase* child, void* user), void* user) const override;
    /// Another plain container (this class exactly; a subclass may extend process).
    bool canStepWith(const CAudioProcessBase* other) const override;
    /// The children in service (those with a count in activeUses).
    int32_t activeChildCount() const;
    /// True while the run order waits for a rebuild or rehearses, or when a child in it says so.
    bool takesOrderedState() const override;
    /// Port 0, once the wiring stands and nothing is queued or pending: what the children
    /// its input is forwarded to read of it. False while the port passes straight through.
    bool settledInputReads(int32_t portId, uint32_t& tags) const override;
    /// The members' step loops side by side (see the class comment), each member's output
    /// the same to the bit as its process() alone. Fixed tables: allocates nothing.
    void processJointly(CAudioProcessBase* const* members, int32_t count) override;
    /// Takes the container's due changes: a bypass state's parameter is stored into its
    /// copies, and a state that takes a change makes this step rebuild the wiring. Every due
    /// change is consumed.
    void prepare() override;

    /// Makes the slot of one child definition (inside init); DupeName for a taken name,
    /// NoMemory when the slot or its entries could not be made.
    [[nodiscard]] CErrorChain* addProcess(CAudioProcessDefBase* child);
    /// Makes the record of one bypass-state definition and listens to its parameters;
    /// NoMemory when the record or its entries could not be made.
    [[nodiscard]] CErrorChain* addBypassState(CAudioProcessBypassStateDef* stateDef);

    /// The whole rebuild: uses, feed check, wiring, run order, joint runs.
    void updateSequence();
    /// Greedy joint runs from the front of sequence[0..n) (each child after its sources):
    /// at the first child of each run lengths gets the run's length, and so do the run's
    /// other children. With separate every run is 1 long; chains lets a member fed by an
    /// earlier one join where it canChainFrom it.
    static void findJointRuns(CAudioProcessBase* const* sequence, int32_t n, int32_t* lengths, bool separate,
                              bool chains);
    /// The members of a joint run handed to processJointly, as P, into out (room for
    /// kMaxJointRun); returns how many went there. The parent never makes a longer run: what
    /// would not fit runs on its own here.
    template <class P>
    static int32_t jointMembers(CAudioProcessBase* const* members, int32_t count, P** out)
    {
        for (int32_t i = kMaxJointRun; i < count; ++i)
            members[i]->process();
        const int32_t fits = count < kMaxJointRun ? count : kMaxJointRun;
        for (int32_t i = 0; i < fits; ++i)
            out[i] = static_cast<P*>(members[i]);
        return fits;
    }
    /// Of members[0..count) (count at most kMaxJointRun) those marked waiting, in groups:
    /// the first still waiting with every later one whose step is as many frames long and
    /// for which same(first, later) holds; each group goes to run(group, size) in turn.
    /// Clears waiting. The side-by-side steps of containers and switches group this way.
    template <class P, class Same, class Run>
    static void runInGroups(P* const* members, bool* waiting, int32_t count, const Same& same, const Run& run)
    {
        for (int32_t i = 0; i < count; ++i) {
            if (!waiting[i])
                continue;
            P* group[kMaxJointRun];
            int32_t grouped = 0;
            for (int32_t j = i; j < count; ++j) {
                if (!waiting[j] || (j > i && (members[j]->stepFrames != members[i]->stepFrames
                                              || !same(members[i], members[j]))))
                    continue;
                waiting[j] = false;
                group[grouped++] = members[j];
            }
            run(group, grouped);
        }
    }
    /// Steps members[0..count) (count at most kMaxJointRun) in lockstep until every one is
    /// through: each step begin(member, done) starts a live member's step, sets done where it
    /// is the member's last, and answers whether the member still waits to run; the waiting
    /// ones then go in groups as runInGroups(members, waiting, count, same, run) makes them.
    /// The side-by-side steps of containers and switches run this way.
    template <class P, class Begin, class Same, class Run>
    static void stepInLockstep(P* const* members, int32_t count, const Begin& begin, const Same& same, const Run& run)
    {
        bool live[kMaxJointRun];
        for (int32_t i = 0; i < count; ++i)
            live[i] = members[i]->nextStep();
        for (;;) {
            bool any = false;
            bool done[kMaxJointRun] = {};
            bool waiting[kMaxJointRun] = {};
            for (int32_t i = 0; i < count; ++i) {
                if (!live[i])
                    continue;
                any = true;
                waiting[i] = begin(members[i], done[i]);
            }
            if (!any)
                return;
            runInGroups(members, waiting, count, same, run);
            for (int32_t i = 0; i < count; ++i)
                if (live[i])
                    live[i] = !done[i] && members[i]->nextStep();
        }
    }
    /// Runs sequence[0..n) in order, each run of lengths (as findJointRuns leaves them; past
    /// lengthCount every child runs alone) as one.
    static void runInRuns(CAudioProcessBase* const* sequence, int32_t n, const int32_t* lengths, int32_t lengthCount);

    // --- fields after the base's, in this order

    CSmallArray<CAudioLinkUse, 2> outputUses;
    CStringMap<CAudioProcessSlot*> slotsByName;               // slots owned
    CSmallArray<CAudioProcessSlot*, 4> slots;                 // document order
    CSmallArray<CAudioBypassState*, 4> bypassStateRecords;    // owned, document order
    CIntMap<CAudioBypassState*> bypassStateById;              // the later of one id wins
    uint8_t sequenceDirty = 0;
    /// Set by a rebuild that rehearses the watchers, cleared by the rebuild at the end of its step.
    bool rehearsing = false;
    /// The watchers were rehearsed since the container was made or last primed again.
    bool watchersRehearsed = false;
    bool hasWatchers = false;
    /// By key (a slot's index, and 0 for the container's own output) the connected uses
    /// naming it: a slot's process is in service while its count is above 0. Sized with the
    /// slots, so that children taken in and out of service need no room.
    CSmallArray<int32_t, 16> activeUses;
    /// Scratch of collectUses: the slots of the automatic chain, kept for the next rebuild.
    CSmallArray<CAudioProcessSlot*, 16> autoChain;
    CSmallArray<CAudioProcessBase*, 4> sequence;              // run order; borrowed
    /// Beside sequence: at the first child of a run the run's length (1: it runs alone);
    /// the entries of the run's other children are not read.
    CSmallArray<int32_t, 4> runLengths;

private:
    /// The container's own part of a step once nextStep found one: the rewiring when due,
    /// time, the input handed on to the children. True when every input is used up.
    bool beginStep();
    /// The step's children in run order, each run as one.
    void runChildren();
    /// The length of the run starting at child position k of the run order.
    int32_t runLengthAt(int32_t k) const { return k < runLengths.count() ? runLengths[k] : 1; }
    /// Whether other's run order has as many children as this one's, its runs at the same
    /// places.
    bool sameShape(const CAudioProcess* other) const;
    /// The children of group[0..count) (in one step, of one shape) position by position.
    static void runChildrenSideBySide(CAudioProcess* const* group, int32_t count);
    /// Marks the watchers among the slots and the states that leave out watchers alone (init).
    void findWatchers();
    void collectUses();
    /// Clears the uses whose source is a child that the feed check found not fed.
    void dropUsesFromUnfed();
    /// Counts one wanted link; destination null is the container's output.
    void addUse(CAudioProcessSlot* source, int32_t sourcePort, CAudioProcessSlot* destination, int32_t destPort);
    /// The links out of node stand for links from each source feeding it (through port 0).
    void expandNode(CAudioProcessSlot* node, CAudioProcessSlot* destination, int32_t destPort, int32_t depth = 0);
    /// The slot of name, none when there is none or its definition is bypassed.
    CAudioProcessSlot* findActiveSlot(const CString& name) const;
    bool isBypassed(const CAudioProcessDefBase* child) const;
    bool isLinkBypassed(const CAudioProcessLinkDef* link) const;
    bool isStateOn(int32_t id) const;
    /// Whether port 0 of slot is fed, through wanted links, from the container's input.
    bool isFedFromInput(CAudioProcessSlot* slot) const;
    void applyUses(CAudioProcessSlot* destination, CSmallArray<CAudioLinkUse, 2>& uses);
    /// Disconnects one use that was connected and gives back its activeUses references.
    void disconnectUse(const CAudioLinkUse& use, CAudioProcessSlot* destination);
    /// Connects one newly wanted use; false (nothing connected) when a process it needs
    /// could not be made.
    bool connectUse(const CAudioLinkUse& use, CAudioProcessSlot* destination);
    /// Makes slot's process when it has none, wakes a parked one; false when making it
    /// failed (logged).
    bool makeProcess(CAudioProcessSlot* slot);
    /// Adds one reference to the entry of key; removes one, destroying the slot's process
    /// (parking a watcher's) with the entry's last. retainEntry is false, nothing counted,
    /// for a key the container has no entry for.
    [[nodiscard]] bool retainEntry(int32_t key);
    void releaseEntry(int32_t key);
    void buildRunOrder();
    /// runLengths from sequence: greedy runs from the front.
    void findJointRuns();
    CSmallArray<CAudioLinkUse, 2>& usesOf(CAudioProcessSlot* destination);
};

} // namespace brv
