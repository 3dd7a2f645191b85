#pragma once

#include "Audio/FilterDesign/CAudioFilterGen.h"

namespace brv {

class CAudioFilterSerialGenItem;
struct CTypeHandlers;

/// A generator that runs other generators one after another into the same design
/// ("audio:fltgen-serial"): each of its "audio:fltgen-serial-item" children names a generator
/// and the factors its values are scaled by, position by position. A chain that reaches
/// itself, directly or through other chains, would design without end; initChilds refuses it.
/// Threads and ownership as CAudioFilterGen.
class CAudioFilterSerialGen : public CAudioFilterGen
{
public:
    static CObject* create(CTypeHandlers* handlers);

    CAudioFilterSerialGen() = default;

    /// Collects the item children in document order; fails, naming this chain and keeping no
    /// items, when the chain reaches itself through its items.
    [[nodiscard]] CErrorChain* initChilds() override;

    /// For each item in order: its generator designs with values scaled by the item's factors
    /// (a factor of 1 beyond the item's list; every item starts from values as passed).
    void generate(CAudioFilterDesign& design, double sampleRate, const double* values, int32_t valueCount,
                  const CStringMap<int32_t>* valueNames, QWELTContext* context, void* extra) const override;

    CSmallArray<CAudioFilterSerialGenItem*, 4> items;   // children, not owned, document order

private:
    /// True when target is this chain or is reached from it through chains' items. visited
    /// holds the chains already walked, so every chain is walked once whatever the graph.
    bool reaches(const CAudioFilterSerialGen* target, COrderedMap<const CAudioFilterSerialGen*, uint8_t>& visited) const;

    CAudioFilterSerialGen(const CAudioFilterSerialGen&) = delete;
    CAudioFilterSerialGen& operator=(const CAudioFilterSerialGen&) = delete;
};

} // namespace brv
