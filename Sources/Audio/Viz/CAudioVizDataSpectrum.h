#pragma once

#include "Audio/Viz/CAudioVizData.h"

namespace brv {

/// The spectrum packet (kind 3): a count of values and the values, two scalars and two
/// integers, carried, stored and copied unchanged (no part of the product makes or reads
/// one). Up to kInlineValues values live in the packet; more come from the C heap, owned by
/// the packet. Stored form: the base part, count i32, the values (f64 each), first scalar
/// f64, first integer i32, second integer i32, second scalar f64: 52 + 8 x count bytes.
class CAudioVizDataSpectrum : public CAudioVizData
{
public:
    static constexpr int32_t kInlineValues = 4;
    /// Bytes of the stored form without values.
    static constexpr int32_t kEmptyStoredBytes = 52;
    /// The most values load takes: their bytes must be countable in one read.
    static constexpr int32_t kMaxValues = 0x7FFFFFFF / 8;

    /// A new packet from the heap with no values; owned by the caller.
    static CAudioVizDataSpectrum* create();

    [[nodiscard]] CErrorChain* save(COutputStream& output) const override;
    /// Reads the stored form. A negative count, or one that the bytes left in a memory or
    /// file stream cannot hold, is a read error before anything is allocated.
    [[nodiscard]] CErrorChain* load(CInputStream& input) override;

    /// Makes room for count values (count >= 0): the inline room up to kInlineValues, else a
    /// C-heap array; the old values are gone. False, with no values, when the heap refused.
    bool setCount(int32_t count);
    int32_t count() const { return valueCount; }
    double* values() { return valueData; }
    const double* values() const { return valueData; }
    /// Whether the values live in a C-heap array.
    bool isOnHeap() const { return valueData != inlineValues; }

    double scalar1 = 0.0;
    int32_t integer1 = 0;
    int32_t integer2 = 0;
    double scalar2 = 0.0;

protected:
    CAudioVizDataSpectrum() : CAudioVizData(kKindSpectrum) {}
    /// Frees a C-heap array.
    ~CAudioVizDataSpectrum() override;

    friend class CAudioVizData;

private:
    void freeValues();

    int32_t valueCount = 0;
    double inlineValues[kInlineValues] = {};
    double* valueData = inlineValues;
};

} // namespace brv
