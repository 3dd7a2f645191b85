#pragma once

#include <cstdint>

#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"

namespace brv {

class CAudioParamStorage;
struct CTypeHandlers;

/// Type "audio:process-bypass-state": a child of a container definition naming one parameter
/// ("param"), optionally a second ("and-param"), and a condition on their values. While the
/// condition holds the state is on, and the container leaves out of its wiring every child
/// whose "bypass-state-id" names the state and every link whose "bypass-state-id" lists it.
///
/// A parameter is tested against a range ("range", "and-range") or, without one, against a
/// value ("value", "and-value": on within 0.1). Range grammar: "[" or "(", a lower bound,
/// ";", an upper bound, optionally ";" and a step (0.01 otherwise), "]" or ")"; square
/// brackets include their bound, "*" leaves a bound open, pieces are trimmed; a number is an
/// optional "-", digits, and optionally "." or "," and digits. Bounds are kept in whole steps,
/// and a value is tested after rounding it to whole steps, halves away from zero: [1;*] holds
/// at 0.996 (100 steps) but not at 0.994 (99). A step must be above 0.
///
/// Owned by its container definition's node in the shared document; built once, then only
/// read, from any thread. Each container instance keeps its own copies of the parameters'
/// values and asks isOn with them; the texts refer to the attributes' own values.
class CAudioProcessBypassStateDef : public CObject
{
public:
    /// An interval in whole steps of size step.
    struct BypassRange
    {
        bool isValid = false;          // the attribute held a range
        int32_t lower = 0;             // whole steps
        bool lowerOpen = false;        // "*"
        bool lowerInclusive = false;   // "["
        int32_t upper = 0;             // whole steps
        bool upperOpen = false;        // "*"
        bool upperInclusive = false;   // "]"
        double step = 0.0;             // above 0 in every parsed range

        /// Whether v, rounded to whole steps, lies in the interval. NaN lies in no interval
        /// with a bound.
        bool contains(double v) const;
    };

    /// The type's factory: every field zero.
    static CObject* create(CTypeHandlers* handlers);

    /// Runs CObject::init, then reads and checks the attributes. Fails with InvalidParam (no
    /// "param"), InvalidRange or InvalidAndRange (a malformed range, a step of 0 or below
    /// among them); fields read before the failure stay set.
    [[nodiscard]] CErrorChain* init() override;

    /// Fills range from text; false when text does not follow the grammar, when the upper
    /// bound of a closed interval lies below its lower bound, or when the step is not above 0.
    /// A bound beyond the 32-bit range of steps is held at the nearest limit.
    static bool parseRange(BypassRange& range, const CString& text);

    /// Whether the state is on for a container instance of group index group and element
    /// index element, reading first (the copy of "param"'s values) and second (the copy of
    /// "and-param"'s, ignored without "and-param"; null reads as 0). A value is element
    /// element (with "is-multiband", else 0) of group 0 (with "is-group0" or "is-and-group0",
    /// else group), by the storage's reading rule. Each parameter is tested against its
    /// range when given, else its value.
    bool isOn(const CAudioParamStorage* first, const CAudioParamStorage* second, int32_t group,
              int32_t element) const;

    /// Whether a change of one of the state's parameters in changeGroup concerns a container
    /// instance of group index group: its own group, all groups (9999), or group 0 while
    /// "is-group0" or "is-and-group0" is set.
    bool takesChangeOfGroup(int32_t changeGroup, int32_t group) const;

    // --- fields, in this order

    int32_t id = 0;                                         // "id"
    const CString* param = &CString::emptyString;           // "param", required
    double value = 0.0;                                     // "value", read without "range"
    BypassRange range;                                      // "range"
    const CString* andParam = &CString::emptyString;        // "and-param", empty for none
    double andValue = 0.0;                                  // "and-value", read without "and-range"
    BypassRange andRange;                                   // "and-range"
    bool isMultiband = false;                               // "is-multiband"
    bool isInverted = false;                                // "is-inverted"
    bool isGroup0 = false;                                  // "is-group0"
    bool isAndGroup0 = false;                               // "is-and-group0"

    /// How far a value without a range may lie from the state's value and still hold.
    static constexpr double kValueTolerance = 0.1;
    /// The step of a range that gives none.
    static constexpr double kDefaultStep = 0.01;

private:
    CAudioProcessBypassStateDef() = default;

    /// Reads one condition: the range attribute rangeName into rangeField, or, when that is
    /// empty, the value attribute valueName into valueField. A malformed range fails with
    /// message, %1 being its text.
    [[nodiscard]] CErrorChain* readCondition(const char* rangeName, const char* valueName, BypassRange& rangeField,
                                             double& valueField, const char* message);
};

} // namespace brv
