#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioModule.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"

namespace brv {

class CAudioFilterGenArray;
struct CAudioParamValue;

/// What the filter modules (FIR and IIR) share: the generator array their definition names
/// in "gen-array", and the generator inputs, every parameter allocation whose "param-name"
/// is not one of the module's own, by name (the input map) and in key order (the input
/// slots). A module class binds its own keys in init, then runs initInputs once before its
/// first design; the inputs keep that binding for the module's life, also as a spare.
///
/// Owned by its terminal; audio thread, or while the graph is built.
class CModFilterModule : public CAudioModule
{
public:
    static constexpr int32_t kMaxInputs = kMaxParams;

    CModFilterModule() = default;
    ~CModFilterModule() override = default;

    /// Once (while inputsPending is set, which it clears): finds the generator array (a
    /// failed lookup, or none, is logged as "The 'gen-array' '<text>' not found in
    /// '<process>'." and leaves the module without generator), then binds every allocation
    /// whose name is not in ownNames (count names), in ascending key order, as the next
    /// input: its name maps to that input's index (a later allocation of the same name wins)
    /// and its change flag is the shared inputChanged. Out of memory for an input leaves
    /// the module without generator (it passes its input through), with one log line.
    void initInputs(const char* const* ownNames, int32_t count);
    /// True when every input slot holds values: a design may run.
    bool inputsReady() const;
    /// The value of a bound slot for element i of this module (its element offset + i), or
    /// fallback when the slot holds no values.
    double slotValue(const CAudioParamValue* slot, int32_t i, double fallback) const;
    /// Input k's value (element 0), 0 when it holds none.
    double inputValue(int32_t k) const { return slotValue(inputSlots[k], 0, 0.0); }

    uint8_t inputsPending = 1;                      // initInputs has yet to run
    uint8_t inputChanged = 0;                       // the change flag every input shares
    CAudioFilterGenArray* genArray = nullptr;       // borrowed from the shared document; null: none
    CStringMap<int32_t> inputMap;                   // input name -> input index
    CSmallArray<const CAudioParamValue*, 4> inputSlots;   // by input index; entries may stay null

private:
    CModFilterModule(const CModFilterModule&) = delete;
    CModFilterModule& operator=(const CModFilterModule&) = delete;
};

} // namespace brv
