#pragma once

#include <cstdint>

#include "Core/Objects/CObject.h"
#include "Core/Base/CString.h"

namespace brv {

class CAudioParamData;
class CAudioParamInfo;

/// The base of the parameter converters: document objects (under "audio.paramcvt" in the
/// shared document) that translate one component of a parameter element between its
/// normalised position (0 at the component's minimum, 1 at its maximum; what hosts
/// automate and controls move), its value in the parameter's own units (what is stored and
/// processed) and text (read-outs, host display, typed entries, the minimum, maximum and
/// default texts of definitions).
///
/// A converter holds no range: every conversion receives the parameter information and the
/// component index and reads that component's minimum and maximum there, so one converter
/// serves every parameter, component and plug-in instance that names it. A reversed range
/// (minimum above maximum) is valid; the two limits differ in every information built from a
/// definition.
///
/// Ownership and threads: converters are objects of the shared document's tree, which owns
/// them; informations hold plain pointers to them. They are written only while the shared
/// document is built (set-up, the state names, the preset names) and only read afterwards:
/// conversions take no lock, write nothing and may run on any thread at once (host
/// threads under the parameter's lock, the editor's thread).
///
/// Set-up: the document builder runs init, initContent and initChilds; initChilds reads
/// "label" and "is-discrete" once, so a later change of either attribute does not reach
/// the converter.
class CAudioParamConverter : public CObject
{
public:
    /// The display modes of valueToText. A converter treats every mode it does not name like
    /// kModeStandard; callers pass kModeStandard for any mode below 1.
    enum EDisplayMode : int32_t
    {
        kModeStandard = 0,  // the editor's controls and read-outs, group names, surface labels
        kModeCompact = 1,   // the editor's audio value lists
        kModeHost = 2,      // the texts of host-exported parameters
        kModeExport = 3,    // the control surface's CSV export
    };

    /// Runs CObject::initChilds, then reads "label" (its text, in its own width; empty when
    /// absent) and "is-discrete" (false when absent or not a boolean).
    [[nodiscard]] CErrorChain* initChilds() override;

    // --- the five conversions; info and component first (component 0 .. element size - 1)

    /// A text the user typed, as a value brought into the component's range (either order).
    /// *ok (when given) tells whether the text parsed; a text that does not parse gives the
    /// type's fallback, as a rule the component's minimum.
    virtual double textToValueClamped(const CAudioParamInfo& info, int32_t component, const CString& text,
                                      bool* ok) const = 0;
    /// A minimum, maximum or default text of a definition, as a value; no range applied or
    /// read. A text that does not parse gives the type's fallback (0 for most types) and
    /// *ok false.
    virtual double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                               bool* ok) const = 0;
    /// Writes value as text into out (replaced) and returns out. data serves the values of
    /// the parameter shown; only the text converter reads it. mode: EDisplayMode.
    virtual CString& valueToText(const CAudioParamInfo& info, int32_t component, CString& out, double value,
                                 const CAudioParamData& data, int32_t mode) const = 0;
    /// The value at a normalised position; positions outside 0..1 extrapolate.
    virtual double normalizedToValue(const CAudioParamInfo& info, int32_t component, double position) const = 0;
    /// The normalised position of a value; values outside the range extrapolate.
    virtual double valueToNormalized(const CAudioParamInfo& info, int32_t component, double value) const = 0;

    /// Whether the conversions can use a component whose limits are minimum and maximum
    /// without dividing by zero, taking a logarithm of zero or less, or meeting an infinity
    /// or NaN. Informations read from their stored form are refused when a component fails
    /// this. The base accepts any two finite limits whose difference is not 0.
    virtual bool acceptsRange(double minimum, double maximum) const;

    // --- rules the converter types share

