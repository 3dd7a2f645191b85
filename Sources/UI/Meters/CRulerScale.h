#pragma once

#include <cstdint>

#include "Core/Base/COrderedMap.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CTarget.h"
#include "UI/Meters/CLevelFormat.h"

namespace brv {

class CUIParam;
class CValueList;

/// One label of a ruler: its coordinate along the axis and its text.
struct CRulerLabel
{
    double position = 0.0;
    CString text;
};

/// One "ruler-stepping" entry: the minor and the major step in value units.
struct CRulerStepping
{
    double minor = 0.0;
    double major = 0.0;
};

/// The scale of a ruler (CRuler's member `scale`): the value range and the coordinates of
/// its two ends, the flags and steps that shape it, and what computeLabels makes of them
/// (ticks by kind, label records, the values behind the labels). The lamp meter places its
/// lamps through rulerValueToPosition on the same scale, so lamps and ticks line up.
///
/// Ticks by kind: 0 minor (every tick of a logarithmic scale; later line-count passes),
/// 1 major (the first line-count pass), 2 the ends and zero of a linear scale.
///
/// Bounds: a step pass whose step is not finite and above 0, or whose ends are not finite,
/// adds no ticks, and no pass visits more than kMaxCandidates values (a pass cut there is
/// logged), so no update can hang on a document's steps.
///
/// Owns its label and stepping records. User-interface thread only.
class CRulerScale
{
public:
    static constexpr int32_t kMaxCandidates = 10000;

    using CTickList = CSmallArray<double, 4>;

    CRulerScale() = default;
    ~CRulerScale();

    /// Recomputes ticks, labels, label values, lowerPos and span; isVertical drops ticks
    /// beyond the minimum's end.
    void computeLabels(bool isVertical);
    void addEndTicks();
    void addStepTicks(bool isMajor, bool isVertical);
    void addLineCountLabels(double first, double step, bool isFirstPass);
    /// Keeps one label per text among those after the first fixedCount.
    void mergeEqualLabels(int32_t fixedCount);

    /// Frees every label record and empties the list.
    void clearLabels();
    /// Frees every stepping record and empties the list.
    void clearSteppings();
    /// The relative coordinate of value: rulerValueToPosition with invert and absolute clear.
    double relative(double value) const;
    /// Adds a tick of kind at position.
    void addTick(int32_t kind, double position);
    /// Appends a label (text copied); false when memory ran out.
    bool addLabel(double position, const CString& text);

    // --- fields, in this order

    double maxPos = 0.0;
    double minPos = 0.0;
    CIntMap<CTickList> ticks;
    bool isLabelsLinear = false;
    bool isLog = false;
    bool isWaveform = false;
    CString labelFormat;
    double labelSize = 0.0;
    CSmallArray<CRulerLabel*, 4> labelRecords;     // owned
    int32_t lineCount = 0;
    CUIParam* lineCountParam = nullptr;            // not owned
    CSmallArray<CRulerStepping*, 4> steppings;     // owned, finest first
    double labelSpacing = 0.0;
    double scalePower = 1.0;
    double stepMinor = 0.0;
    double stepMajor = 0.0;
    CTarget<CValueList*> titles;
    double min = 0.0;
    double max = 1.0;
    double visibleStart = 0.0;
    double visibleEnd = 0.0;
    double lowerPos = 0.0;
    CSmallArray<double, 4> labelValues;
    double span = 0.0;
    double rulerSize = 0.0;

    /// labelFormat parsed (set with it by the ruler); an invalid one writes no numbers.
    CLevelFormat labelFormatter;

private:
    CRulerScale(const CRulerScale&) = delete;
    CRulerScale& operator=(const CRulerScale&) = delete;
};

/// value's coordinate on scale: the fraction along the range (logarithmic when isLog; 0 for
/// a minimum within 2^-52 of 0), powered by scalePower (negative fractions then 0), inverted
/// on request, mapped between maxPos and minPos (half of it on a waveform scale); absolute:
/// in the scale's frame, else from the lower end of the mapped span. No allocation.
double rulerValueToPosition(const CRulerScale& scale, double value, bool invert, bool absolute);

/// The text of one label value: with list, the item at the value's place in [min, max];
/// else the value by format ("k" and a thousandth above 999.9 on a logarithmic scale), "-0"
/// as "0", and "-inf" for a value that is not a number.
CString formatRulerLabel(double value, bool isLog, const CLevelFormat& format, CValueList* list, double min,
                         double max);

/// Reads text as a plain decimal: optional leading "-", digits, optionally one "." or ","
/// and digits, nothing else; digits past the 18th are read as 0. False (and 0) otherwise.
bool parsePlainDecimal(const CString& text, double* value);

} // namespace brv
