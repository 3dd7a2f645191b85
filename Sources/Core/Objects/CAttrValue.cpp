#include "Core/Objects/CAttrValue.h"

#include <cmath>
#include <cstdint>

#include "Core/Base/RoundToInt32.h"

namespace brv {

namespace {

// True when text, of either width, holds exactly the 8-bit characters of ascii.
bool equalsAscii(const CString& text, const char* ascii)
{
    int32_t i = 0;
    for (; ascii[i] != 0; ++i) {
        if (i >= text.length() || text.unitAt(i) != static_cast<unsigned char>(ascii[i]))
            return false;
    }
    return i == text.length();
}

bool isDecimalDigit(uint32_t unit)
{
    return unit >= '0' && unit <= '9';
}

// Each part keeps its first 18 significant digits exactly in a 64-bit accumulator. Beyond
// them (no meaningful result is promised there) the integer part goes on in double
// precision so that its magnitude stays right, and further fraction digits, worth less
// than 1e-18, are dropped.
constexpr int kExactDigits = 18;

// Real syntax: an optional leading "-", decimal digits, optionally one "." or "," followed
// by decimal digits, then the end. On anything else out is 0.0 and the result false.
bool parseReal(const CString& text, double& out)
{
    out = 0.0;
    int32_t i = 0;
    const int32_t n = text.length();
    bool negative = false;
    if (n > 0 && text.unitAt(0) == '-') {
        negative = true;
        ++i;
    }
    int64_t whole = 0;
    int wholeDigits = 0;
    double wholeValue = 0.0;    // the integer part; exact while wholeDigits < kExactDigits
    for (; i < n && isDecimalDigit(text.unitAt(i)); ++i) {
        int digit = static_cast<int>(text.unitAt(i) - '0');
        if (wholeDigits < kExactDigits) {
            whole = whole * 10 + digit;
            if (whole != 0)
                ++wholeDigits;
            wholeValue = static_cast<double>(whole);
        } else {
            wholeValue = wholeValue * 10.0 + digit;
        }
    }
    int64_t fraction = 0;
    int64_t scale = 1;
    if (i < n && (text.unitAt(i) == '.' || text.unitAt(i) == ',')) {
        int fractionDigits = 0;
        for (++i; i < n && isDecimalDigit(text.unitAt(i)); ++i) {
            if (fractionDigits < kExactDigits) {
                fraction = fraction * 10 + static_cast<int>(text.unitAt(i) - '0');
                scale *= 10;
                ++fractionDigits;
            }
        }
    }
    if (i != n)
        return false;
    double value = wholeValue + static_cast<double>(fraction) / static_cast<double>(scale);
    out = negative ? -value : value;
    return true;
}


} // namespace

/// The conversion table: one typed column per wanted form, indexed by the stored type
/// (bool, real, integer, text, pointer, none). A null cell fails; the diagonal is never
/// called, since a value always holds its own form valid. No form converts to or from a
/// pointer, so the pointer column is all failures and needs no table.
struct CAttrConversions
{
    using ToBool = bool (*)(const CAttrValue&, bool&);
    using ToReal = bool (*)(const CAttrValue&, double&);
    using ToInt = bool (*)(const CAttrValue&, int32_t&);
    using ToText = bool (*)(const CAttrValue&, CString&);

    // Only "0", "false", "1" and "true", exactly; a text stored through setText is never
    // one of them, so in practice a text never reads as a bool.
    static bool textToBool(const CAttrValue& v, bool& out)
    {
        if (equalsAscii(*v.textValue, "0") || equalsAscii(*v.textValue, "false")) {
            out = false;
            return true;
        }
        if (equalsAscii(*v.textValue, "1") || equalsAscii(*v.textValue, "true")) {
            out = true;
            return true;
        }
        return false;
    }
    static bool intToBool(const CAttrValue& v, bool& out) { out = v.intValue != 0; return true; }
    static bool noneToBool(const CAttrValue&, bool& out) { out = false; return true; }

