#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioProcessBase.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"

namespace brv {

class CModProcessSwitchDef;
struct CAudioParamValue;

/// A process switch ("audio:modProcessSwitch"): a container that runs, in its place, the
/// alternative of its definition that "index" selects (rounded; "def-index" when no item
/// has it; none when neither exists, and then its input passes straight through). An
/// all-pass bank chains "count" − element − 1 children, one per following element of its
/// stack. Whenever the rounded "index" or "count" changes the children are destroyed and the
/// selected ones made afresh, at the step boundary where the change falls: there is no
/// crossfade, and the new children start from fresh state. The switch's output is its last
/// child's.
///
/// Made by createProcess; owned by its container's slot. Children are made, wired and
/// destroyed on the audio thread inside prepare (a rebuild, which allocates); the switch owns
/// them and their name. The parameters of every alternative are made at the first build. A child whose creation fails is logged, destroyed and left out of
/// the chain: the others are chained without it.
///
/// Switches step side by side (processJointly) where they feed none of each other: a
/// crossover's low-pass beside its high-pass, both reading one signal. In a step the members
/// whose steps have the same frame count and whose chains are as long run their children
/// position by position, the children at one position forming one joint run where every
/// pair can step with each other, so their filters share lanes calls.
class CModProcessSwitch : public CAudioProcessBase
{
public:
    /// Not a producer: its output is its last child's.
    CModProcessSwitch();
    /// Destroys the children, last first.
    ~CModProcessSwitch() override;

    /// Binds "index" (index 0) and "count" (index 1).
    void bindParams() override;
    /// The base's reset, then each child's, in chain order.
    void reset() override;
    /// Applies a change of the rounded index or count: the chain is rebuilt.
    void prepare() override;
    /// Hands each step's input to the first child and runs the children in chain order.
    void process() override;
    /// Every child's disconnectAll, first to last, then the switch's own.
    void disconnectAll() override;
    /// Another switch (this class exactly).
    bool canStepWith(const CAudioProcessBase* other) const override;
    /// The members' steps side by side (see the class comment), each member's output the
    /// same to the bit as its process() alone. Where some child takes process-wide state in
    /// order the members run one after another. Fixed tables: allocates nothing.
    void processJointly(CAudioProcessBase* const* members, int32_t count) override;

    CAudioParamValue* indexValue = nullptr;    // the process's copies (borrowed)
    int32_t indexMask = 0;
    CAudioParamValue* countValue = nullptr;
    int32_t countMask = 0;
    int32_t currentIndex = -99999;
    int32_t currentCount = -1;
    CString childName;                          // the children's name; they borrow it
    CSmallArray<CAudioProcessBase*, 4> children;   // owned, chain order
    bool alternativesParamsMade = false;

private:
    /// Once, at the first build (the graph's first blocks): makes a process of every
    /// alternative and destroys it again, before the selected one is built. What an
    /// alternative creates in the collector (its global parameters, the targets of its
    /// links) then exists before a switch to it, and the block that carries the switch binds
    /// to parameters that exist: no collector lock, no registry offered a new parameter.
    void makeAlternativesParams(const CModProcessSwitchDef& switchDef, int32_t firstElement);
    /// Unwires and destroys every child.
    void tearDown();
    /// Makes and wires the children of the current index and count.
    void build();
    /// The children of group[0..count) (in one step, chains as long) position by position.
    static void runChildrenSideBySide(CModProcessSwitch* const* group, int32_t count);

    CModProcessSwitch(const CModProcessSwitch&) = delete;
    CModProcessSwitch& operator=(const CModProcessSwitch&) = delete;
};

} // namespace brv
