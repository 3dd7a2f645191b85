#pragma once

#include <cstdint>

#include "Core/Base/CAllocator.h"
#include "Core/Base/CString.h"

namespace brv {

class CAttrValue;
class CErrorChain;
class CObject;

/// An attribute handler: the plain handler function of a type's attribute-handler entry,
/// called with the object and the attribute's value; null on success.
using CAttrHandlerFn = CErrorChain* (*)(CObject* object, CAttrValue& value);

/// The value of one named attribute of an object or an event: a bool, a real, an integer,
/// a text, a pointer or nothing. The value keeps the form it was stored in (its type) and
/// caches every other form the first time it is read, so each form is converted at most
/// once per stored content; every store drops the cached forms at once.
///
/// Texts are parsed when stored (setText): integers (decimal, or hexadecimal after "0x",
/// "0X", "#" or "$", 32-bit and wrapping), "true" and "false", and the empty text (none)
/// take their typed form; everything else, reals included, stays text and converts when
/// read ("," or "." as the decimal separator). Reals read back as text with four decimals.
///
/// Besides its content a value carries two pieces of state that belong to its place in an
/// object's attribute map, not to the content: its link on the object's pending-handler list
/// (flag kFlagQueued, nextPending) and its looked-up handler (flag kFlagHandler, handler).
/// Stores and assign keep them; a copy made by the copy constructor starts without them.
///
/// Values normally live inside a CAttrMap entry, which owns them; a value owns its text.
/// No lock, and reads are not const: they fill the caches. One thread uses a value at a time.
class CAttrValue : public CPooled
{
public:
    /// Type codes; each also indexes the conversion table.
    enum EType : int32_t
    {
        kTypeBool = 0,
        kTypeReal = 1,
        kTypeInt = 2,
        kTypeText = 3,
        kTypePointer = 4,
        kTypeNone = 5,
    };

    /// Bits of flags(): which cached forms are valid, and the place state.
    enum EFlag : uint32_t
    {
        kFlagBool = 1,
        kFlagReal = 2,
        kFlagInt = 4,
        kFlagText = 8,
        kFlagPointer = 16,
        kFlagQueued = 32,       // on its object's pending-handler list
        kFlagHandler = 64,      // handler looked up; handler() holds the result
        kFlagLiteral = 128,     // a literal text: never parsed, never expanded
        kPlaceFlags = kFlagQueued | kFlagHandler,   // survive every store
    };

    /// Type none, no cached form, not queued, no handler looked up.
    CAttrValue() = default;
    /// A fresh value assigned from source (see assign): same type and valid forms, a text
    /// only when source is of type text, and no place state (flags 32 and 64 clear).
    CAttrValue(const CAttrValue& source) { assign(source); }
    ~CAttrValue();

    // --- storing; each drops every cached form and keeps the place state

    /// Parses text and stores the most specific form it spells: integer, then none for the
    /// empty text, then bool for exactly "true" or "false", else a copy of the text (same
    /// width). No blanks are trimmed; comparisons are case-sensitive. text may be this
    /// value's own text.
    void setText(const CString& text);
    /// Stores a copy of text as a text, parsing nothing, and marks it kFlagLiteral so that
    /// an object storing it (and its links) leave its braces alone: what a user typed,
    /// pasted or chose from a list ("007", "{x}") stays exactly that; so does the empty text.
    /// The same literal text again keeps its copy.
    void setLiteralText(const CString& text);
    void setInt(int32_t value);
    void setReal(double value);
    /// Stores a pointer the value does not own.
    void setPointer(void* value);

    /// Becomes a copy of source's content: its type, the cached forms source holds valid
    /// (bool, real, integer, pointer; the text only when source is of type text, as a new
    /// string of the same width, with its kFlagLiteral) with their flags. This value's place state stays.
    void assign(const CAttrValue& source);

    // --- reading; each converts and caches on the first read of a form

    /// The text form. For a value that cannot be read as text (a pointer) the shared
    /// CString::emptyString, and the conversion is tried again on the next read. The
    /// reference stays valid until the content changes.
    const CString& getText();
    /// The bool, real, integer and pointer forms: true and out set on success; false, out
    /// set to false, 0.0, 0 or null and nothing cached when the form cannot be had (a bool
    /// as a real, a real as a bool, a text that does not spell the form, any pointer
    /// conversion).
    bool getBool(bool& out);
    bool getReal(double& out);
    bool getInt(int32_t& out);
    bool getPointer(void*& out);

    // --- state

    int32_t type() const { return valueType; }
    uint32_t flags() const { return valueFlags; }

    /// Pending-handler list: the list is linked through the values themselves.
    /// A text stored by setLiteralText (or copied from one).
    bool isLiteral() const { return (valueFlags & kFlagLiteral) != 0; }

    /// Pending-handler list: the list is linked through the values themselves.
    bool isQueued() const { return (valueFlags & kFlagQueued) != 0; }
    /// Sets the queued flag and links next (the list's former head) behind this value.
    void markQueued(CAttrValue* next)
    {
        valueFlags |= kFlagQueued;
        nextPending = next;
    }
    void clearQueued() { valueFlags &= ~static_cast<uint32_t>(kFlagQueued); }
    /// The next value on the list; meaningful only while isQueued().
    CAttrValue* next() const { return nextPending; }

    /// Handler lookup, done once per attribute.
    bool isHandlerLookedUp() const { return (valueFlags & kFlagHandler) != 0; }
    /// Records the lookup's result (null: the type has no handler for this name).
    void setHandler(CAttrHandlerFn found)
    {
        valueFlags |= kFlagHandler;
        handlerFn = found;
    }
    /// The looked-up handler; meaningful only when isHandlerLookedUp().
    CAttrHandlerFn handler() const { return handlerFn; }

private:
    friend struct CAttrConversions;     // the conversion table (CAttrValue.cpp)

    /// Drops the text form and starts a new content: the place flags plus formFlag.
    void beginStore(uint32_t formFlag);
    void replaceText(CString* newText);
    /// Stores a copy of text as the text content, with contentFlags beside kFlagText.
    void storeTextCopy(const CString& text, uint32_t contentFlags);

    CAttrValue* nextPending = nullptr;
    CAttrHandlerFn handlerFn = nullptr;
    uint32_t valueFlags = 0;
    int32_t valueType = kTypeNone;
    uint8_t boolValue = 0;
    double realValue = 0.0;
    int32_t intValue = 0;
    CString* textValue = nullptr;   // owned; keeps the width of the text it was made from
    void* pointerValue = nullptr;   // not owned

    CAttrValue& operator=(const CAttrValue&) = delete;  // use assign: it keeps the place state
};

} // namespace brv