    static bool intToReal(const CAttrValue& v, double& out) { out = v.intValue; return true; }
    static bool textToReal(const CAttrValue& v, double& out) { return parseReal(*v.textValue, out); }
    static bool noneToReal(const CAttrValue&, double& out) { out = 0.0; return true; }

    static bool boolToInt(const CAttrValue& v, int32_t& out) { out = v.boolValue ? 1 : 0; return true; }
    // Beyond the 32-bit range, where no meaningful result is promised, the nearest end; NaN gives 0.
    static bool realToInt(const CAttrValue& v, int32_t& out) { out = roundToInt32(v.realValue, 0); return true; }
    static bool textToInt(const CAttrValue& v, int32_t& out)
    {
        bool ok = false;
        int32_t value = v.textValue->toInt(&ok);
        if (ok)
            out = value;
        return ok;
    }
    static bool noneToInt(const CAttrValue&, int32_t& out) { out = 0; return true; }

    static bool boolToText(const CAttrValue& v, CString& out) { out = v.boolValue ? "true" : "false"; return true; }
    static bool realToText(const CAttrValue& v, CString& out) { out = CString::fromReal(v.realValue, 4); return true; }
    static bool intToText(const CAttrValue& v, CString& out) { out = CString::fromInt(v.intValue, 0, 10); return true; }
    static bool noneToText(const CAttrValue&, CString& out) { out = CString::emptyString; return true; }

