/*
 * Turns a value range and the coordinates of its two ends into the ticks and labels of a ruler.
 * computeLabels clears the previous result, sets span and lowerPos and picks a route: line-count
 * labels and evenly spread list labels return early, while the stepped scale places ends and zero,
 * then major, then minor marks. The passes share ticks, labelRecords and labelValues, and their
 * order matters because later passes leave out what would collide with earlier marks.
 * rulerValueToPosition supplies the coordinates of stepped values.
 */
#include "UI/Meters/CRulerScale.h"

#include <cmath>

#include "Core/Base/CDebugLog.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"

namespace brv {
namespace {

constexpr double kEpsilon = 2.220446049250313e-16;   // 2^-52

// Whether v lies beyond the minimum end of a range (below it, or above it when the range
// runs downwards).
bool beyond(double v, double end, bool descending)
{
    return descending ? v > end : v < end;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Free functions

double rulerValueToPosition(const CRulerScale& scale, double value, bool invert, bool absolute)
{
    // d is 0 at min and 1 at max. With min 0, max 10, maxPos 100 and minPos 300, the value 2.5
    // gives d = 0.25 and c = 100 + 0.75 * 200 = 250, or 150 when relative.
    double d = 0.0;
    if (!scale.isLog)
        d = (value - scale.min) / (scale.max - scale.min);
    else if (std::fabs(scale.min) > kEpsilon)
        d = (std::log(value) - std::log(scale.min)) / std::log(scale.max / scale.min);
    // std::pow returns not-a-number for a negative base with a fractional exponent, hence the cut
    // at 0 for values under the minimum.
    if (std::fabs(scale.scalePower - 1.0) > kEpsilon)
        d = d < 0.0 ? 0.0 : std::pow(d, scale.scalePower);
    const double t = invert ? 1.0 - d : d;
    const double length = (scale.isWaveform ? 0.5 : 1.0) * (scale.minPos - scale.maxPos);
    const double c = scale.maxPos + (1.0 - t) * length;
    if (absolute)
        return c;
    // Subtracts the smaller end of the mapped span, so relative results start at 0 whichever end
    // is larger. With maxPos 300 and minPos 100 that end is 300 - 200 = 100.
    return c - (scale.maxPos + (length < 0.0 ? length : 0.0));
}

// Collects both digit runs as integers and joins them at the end: "12,5" gives whole 12 and
// fraction 5 with one digit, so 12 + 5 / 10 = 12.5. mergeEqualLabels uses it to recover the number
// a label shows.
bool parsePlainDecimal(const CString& text, double* value)
{
    *value = 0.0;
    const int32_t length = text.length();
    int32_t i = 0;
    const bool negative = length > 0 && text.unitAt(0) == '-';
    if (negative)
        i = 1;
    // Up to 18 digits fit a 64-bit integer exactly; later ones count as 0.
    constexpr int32_t kDigits = 18;
    int64_t whole = 0;
    int32_t wholeDigits = 0;
    double wholeScale = 1.0;
    for (; i < length && text.unitAt(i) >= '0' && text.unitAt(i) <= '9'; ++i) {
        if (wholeDigits < kDigits) {
            whole = whole * 10 + (text.unitAt(i) - '0');
            ++wholeDigits;
        } else {
            wholeScale *= 10.0;
        }
    }
    int64_t fraction = 0;
    int32_t fractionDigits = 0;
    if (i < length && (text.unitAt(i) == '.' || text.unitAt(i) == ',')) {
        for (++i; i < length && text.unitAt(i) >= '0' && text.unitAt(i) <= '9'; ++i)
            if (fractionDigits < kDigits) {
                fraction = fraction * 10 + (text.unitAt(i) - '0');
                ++fractionDigits;
            }
    }
    // Leftover characters, such as the suffix "k" or the letters of "-inf", rule the text out
    // while *value is still 0.
    if (i != length)
        return false;
    double result = static_cast<double>(whole) * wholeScale;
    if (fractionDigits > 0)
        result += static_cast<double>(fraction) / std::pow(10.0, fractionDigits);
    *value = negative ? -result : result;
    return true;
}

CString formatRulerLabel(double value, bool isLog, const CLevelFormat& format, CValueList* list, double min,
                         double max)
{
    if (list != nullptr) {
        const int32_t count = list->texts.count();
        double t = std::fabs(max - min) <= kEpsilon ? 0.0 : (value - min) / (max - min);
        if (!(t >= 0.0))   // below 0, or not a number
            t = 0.0;
        if (t > 1.0)
            t = 1.0;
        // Five items over the range 0 to 1 put the value 0.3 at 4 * 0.3 = 1.2, so item 1 is taken.
        // For an empty list count - 1 is -1, and the test below rejects the index before an item
        // is read.
        const double index = roundNearest((count - 1) * t);
        if (index < 0.0 || index > count - 1)
            return CString();
        return list->texts[static_cast<int32_t>(index)];
    }
    if (std::isnan(value))
        return CString("-inf");
    const char* suffix = "";
    if (isLog && value > 999.9) {
        value /= 1000.0;
        suffix = "k";
    }
    CString text = format.format(value);
    if (text == CString("-0"))
        text = CString("0");
    text.append(suffix);
    return text;
}

// ---------------------------------------------------------------------------------------
// The scale

CRulerScale::~CRulerScale()
{
    clearLabels();
    clearSteppings();
}

void CRulerScale::clearLabels()
{
    for (CRulerLabel* label : labelRecords)
        delete label;
    labelRecords.resize(0);
}

void CRulerScale::clearSteppings()
{
    for (CRulerStepping* stepping : steppings)
        delete stepping;
    steppings.resize(0);
}

double CRulerScale::relative(double value) const
{
    return rulerValueToPosition(*this, value, false, false);
}

void CRulerScale::addTick(int32_t kind, double position)
{
    ticks.findOrInsert(kind)->value.append(position);
}

bool CRulerScale::addLabel(double position, const CString& text)
{
    CRulerLabel* label = new CRulerLabel();
    if (label == nullptr)
        return false;
    label->position = position;
    label->text = text;
    // Nothing owns the record until the append succeeds, so a failed append has to free it here.
    if (labelRecords.append(label) == nullptr) {
        delete label;
        return false;
    }
    return true;
}

void CRulerScale::computeLabels(bool isVertical)
{
    for (auto* kind : ticks)
        kind->value.resize(0);
    ticks.clear();
    clearLabels();
    labelValues.resize(0);

    // span is signed and lowerPos is its smaller end: maxPos 300 and minPos 100 give span -200 and
    // lowerPos 100. Relative coordinates count from lowerPos.
    span = (isWaveform ? 0.5 : 1.0) * (minPos - maxPos);
    lowerPos = maxPos + (span < 0.0 ? span : 0.0);
    if (std::fabs(min) <= kEpsilon && std::fabs(max) <= kEpsilon)
        return;
    CValueList* list = titles.find();
    if (std::fabs(span) <= kEpsilon) {
        addLabel(maxPos, formatRulerLabel(max, isLog, labelFormatter, list, min, max));
        return;
    }
    if (lineCount >= 2) {
        addLineCountLabels(0.0, 1.0 / (lineCount - 1), true);
        return;
    }
    if (isLabelsLinear) {
        if (list == nullptr)
            return;
        const int32_t n = list->texts.count();
        for (int32_t i = 0; i < n; ++i) {
            // Items are spread evenly in list order from maxPos on, and a single item sits in the
            // middle. The value passed on leads formatRulerLabel back to item i: with three items,
            // i = 1 gives t = 0.5 and index 2 * 0.5 = 1.
            const double t = n > 1 ? static_cast<double>(i) / (n - 1) : 0.0;
            const double position = maxPos + span * (n > 1 ? t : 0.5);
            addLabel(position, formatRulerLabel(min + t * (max - min), isLog, labelFormatter, list, min, max));
        }
        return;
    }

    addEndTicks();
    // Labels made so far, for the ends and zero, are fixed: the merge keeps them and the mirror
    // step skips them.
    const int32_t fixedCount = labelValues.count();
    const double savedMinor = stepMinor;
    const double savedMajor = stepMajor;
    if (!steppings.isEmpty()) {
        const double zero = relative(0.0);
        // Takes the first entry whose minor step is wider than labelSpacing on the axis. If none
        // is, the last entry stays in force, because the steps are assigned before the test.
        for (int32_t i = 0; i < steppings.count(); ++i) {
            stepMinor = steppings[i]->minor;
            stepMajor = steppings[i]->major;
            if (std::fabs(zero - relative(stepMinor)) > labelSpacing)
                break;
        }
        // Major goes before minor, as the minor pass drops marks too near to those already placed.
        // addStepTicks reads the steps from the members, so they are swapped in here and restored
        // afterwards.
        addStepTicks(true, isVertical);
        addStepTicks(false, isVertical);
        stepMinor = savedMinor;
        stepMajor = savedMajor;
    } else {
        if (std::fabs(stepMinor) <= kEpsilon)
            return;
        addStepTicks(true, isVertical);
        addStepTicks(false, isVertical);
    }

    // A format without decimals can write one text for neighbouring values, for instance "2" for
    // 1.8, 2.0 and 2.2, so such labels are merged.
    const bool hasPoint = labelFormat.matchWildcard(CString("*.*"), 0, 0);
    if (!hasPoint || labelFormat.matchWildcard(CString("*.0f"), 0, 0))
        mergeEqualLabels(fixedCount);

    if (isWaveform) {
        // The count is taken first because addLabel appends to the same list. With maxPos 100 and
        // minPos 300, a label at 150 gets its twin at 400 - 150 = 250. The merge has to come
        // earlier, or it would remove the twins as duplicates.
        const int32_t last = labelRecords.count();
        for (int32_t i = fixedCount; i < last; ++i) {
            const CString text = labelRecords[i]->text;
            addLabel(maxPos + minPos - labelRecords[i]->position, text);
        }
    }
}

void CRulerScale::addEndTicks()
{
    CValueList* list = titles.find();
    const int32_t kind = isLog ? 0 : 2;
    addTick(kind, maxPos);
    labelValues.append(max);
    addLabel(maxPos, formatRulerLabel(max, isLog, labelFormatter, list, min, max));
    // On a waveform scale the maximum lies at both outer ends and the minimum in the middle, at
    // maxPos + span.
    if (isWaveform) {
        addTick(kind, minPos);
        labelValues.append(max);
        addLabel(minPos, formatRulerLabel(max, isLog, labelFormatter, list, min, max));
    }
    addTick(kind, maxPos + span);
    labelValues.append(min);
    addLabel(maxPos + span, formatRulerLabel(min, isLog, labelFormatter, list, min, max));
    if (isLog)
        return;
    const double z = relative(0.0);
    // Both bounds are strict so that a zero at one end of the range is not marked twice.
    if (z > 0.0 && z < std::fabs(span)) {
        addTick(2, lowerPos + z);
        labelValues.append(0.0);
        addLabel(lowerPos + z, formatRulerLabel(0.0, isLog, labelFormatter, list, min, max));
        if (isWaveform)
            addTick(2, maxPos + minPos - (lowerPos + z));
    }
}

void CRulerScale::addStepTicks(bool isMajor, bool isVertical)
{
    CValueList* list = titles.find();
    const double posMin = relative(min);
    const double posMax = relative(max);
    const double posZero = relative(0.0);
    const bool descending = max < min;
    double step = isMajor ? stepMajor : stepMinor;
    const int32_t kind = isLog ? 0 : (isMajor ? 1 : 0);
    // Relative coordinates in the range lie between 0 and |span|, so this start value is at least
    // |span| away and stands for "no mark yet".
    double lastTick = 2.0 * span;
    double lastLabel = 2.0 * span;

    auto visit = [&](double h) {
        if (std::fabs(h - min) <= kEpsilon || std::fabs(h - max) <= kEpsilon || std::fabs(h) <= kEpsilon)
            return;
        const double q = relative(h);
        bool tick = std::fabs(lastTick - q) > 2.0 && std::fabs(posZero - q) > 3.0 && std::fabs(posMin - q) > 3.0 &&
                    std::fabs(posMax - q) > 3.0;
        if (tick && !isMajor) {
            // The added 1.0 makes the gap lopsided: around a major tick at 50, minor ticks between
            // 49 and 53 are dropped.
            auto* majors = ticks.find(1);
            if (majors != ticks.end())
                for (double c : majors->value)
                    if (std::fabs(c - (lowerPos + q) + 1.0) < 2.0) {
                        tick = false;
                        break;
                    }
        }
        // The last candidate of the linear walk can pass the minimum, as -12 does for a minimum of
        // -10 and a step of 4.
        if (tick && isVertical && !(lowerPos + q <= maxPos + span))
            tick = false;
        if (tick) {
            addTick(kind, lowerPos + q);
            if (isWaveform)
                addTick(kind, maxPos + minPos - (lowerPos + q));
            lastTick = q;
        }
        bool label = std::fabs(lastLabel - q) > labelSize && std::fabs(posMin - q) > labelSize &&
                     std::fabs(posMax - q) > labelSize && std::fabs(posZero - q) > labelSize;
        if (label && !isMajor)
            for (const CRulerLabel* existing : labelRecords)
                if (std::fabs(existing->position - (lowerPos + q)) < labelSize) {
                    label = false;
                    break;
                }
        const bool inside = descending ? (h >= max && h <= min) : (h >= min && h <= max);
        if (label && inside) {
            labelValues.append(h);
            addLabel(lowerPos + q, formatRulerLabel(h, isLog, labelFormatter, list, min, max));
            lastLabel = q;
        }
    };

    int32_t candidates = 0;
    bool cut = false;
    if (!isLog) {
        // A step that is zero, negative or not a number never reaches the minimum.
        if (!(std::isfinite(step) && step > 0.0) || !std::isfinite(min) || !std::isfinite(max))
            return;
        if (descending)
            step = -step;
        // Candidates are multiples of the step, walked from max towards min. Starting two steps
        // beyond the rounded quotient avoids missing one near max: max 10 and step 3 give v = 15,
        // then 12, which is skipped, then 9, 6 and 3.
        double v = (roundNearest(max / step) + 2.0) * step;
        for (;;) {
            if (std::fabs(v - min) <= kEpsilon || beyond(v, min, descending))
                break;
            if (++candidates > kMaxCandidates) {
                cut = true;
                break;
            }
            const double h = v - step;
            if (!(descending ? h < max : h > max))
                visit(h);
            v = h;
        }
    } else {
        if (!std::isfinite(min) || !std::isfinite(max))
            return;
        // Walks from 1,000,000 to 10,000 by 10,000, then from 9,000 to 1,000 by 1,000, and so on
        // by decades until mult falls below 0.9. The minor and major steps play no part here.
        int32_t n = 100;
        double mult = 10000.0;
        bool first = true;
        double v = max;
        for (;;) {
            if (++candidates > kMaxCandidates) {
                cut = true;
                break;
            }
            const double c = n * mult;
            bool tooClose = true;
            double h = c;
            // When the walk first drops below max, max itself takes one turn. If c is more than
            // labelSize away from it, n stays and c follows in the next turn; otherwise c is
            // passed over.
            if (first && v > max && max > c) {
                first = false;
                h = max;
                tooClose = labelSize >= std::fabs(relative(max) - relative(c));
            }
            if (tooClose) {
                --n;
                if (n == 0) {
                    mult /= 10.0;
                    n = 9;
                    if (mult < 0.9)
                        break;
                }
            }
            visit(h);
            v = h;
        }
    }
    if (cut)
        debugLog(CString("Ruler step pass cut after 10000 candidates: the range holds too many steps."));
}

// Places lines at even fractions of the range where they are visible, then calls itself for the
// midpoints while there are fewer than lineCount. After a step of 0.25 the second pass starts at
// 0.125, and the third at 0.0625 with a step of 0.125.
void CRulerScale::addLineCountLabels(double first, double step, bool isFirstPass)
{
    CSmallArray<double, 8> pending;
    CSmallArray<double, 8> pendingValues;
    int32_t visited = 0;
    for (double h = first; h < 1.0001; h += step) {
        if (++visited > kMaxCandidates || !(step > 0.0))
            break;
        const double position = maxPos + (1.0 - h) * span;
        if (position < visibleStart - 0.1 || position > visibleEnd + 0.1)
            continue;
        pending.append(position);
        pendingValues.append(h);
        // A pass goes in whole or not at all: its lines wait in pending, and one too many ends the
        // work before any of them becomes a label.
        if (labelRecords.count() + pending.count() > lineCount)
            return;
    }
    CParamBridge* bridge = lineCountParam != nullptr ? lineCountParam->bridge : nullptr;
    const int32_t component = lineCountParam != nullptr && lineCountParam->getComponentCount() == 2 ? 1 : 0;
    for (int32_t i = 0; i < pending.count(); ++i) {
        CString text("?");
        if (bridge != nullptr)
            bridge->formatNormalized(text, pendingValues[i], component, -1);
        addLabel(pending[i], text);
        addTick(isFirstPass ? 1 : 0, pending[i]);
    }
    // The lower limit on step ends the recursion when the visible part is too small for further
    // passes to fill.
    if (labelRecords.count() < lineCount && step > 0.0 && step > 1e-9)
        addLineCountLabels(isFirstPass ? step / 2.0 : first / 2.0, isFirstPass ? step : step / 2.0, false);
}

// Keeps, among labels of equal text, the one whose value is nearest to the number shown: of 1.8,
// 2.0 and 2.2, all written "2", the label of 2.0 stays. It relies on labelValues[j] belonging to
// labelRecords[j], which no longer holds once the records are rebuilt below.
void CRulerScale::mergeEqualLabels(int32_t fixedCount)
{
    const int32_t count = labelRecords.count();
    CSmallArray<CRulerLabel*, 4> kept;
    CSmallArray<uint8_t, 8> taken;
    taken.resize(count);
    for (int32_t i = 0; i < count && i < fixedCount; ++i) {
        kept.append(labelRecords[i]);
        taken[i] = 1;
    }
    for (int32_t i = fixedCount; i < count; ++i) {
        CRulerLabel* label = labelRecords[i];
        if (taken[i] != 0 || label->text.isEmpty())
            continue;
        bool fixedText = false;
        for (int32_t f = 0; f < fixedCount && f < count && !fixedText; ++f)
            fixedText = labelRecords[f]->text == label->text;
        if (fixedText)
            continue;
        // Text that is no plain decimal, such as "2k", leaves the target at -999. Values from 0 up
        // are then at least 999 away, so best stays at i, the first label with that text.
        double target = -999.0;
        if (!parsePlainDecimal(label->text, &target))
            target = -999.0;
        int32_t best = i;
        double bestDistance = 999.0;
        for (int32_t j = fixedCount; j < count; ++j) {
            if (labelRecords[j]->text != label->text || j >= labelValues.count())
                continue;
            const double distance = std::fabs(labelValues[j] - target);
            if (distance < 999.0 && distance < bestDistance) {
                bestDistance = distance;
                best = j;
            }
        }
        kept.append(labelRecords[best]);
        taken[best] = 1;
        const CString text = label->text;
        // Blanking the whole group keeps the outer loop from handling it again. The text is copied
        // beforehand because label is itself one of the blanked records.
        for (int32_t j = fixedCount; j < count; ++j)
            if (labelRecords[j]->text == text)
                labelRecords[j]->text = CString();
        // The kept label shows its text again.
        labelRecords[best]->text = text;
    }
    for (int32_t i = 0; i < count; ++i)
        if (taken[i] == 0)
            delete labelRecords[i];
    labelRecords.resize(0);
    for (CRulerLabel* label : kept)
        labelRecords.append(label);
}

} // namespace brv
