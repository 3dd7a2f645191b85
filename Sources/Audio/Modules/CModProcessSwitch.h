#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioKeptProcess.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Modules/CModProcessSwitchDef.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"

namespace brv {

struct CAudioParamValue;

/// A process switch ("audio:modProcessSwitch"): a container that runs, in its place, the
/// alternative of its definition that "index" selects (rounded; "def-index" when no item
/// has it; none when neither exists, and then its input passes straight through). An
/// all-pass bank chains "count" − element − 1 children, one per following element of its
/// stack. Whenever the rounded "index" or "count" changes, the children in service are
/// parked and the selected ones taken into service in their place, at the step boundary
/// where the change falls: there is no crossfade, and each child taken starts as a new one
/// would (CAudioKeptProcess::wake: reset, rescheduled, its parameters' current values). The
/// switch's output is its last child's.
///
/// Made by createProcess; owned by its container's slot. At its first build (the graph's
/// first step, which the host wrapper runs when the host resumes) the switch makes a
/// process of every alternative; those not selected run that one step beside the selected
/// one, so that whatever they make at their first step (a container's children, a
/// terminal's modules) exists, and are then parked; each is then linked to the switch's
/// consumers and unlinked once, so that taking it into service makes no input there. When
/// the host resumes (primeKeptAgain) they run such a step again, in the layout, rate and
/// block size the host resumes with. A switch then makes and destroys
/// nothing: it unlinks, parks, wakes and links, allocating nothing once every connection
/// has been made once. An all-pass bank makes the children of a count when the count is
/// first asked for, and keeps them from then on. Children are owned by the switch with
/// their names. An alternative whose creation fails is logged, left out of the chain (the
/// others are chained without it), and made again at the next reset.
///
/// Switches step side by side (processJointly) where they feed none of each other: a
/// crossover's low-pass beside its high-pass, both reading one signal. In a step the members
/// whose steps have the same frame count and whose chains are as long run their children
/// position by position, the children at one position forming one joint run where every
/// pair can step with each other, so their filters share lanes calls.
class CModProcessSwitch : public CAudioProcessBase
{
public:
    /// One child the switch owns: an alternative (its item) for one element.
    struct Child : public CAudioKeptProcess
    {
        const CModProcessSwitchDef::Item* item = nullptr;
        int32_t element = 0;
        bool primed = false;    // has run its first step
    };

    /// Not a producer: its output is its last child's.
    CModProcessSwitch();
    /// Destroys the children, in service last first, then the parked ones.
    ~CModProcessSwitch() override;

    /// Binds "index" (index 0) and "count" (index 1).
    void bindParams() override;
    /// The base's reset, then each child's in service, in chain order. After the first build
    /// an alternative that could not be made is made again here (the host's stop or start,
    /// off the audio thread).
    void reset() override;
    /// The children in service pass it on; each parked alternative is reset to the switch's
    /// time (CAudioKeptProcess::restartAt), passes it on below itself and runs the coming
    /// step beside the chain again: that step alone, however long it waited.
    void primeKeptAgain() override;
    /// Applies a change of the rounded index or count: the chain is rebuilt.
    void prepare() override;
    /// Hands each step's input to the first child and runs the children in chain order.
    void process() override;
    /// Steady unless it is priming alternatives (which rewires it after they ran).
    bool replaysSteadily() const override { return priming.isEmpty(); }
    /// Every child's disconnectAll, first to last, then the switch's own.
    void disconnectAll() override;
    /// The children in service.
    void visitChildren(void (*visit)(CAudioProcessBase* child, void* user), void* user) const override;
    /// Another switch (this class exactly).
    bool canStepWith(const CAudioProcessBase* other) const override;
    /// The members' steps side by side (see the class comment), each member's output the
    /// same to the bit as its process() alone. Where some child takes process-wide state in
    /// order, or a member still primes its alternatives, the members run one after another.
    /// Fixed tables: allocates nothing.
    void processJointly(CAudioProcessBase* const* members, int32_t count) override;

    CAudioParamValue* indexValue = nullptr;    // the process's copies (borrowed)
    int32_t indexMask = 0;
    CAudioParamValue* countValue = nullptr;
    int32_t countMask = 0;
    int32_t currentIndex = -99999;
    int32_t currentCount = -1;
    CSmallArray<CAudioProcessBase*, 4> children;   // the chain's processes, in order (borrowed)
    CSmallArray<Child*, 4> chain;                  // owned: in service, chain order
    CSmallArray<Child*, 4> parked;                 // owned: out of service
    CSmallArray<Child*, 4> priming;                // borrowed from parked: fed this step only
    bool alternativesMade = false;

private:
    /// The child name of item: the switch's name, "." and the item's child name when it has one.
    CString childNameOf(const CModProcessSwitchDef::Item& item) const;
    /// Makes a child of item for element, parked; null (logged) when it cannot be made.
    Child* makeChild(const CModProcessSwitchDef::Item* item, int32_t element);
    /// Makes the parked child of every alternative that has none (not for an all-pass bank).
    void makeAlternatives();
    /// The parked child of item for element, taken out of parked; null when there is none.
    Child* takeParked(const CModProcessSwitchDef::Item* item, int32_t element);
    /// Unlinks the children in service and parks them.
    void parkChain();
    /// Wakes (or makes) and links the children of the current index and count.
    void build();
    /// Feeds every parked child that has never run from this step on (primeFed parks them).
    void primeAlternatives();
    /// Runs the children fed to prime them, unlinks and parks them.
    void finishPriming();
    /// The children of group[0..count) (in one step, chains as long) position by position.
    static void runChildrenSideBySide(CModProcessSwitch* const* group, int32_t count);

    CModProcessSwitch(const CModProcessSwitch&) = delete;
    CModProcessSwitch& operator=(const CModProcessSwitch&) = delete;
};

} // namespace brv