    //                                  bool        real        integer     text        pointer none
    static constexpr ToBool toBool[6] = {nullptr,   nullptr,    intToBool,  textToBool, nullptr, noneToBool};
    static constexpr ToReal toReal[6] = {nullptr,   nullptr,    intToReal,  textToReal, nullptr, noneToReal};
    static constexpr ToInt toInt[6] =   {boolToInt, realToInt,  nullptr,    textToInt,  nullptr, noneToInt};
    static constexpr ToText toText[6] = {boolToText, realToText, intToText, nullptr,    nullptr, noneToText};
};

CAttrValue::~CAttrValue()
{
    delete textValue;
}

void CAttrValue::replaceText(CString* newText)
{
    delete textValue;
    textValue = newText;
}

void CAttrValue::beginStore(uint32_t formFlag)
{
    replaceText(nullptr);
    valueFlags = (valueFlags & kPlaceFlags) | formFlag;
}

void CAttrValue::setText(const CString& text)
{
    bool isInt = false;
    int32_t parsed = text.toInt(&isInt);
    if (isInt) {
        beginStore(kFlagInt);
        valueType = kTypeInt;
        intValue = parsed;
    } else if (text.isEmpty()) {
        beginStore(0);
        valueType = kTypeNone;
    } else if (equalsAscii(text, "true") || equalsAscii(text, "false")) {
        bool truth = equalsAscii(text, "true");
        beginStore(kFlagBool);
        valueType = kTypeBool;
        boolValue = truth ? 1 : 0;
    } else {
        storeTextCopy(text, 0);
    }
}

void CAttrValue::storeTextCopy(const CString& text, uint32_t contentFlags)
{
    if (textValue != nullptr) {
        // A text held already takes the new one in its own room when that is large enough:
        // a value rewritten often (a meter's level) asks the allocator for nothing.
        textValue->assign(text);
        if (textValue->length() != text.length()) {
            // Out of memory: no content, as for the empty text.
            beginStore(0);
            valueType = kTypeNone;
            return;
        }
    } else {
        CString* copy = new CString(text);
        if (copy == nullptr) {
            // Out of memory: no content, as for the empty text (the refusal is the caller's
            // to hear of).
            beginStore(0);
            valueType = kTypeNone;
            return;
        }
        replaceText(copy);
    }
    valueFlags = (valueFlags & kPlaceFlags) | kFlagText | contentFlags;
    valueType = kTypeText;
}

void CAttrValue::setInt(int32_t value)
{
    beginStore(kFlagInt);
    valueType = kTypeInt;
    intValue = value;
}

void CAttrValue::setReal(double value)
{
    beginStore(kFlagReal);
    valueType = kTypeReal;
    realValue = value;
}

void CAttrValue::setPointer(void* value)
{
    beginStore(kFlagPointer);
    valueType = kTypePointer;
    pointerValue = value;
}

void CAttrValue::setLiteralText(const CString& text)
{
    // The same literal text again keeps its copy: a refresh that tells a view what it shows
    // already makes no block.
    if (isLiteral() && textValue != nullptr && CString::compare(*textValue, text) == 0 &&
        textValue->isWide() == text.isWide())
        return;
    storeTextCopy(text, kFlagLiteral);
}

void CAttrValue::assign(const CAttrValue& source)
{
    if (&source == this)
        return;
    constexpr uint32_t kCopiedForms = kFlagBool | kFlagReal | kFlagInt | kFlagPointer;
    uint32_t forms = source.valueFlags & kCopiedForms;
    // A cached text of another type is left behind: the copy converts again when asked.
    if (source.valueType == kTypeText) {
        if (textValue != nullptr) {
            // A text held already takes the copy in its own room when that is large enough:
            // a set copied again and again (an event queued at every frame) asks for nothing.
            textValue->assign(*source.textValue);
            if (textValue->length() != source.textValue->length()) {
                beginStore(0);
                valueType = kTypeNone;
                return;
            }
        } else {
            CString* copy = new CString(*source.textValue);
            if (copy == nullptr) {
                // Out of memory: no content, as setText leaves it.
                beginStore(0);
                valueType = kTypeNone;
                return;
            }
            replaceText(copy);
        }
        forms |= kFlagText | (source.valueFlags & kFlagLiteral);
    } else {
        replaceText(nullptr);
    }
    valueFlags = (valueFlags & kPlaceFlags) | forms;
    valueType = source.valueType;
    boolValue = source.boolValue;
    realValue = source.realValue;
    intValue = source.intValue;
    pointerValue = source.pointerValue;
}

const CString& CAttrValue::getText()
{
    if (valueFlags & kFlagText)
        return *textValue;
    CAttrConversions::ToText cell = CAttrConversions::toText[valueType];
    if (cell == nullptr)
        return CString::emptyString;
    CString* converted = new CString;
    if (converted == nullptr)
        return CString::emptyString;   // out of memory: not cached, tried again next time
    if (!cell(*this, *converted)) {
        delete converted;
        return CString::emptyString;
    }
    replaceText(converted);
    valueFlags |= kFlagText;
    return *textValue;
}

bool CAttrValue::getBool(bool& out)
{
    if (!(valueFlags & kFlagBool)) {
        CAttrConversions::ToBool cell = CAttrConversions::toBool[valueType];
        bool converted = false;
        if (cell == nullptr || !cell(*this, converted)) {
            out = false;
            return false;
        }
        boolValue = converted ? 1 : 0;
        valueFlags |= kFlagBool;
    }
    out = boolValue != 0;
    return true;
}

bool CAttrValue::getReal(double& out)
{
    if (!(valueFlags & kFlagReal)) {
        CAttrConversions::ToReal cell = CAttrConversions::toReal[valueType];
        double converted = 0.0;
        if (cell == nullptr || !cell(*this, converted)) {
            out = 0.0;
            return false;
        }
        realValue = converted;
        valueFlags |= kFlagReal;
    }
    out = realValue;
    return true;
}

bool CAttrValue::getInt(int32_t& out)
{
    if (!(valueFlags & kFlagInt)) {
        CAttrConversions::ToInt cell = CAttrConversions::toInt[valueType];
        int32_t converted = 0;
        if (cell == nullptr || !cell(*this, converted)) {
            out = 0;
            return false;
        }
        intValue = converted;
        valueFlags |= kFlagInt;
    }
    out = intValue;
    return true;
}

bool CAttrValue::getPointer(void*& out)
{
    // Only a pointer holds a pointer form; every conversion to it fails.
    if (!(valueFlags & kFlagPointer)) {
        out = nullptr;
        return false;
    }
    out = pointerValue;
    return true;
}

} // namespace brv