    /// The decimal text rule: an optional "-" first, digits, at most one "," or "." with
    /// digits after it, nothing else (no blank, no "+", no exponent, no unit). The empty
    /// text, "-", "." and "," read as 0. Eighteen significant digits of the integer part and
    /// eighteen fraction digits count exactly; further integer digits scale the number by
    /// ten each, further fraction digits are dropped. True and *value on success; false
    /// otherwise (*value unchanged).
    static bool parseDecimalText(const CString& text, double* value);
    /// value brought into the closed interval between a and b, in either order.
    static double clampToRange(double value, double a, double b);
    /// The component's limits: a the minimum, b the maximum. A component index outside the
    /// information's limits gives 0 and 1, so that a caller's slip cannot read outside them.
    static void getRange(const CAudioParamInfo& info, int32_t component, double* a, double* b);
    /// The nearest integer of value, halves away from zero, as a 32-bit integer; beyond the
    /// 32-bit range the nearest limit, NaN 0.
    static int32_t roundToInt32(double value);

    /// value = a + x (b - a) and back.
    static double linearToValue(double x, double a, double b) { return a + x * (b - a); }
    static double linearToPosition(double value, double a, double b) { return (value - a) / (b - a); }
    /// The linear mapping over the component's own range, in both directions.
    static double linearNormalizedToValue(const CAudioParamInfo& info, int32_t component, double position)
    {
        double a;
        double b;
        getRange(info, component, &a, &b);
        return linearToValue(position, a, b);
    }
    static double linearValueToNormalized(const CAudioParamInfo& info, int32_t component, double value)
    {
        double a;
        double b;
        getRange(info, component, &a, &b);
        return linearToPosition(value, a, b);
    }
    /// value = exp(ln a + x ln(b / a)) and back.
    static double logToValue(double x, double a, double b);
    static double logToPosition(double value, double a, double b);
    /// value = a + x² (b - a); back, the square root of |(value - a) / (b - a)|.
    static double quadraticToValue(double x, double a, double b) { return a + x * x * (b - a); }
    static double quadraticToPosition(double value, double a, double b);

    /// The decimal text rule; the number clamped to the component's range; invalid: the
    /// component's minimum. The plain number converters read typed texts with it.
    static double parseClamped(const CAudioParamInfo& info, int32_t component, const CString& text, bool* ok)
    {
        return parseMappedClamped(info, component, text, ok, [](double number) { return number; });
    }
    /// As parseClamped, with the typed number turned into a value by map first (decibels
    /// into a factor, percent or milliseconds into a fraction or seconds); invalid: the
    /// component's minimum itself.
    template <class Map>
    static double parseMappedClamped(const CAudioParamInfo& info, int32_t component, const CString& text, bool* ok,
                                     Map map)
    {
        return readClamped(info, component, text, ok, [&map](const CString& typed, double* value) {
            double number;
            if (!parseDecimalText(typed, &number))
                return false;
            *value = map(number);
            return true;
        });
    }
    /// The value parse (bool(const CString&, double*)) reads from text, clamped to the
    /// component's range; unreadable: the component's minimum. *ok (when given) tells which.
    template <class Parse>
    static double readClamped(const CAudioParamInfo& info, int32_t component, const CString& text, bool* ok,
                              Parse parse)
    {
        double a;
        double b;
        getRange(info, component, &a, &b);
        double value;
        bool parsed = parse(text, &value);
        if (ok != nullptr)
            *ok = parsed;
        return parsed ? clampToRange(value, a, b) : a;
    }
    /// The decimal text rule; invalid: fallback. *ok (when given) tells which.
    static double parseOr(const CString& text, double fallback, bool* ok);

    /// Both limits finite, positive and different: what the logarithmic mapping needs.
    static bool isLogRangeUsable(double minimum, double maximum);

    CString label;              // unit text of the values ("dB", "Hz", "%", "ms", "Oct")
    bool isDiscrete = false;    // the component takes whole values only

protected:
    CAudioParamConverter() = default;
};

} // namespace brv
