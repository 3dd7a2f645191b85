/*
 * Builds, copies, stores and reads back the description of one audio parameter. A definition's
 * texts pass through three steps that lean on each other: converter names become converter
 * pointers, these turn the limit texts into numbers, and then the default text into groups. Saving
 * and loading are mirror images, so a field added or moved in one must be added or moved at the
 * same place in the other. Text and raw defaults are ids into the information's own item set, so
 * groups and items have to be copied, saved and loaded together.
 */
#include "Audio/Values/CAudioParamInfo.h"

#include <bit>
#include <cstring>

#include "Audio/Values/CAudioParamConverter.h"
#include "Audio/Values/CAudioParamLayout.h"
#include "Core/Base/CAllocator.h"
#include "Core/Streams/StreamBytesLeft.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Objects/CSharedRoot.h"

namespace brv {

namespace {

// The smallest stored forms that a count read from the stored form stands for: a component
// (empty name, minimum, maximum), a group (its value count), a numeric value and an item id.
constexpr int64_t kStoredComponentBytes = 4 + 8 + 8;
// An empty group is stored as its value count alone, hence four bytes at the least.
constexpr int64_t kStoredGroupBytes = 4;
constexpr int64_t kStoredRealBytes = 8;
constexpr int64_t kStoredIdBytes = 4;

// Shared by the component count and by the counts that go through readBoundedCount; %1 is the
// count as stored.
constexpr const char* kCountError =
    "@brvstr_CAudioParamInfo_load_CountError Stored count %1 is more than the remaining data can hold.";
constexpr const char* kLimitError =
    "@brvstr_CAudioParamInfo_load_LimitError Stored count %1 is above the limit of %2.";

// One place for the error, so that load and both group loaders report a refused block with the
// same text.
CErrorChain* outOfMemory()
{
    return BRV_ERROR(CString::emptyString,
                     "@brvstr_CAudioParamInfo_load_NoMemory Out of memory reading parameter information.");
}

CString decimal(int32_t value)
{
    return CString::fromInt(value, 0, 10);
}

// Goes through a double, which holds every 32-bit count exactly, so that a count with its top bit
// set prints as a large positive number and not as a negative one.
CString countText(uint32_t count)
{
    return CString::fromReal(static_cast<double>(count), 0);
}

// Shows a signed field as the unsigned number that was stored: -1 prints as 4294967295.
CString countText(int32_t count)
{
    return countText(static_cast<uint32_t>(count));
}

// A flag takes a full 32-bit word in the stored form, written as exactly 1 or 0.
CErrorChain* writeFlag(COutputStream& output, bool flag)
{
    return output.writeUInt32(flag ? 1u : 0u);
}

// Writes the bit pattern lowest byte first by shifting, so the stored form does not depend on the
// byte order of the machine. 1.0 has the pattern 3FF0000000000000 in hexadecimal and is stored as
// six zero bytes, then F0, then 3F.
CErrorChain* writeReal(COutputStream& output, double value)
{
    uint64_t bits = std::bit_cast<uint64_t>(value);
    uint8_t bytes[8];
    for (int k = 0; k < 8; ++k)
        bytes[k] = static_cast<uint8_t>(bits >> (8 * k));
    return output.write(bytes, 8);
}

// The counterpart of writeReal: byte k goes back to bits 8k and up. Every bit pattern is accepted
// here, so the caller has to judge whether the number is usable. On failure the value is not
// written.
CErrorChain* readReal(CInputStream& input, double* value)
{
    uint8_t bytes[8];
    if (CErrorChain* chain = input.read(bytes, 8))
        return chain;
    uint64_t bits = 0;
    // Each byte is widened to 64 bits before the shift; as a plain int it could not be shifted by
    // up to 56 places.
    for (int k = 0; k < 8; ++k)
        bits |= uint64_t{bytes[k]} << (8 * k);
    *value = std::bit_cast<double>(bits);
    return nullptr;
}

// Any word other than 0 counts as set, so 2 reads as true and would be saved again as 1. On
// failure the flag keeps its former value.
CErrorChain* readFlag(CInputStream& input, bool* flag)
{
    uint32_t value;
    if (CErrorChain* chain = input.readUInt32(&value))
        return chain;
    *flag = value != 0;
    return nullptr;
}

// Takes the stored word as two's complement, so FFFFFFFF in hexadecimal becomes -1. A field that
// serves as a count or a size therefore needs a check for negative values afterwards, as load does
// for the element size.
CErrorChain* readInt(CInputStream& input, int32_t* value)
{
    uint32_t stored;
    if (CErrorChain* chain = input.readUInt32(&stored))
        return chain;
    *value = static_cast<int32_t>(stored);
    return nullptr;
}

// Whether count entries of at least bytesEach bytes can follow in input: never for a count
// with its top bit set; for a stream that cannot tell its end, any other count.
bool countFits(CInputStream& input, uint32_t count, int64_t bytesEach)
{
    // Refused before the stream is asked, so this bound also holds for a stream that cannot tell
    // its end.
    if (count > 0x7FFFFFFFu)
        return false;
    int64_t left = bytesLeftIn(input);
    // The product is taken in 64 bits, where a count below 2^31 times these small entry sizes
    // cannot overflow. Three components of at least 20 bytes need 60: with 59 bytes left the count
    // is refused, with 60 it passes. A negative number of bytes left means that the end is
    // unknown.
    return left < 0 || int64_t{count} * bytesEach <= left;
}

// Reads a count of entries of at least bytesEach bytes each, refused above limit (the reader's
// stated bound) or when the bytes left cannot hold them. The error names this reader.
CErrorChain* readBoundedCount(CInputStream& input, int32_t limit, int64_t bytesEach, uint32_t* count)
{
    // The count is written before it is checked, so the caller may use it only when null is
    // returned.
    if (CErrorChain* chain = input.readUInt32(count))
        return BRV_PASS(chain, CString::emptyString);
    // The fixed limit comes first because it holds for every stream; the test against the bytes
    // left says nothing when the stream's end is unknown. Once this has passed, the count also
    // fits an int32_t.
    if (*count > static_cast<uint32_t>(limit))
        return BRV_ERROR(CString::emptyString, kLimitError, countText(*count), decimal(limit));
    if (!countFits(input, *count, bytesEach))
        return BRV_ERROR(CString::emptyString, kCountError, countText(*count));
    return nullptr;
}

// Copies the elements byte by byte, so T must be a type for which that is valid; here it is used
// for doubles and for plain pointers, where only the pointer is copied. False means that the
// destination could not be given the needed size and nothing was copied.
template <typename T, int N>
bool copyArray(CSmallArray<T, N>& destination, const CSmallArray<T, N>& source)
{
    if (!destination.resize(source.count()))
        return false;
    // With no elements there is nothing to copy, and memcpy must not be handed a null pointer even
    // for zero bytes.
    if (source.count() > 0)
        std::memcpy(static_cast<void*>(destination.data()), source.data(),
                    sizeof(T) * static_cast<size_t>(source.count()));
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Groups and copies

void CAudioParamInfo::clearDefGroups()
{
    // The array holds plain pointers and does not delete the groups itself. Emptying it straight
    // after the loop keeps the destructor or a second call from deleting the same groups again.
    for (CDefGroup* group : defGroups)
        delete group;
    defGroups.resize(0);
}

CAudioParamInfo::CDefGroup* CAudioParamInfo::appendDefGroup()
{
    // The group is handed to the array, which clearDefGroups later empties. The group loaders and
    // assign test the result for null before they use it.
    return appendOwned(defGroups, new CDefGroup());
}

// Copies the plain fields and texts, then the arrays, then the groups and their items. The result
// is what tells whether the copy is whole: isValid is copied at the start, whatever happens
// afterwards.
bool CAudioParamInfo::assign(const CAudioParamInfo& other)
{
    // Without this test clearDefGroups below would delete the very groups that are about to be
    // copied.
    if (&other == this)
        return true;
    // Texts cut short and items not cloned say nothing themselves.
    const CRefusalWatch watch;
    isValid = other.isValid;
    elementSize = other.elementSize;
    dataType = other.dataType;
    isSingleGroup = other.isSingleGroup;
    isSingleElement = other.isSingleElement;
    revision = other.revision;
    isGlobal = other.isGlobal;
    isStorable = other.isStorable;
    isPersistent = other.isPersistent;
    isDiscrete = other.isDiscrete;
    isUndoDisabled = other.isUndoDisabled;
    visualName = other.visualName;
    paramName = other.paramName;
    registryName = other.registryName;
    copyStringList(converterNames, other.converterNames);
    // The first refused array ends this chain, and the group loop then makes no groups either. The
    // converters are copied as pointers, so both informations use the same converter objects.
    bool whole = copyArray(converters, other.converters) && copyArray(maxValues, other.maxValues) &&
                 copyArray(minValues, other.minValues);
    clearDefGroups();
    for (const CDefGroup* group : other.defGroups) {
        // After one refusal the remaining groups are passed over. Groups are thus copied from the
        // front without gaps, and a group's index keeps its meaning.
        CDefGroup* copy = whole ? appendDefGroup() : nullptr;
        whole = copy != nullptr && copyArray(copy->values, group->values);
    }
    // The group values of text and raw parameters were copied as bare ids, so they mean something
    // only together with this set.
    dataItems.assign(other.dataItems);
    // Covers both kinds of failure: the steps that return a result, and the copies of texts, lists
    // and items, whose refusals only the watch sees.
    return whole && !watch.refused();
}

// ---------------------------------------------------------------------------------------
// Filling from a definition's texts

CErrorChain* CAudioParamInfo::parseConverterNames()
{
    // May be null; each name then ends in the not found error instead of a call through a null
    // pointer.
    CObject* shared = sharedRootObject();
    for (int i = 0; i < converterNames.count(); ++i) {
        const CString& name = converterNames[i];
        CAudioParamConverter* converter = nullptr;
        // The cast yields null both for a path that leads nowhere and for an object that is not a
        // converter, so one test below covers both.
        if (!name.isEmpty() && shared != nullptr)
            converter = dynamic_cast<CAudioParamConverter*>(shared->findObject(name));
        if (converter == nullptr)
            return BRV_ERROR(CString::emptyString,
                             "@brvstr_CAudioParamInfo_parseConverterNames_ConverterNotFound Audio parameter converter "
                             "'%1' not found.",
                             name);
        // Only the pointer is kept, at the same index as its name, so converter c belongs to
        // component c.
        converters.append(converter);
    }
    // Checked after the loop, when every given name has been resolved. With an element size of 2,
    // one name fails here, while a third name is accepted and its converter is simply not reached
    // by component index.
    if (converters.count() < elementSize)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioParamInfo_parseConverterNames_NotEnoughConverters Not enough converters "
                         "defined %1 (should be %2).",
                         decimal(converters.count()), decimal(elementSize));
    return nullptr;
}

CErrorChain* CAudioParamInfo::convertMinMaxValues(const CString& minText, const CString& maxText)
{
    // A negative element size counts as no components, so it never reaches resize.
    int32_t size = elementSize > 0 ? elementSize : 0;
    if (dataType != kDataTypeNumeric) {
        minValues.resize(size);
        maxValues.resize(size);
        for (int32_t c = 0; c < size; ++c) {
            // Ids are not converted by any converter, so their range is the same for every
            // component.
            minValues[c] = 0.0;
            maxValues[c] = kItemIdMaximum;
        }
        return nullptr;
    }

    CStringList pieces;
    minText.split(pieces, ' ', true);
    // Pieces beyond the element size are ignored; only a shortage is an error. For two components,
    // "0 -60" gives component 0 the minimum 0's text and component 1 the text "-60".
    if (pieces.count() < size)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioParamInfo_convertMinMaxValues_NotEnoughMin Not enough minimum values defined %1 "
                         "(should be %2).",
                         decimal(pieces.count()), decimal(elementSize));
    // All minimums are in place before the first maximum is converted, since each maximum is
    // compared with its minimum as soon as it is known.
    minValues.resize(size);
    for (int32_t c = 0; c < size; ++c)
        minValues[c] = c < converters.count() ? converters[c]->textToValue(*this, c, pieces[c], nullptr) : 0.0;

    maxText.split(pieces, ' ', true);
    if (pieces.count() < size)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioParamInfo_convertMinMaxValues_NotEnoughMax Not enough maximum values defined %1 "
                         "(should be %2).",
                         decimal(pieces.count()), decimal(elementSize));
    maxValues.resize(size);
    for (int32_t c = 0; c < size; ++c) {
        maxValues[c] = c < converters.count() ? converters[c]->textToValue(*this, c, pieces[c], nullptr) : 0.0;
        // Conversions divide by the width of the range, so a width of zero is refused. Only
        // equality is tested: a range from 10 down to 0 has the width -10 and passes.
        if (maxValues[c] - minValues[c] == 0.0)
            return BRV_ERROR(CString::emptyString,
                             "@brvstr_CAudioParamInfo_convertMinMaxValues_Zero Zero default min-max values difference "
                             "detected in element %1.",
                             decimal(c));
    }
    return nullptr;
}

// Walks the text once, one token per turn, with group, element and component as the place of the
// next value. For two numeric components, "0 1,2 3;4 5" gives group 0 the four values 0, 1, 2, 3
// in two elements, and group 1 the values 4 and 5, provided the converters return the numbers as
// written.
CErrorChain* CAudioParamInfo::parseDefValues(const CString& text)
{
    const int32_t length = text.length();
    // With one component per element a blank belongs to the token, so the text "Slow Fade;Off"
    // gives two groups, the first holding "Slow Fade". Commas and semicolons separate in either
    // case.
    const bool blankSeparates = elementSize > 1;
    int32_t group = 0;
    int32_t element = 0;
    int32_t component = 0;
    int32_t tokenStart = 0;
    for (;;) {
        // The end of the text counts as a ";" one past the last character.
        int32_t at = tokenStart;
        uint32_t separator = ';';
        for (; at < length; ++at) {
            uint32_t c = text.unitAt(at);
            if (c == ',' || c == ';' || (c == ' ' && blankSeparates)) {
                separator = c;
                break;
            }
        }
        const bool atEnd = at >= length;

        // An empty text, two blanks in a row or a ";" at the very end all produce an empty token
        // and fail here. The second test catches the third token of "0 1 2" when the element size
        // is 2, and does so before the value could be written into the next element's place.
        if (at == tokenStart || component >= elementSize)
            return BRV_ERROR(CString::emptyString,
                             "@brvstr_CAudioParamInfo_parseDefValues_Error Default values parsing error.");
        CString token = text.mid(tokenStart, at - tokenStart);

        double value = 0.0;
        if (dataType == kDataTypeString) {
            // The set returns the new item's id, and the id, not the text, becomes the group's
            // value.
            value = dataItems.addString(token);
        } else if (dataType == kDataTypeRaw) {
            // For raw data a token only marks that a value exists: its characters are not passed
            // on to the new item.
            value = dataItems.addRaw();
        } else {
            // Starts as false, so a component that has no converter fails in the same way as a
            // token the converter rejects.
            bool ok = false;
            if (component < converters.count())
                value = converters[component]->textToValue(*this, component, token, &ok);
            if (!ok)
                return BRV_ERROR(CString::emptyString,
                                 "@brvstr_CAudioParamInfo_parseDefValues_Error Default values parsing error.");
        }

        // A group is made when its first token has been converted. This relies on the list being
        // empty at the start, so that the group index and the list's count move together.
        if (group == defGroups.count())
            appendDefGroup();
        CDefGroup* target = defGroups[group];
        // True only at the first component of an element, so the array grows by one whole element
        // at a time. With an element size of 2, element 1 begins at a count of 2 and raises it to
        // 4; its second component then finds 4 and leaves the size alone.
        if (target->values.count() == element * elementSize)
            target->values.resize((element + 1) * elementSize);
        target->values[element * elementSize + component] = value;

        // An element may end only after its last component. "0 1,2" with two components fails at
        // position 5, the end of the text, because the "2" has no partner. By then the value has
        // been stored, so the group keeps the incomplete element.
        if ((separator == ',' || separator == ';') && component != elementSize - 1)
            return BRV_ERROR(CString::emptyString,
                             "@brvstr_CAudioParamInfo_parseDefValues_NoElements Not enough default elements at pos %1.",
                             decimal(at));

        if (separator == ' ') {
            ++component;
        } else if (separator == ',') {
            ++element;
            component = 0;
        } else {
            // The end is treated as a ";", so reaching it here means that the last element was
            // complete.
            if (atEnd)
                return nullptr;
            ++group;
            element = 0;
            component = 0;
        }
        tokenStart = at + 1;
    }
}

// ---------------------------------------------------------------------------------------
// Stored form

CErrorChain* CAudioParamInfo::save(COutputStream& output) const
{
    // A lone version 0 is a complete record: load stops after reading it, so nothing may follow it
    // here.
    if (!isValid) {
        if (CErrorChain* chain = output.writeUInt32(0))
            return BRV_PASS(chain, CString::emptyString);
        return nullptr;
    }
    // From here on the order and width of the fields are the stored form itself; load reads them
    // back one by one without any markers between them.
    if (CErrorChain* chain = output.writeUInt32(1))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = writeFlag(output, isGlobal))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = writeFlag(output, isStorable))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = writeFlag(output, isPersistent))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = writeFlag(output, isDiscrete))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = writeFlag(output, isUndoDisabled))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = output.writeString(visualName))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = output.writeString(paramName))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = output.writeString(registryName))
        return BRV_PASS(chain, CString::emptyString);
    // Written ahead of the component entries, because load needs it to know how many of them
    // follow.
    if (CErrorChain* chain = output.writeUInt32(static_cast<uint32_t>(elementSize)))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = output.writeUInt32(static_cast<uint32_t>(dataType)))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = writeFlag(output, isSingleGroup))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = writeFlag(output, isSingleElement))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = output.writeUInt32(static_cast<uint32_t>(revision)))
        return BRV_PASS(chain, CString::emptyString);

    // Every build and load gives one name and limit per component; the guards keep a
    // hand-made information from reading past its lists.
    for (int32_t c = 0; c < elementSize; ++c) {
        const CString& name = c < converterNames.count() ? converterNames[c] : CString::emptyString;
        if (CErrorChain* chain = output.writeString(name))
            return BRV_PASS(chain, CString::emptyString);
        if (CErrorChain* chain = writeReal(output, c < minValues.count() ? minValues[c] : 0.0))
            return BRV_PASS(chain, CString::emptyString);
        if (CErrorChain* chain = writeReal(output, c < maxValues.count() ? maxValues[c] : 0.0))
            return BRV_PASS(chain, CString::emptyString);
    }

    // This count stands before the item set for text and raw parameters too, so load can read it
    // the same way for every data type.
    if (CErrorChain* chain = output.writeUInt32(static_cast<uint32_t>(defGroups.count())))
        return BRV_PASS(chain, CString::emptyString);

    if (dataType == kDataTypeNumeric) {
        for (const CDefGroup* group : defGroups) {
            if (CErrorChain* chain = output.writeUInt32(static_cast<uint32_t>(group->values.count())))
                return BRV_PASS(chain, CString::emptyString);
            for (double value : group->values) {
                if (CErrorChain* chain = writeReal(output, value))
                    return BRV_PASS(chain, CString::emptyString);
            }
        }
        return nullptr;
    }

    // Text and raw defaults: each value's item is copied into a set of its own, numbered
    // from 1 in value order, so that the record carries exactly the items it names.
    CAudioParamData items;
    // The record needs the items ahead of the ids, but the new ids are known only as the items are
    // copied. The ids therefore wait in memory until the set has been written.
    CMemoryWriteBuffer ids;
    for (const CDefGroup* group : defGroups) {
        if (CErrorChain* chain = ids.writeUInt32(static_cast<uint32_t>(group->values.count())))
            return BRV_PASS(chain, CString::emptyString);
        for (double value : group->values) {
            // The copy's id in the new set is stored, not the id held here. Values naming the
            // items 7, 3 and 7 are stored as 1, 2 and 3, the repeated item being copied twice.
            int32_t id = items.copyItem(CAudioParamData::idOfValue(value), dataItems);
            if (CErrorChain* chain = ids.writeUInt32(static_cast<uint32_t>(id)))
                return BRV_PASS(chain, CString::emptyString);
        }
    }
    // The set goes first, since loadItemGroups has to hold the items before it can look up an id.
    if (CErrorChain* chain = items.save(output))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = ids.copyTo(output))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

CErrorChain* CAudioParamInfo::load(CInputStream& input)
{
    // Cleared before the first read, so that every early return leaves the information marked as
    // not valid.
    isValid = false;
    uint32_t version;
    if (CErrorChain* chain = input.readUInt32(&version))
        return BRV_PASS(chain, CString::emptyString);
    // Not an error: the record says that there is no valid description, and the other fields stay
    // as they were.
    if (version == 0)
        return nullptr;
    if (version != 1)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioParamInfo_load_VersionError Unsupported data set version %1.",
                         decimal(static_cast<int32_t>(version)));

    if (CErrorChain* chain = readFlag(input, &isGlobal))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = readFlag(input, &isStorable))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = readFlag(input, &isPersistent))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = readFlag(input, &isDiscrete))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = readFlag(input, &isUndoDisabled))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = input.readString(visualName))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = input.readString(paramName))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = input.readString(registryName))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = readInt(input, &elementSize))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = readInt(input, &dataType))
        return BRV_PASS(chain, CString::emptyString);
    // The storages and the change records must agree on whether values are ids: a type
    // they do not know would be read one way by one and the other way by the other.
    if (!CAudioParamLayout::isKnownDataType(static_cast<uint32_t>(dataType)))
        return BRV_ERROR(CString::emptyString, "@brvstr_CAudioParamInfo_load_DataTypeError Unknown data type %1.",
                         countText(dataType));
    if (CErrorChain* chain = readFlag(input, &isSingleGroup))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = readFlag(input, &isSingleElement))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = readInt(input, &revision))
        return BRV_PASS(chain, CString::emptyString);

    // The three lists are emptied together and refilled in step, so that index c means the same
    // component in each.
    converterNames.clear();
    minValues.resize(0);
    maxValues.resize(0);
    // Negative sizes are caught here as well, which makes the cast to unsigned in the next test
    // harmless.
    if (elementSize < 0 || elementSize > CAudioParamLayout::kMaxElementSize)
        return BRV_ERROR(CString::emptyString, kLimitError, countText(elementSize),
                         decimal(CAudioParamLayout::kMaxElementSize));
    if (!countFits(input, static_cast<uint32_t>(elementSize), kStoredComponentBytes))
        return BRV_ERROR(CString::emptyString, kCountError, countText(elementSize));
    for (int32_t c = 0; c < elementSize; ++c) {
        // The entry is added empty and the name is then read straight into it; the pointer is used
        // only before the next append.
        CString* name = converterNames.append(CString::emptyString);
        if (name == nullptr)
            return outOfMemory();
        if (CErrorChain* chain = input.readString(*name))
            return BRV_PASS(chain, CString::emptyString);
        double minimum;
        double maximum;
        if (CErrorChain* chain = readReal(input, &minimum))
            return BRV_PASS(chain, CString::emptyString);
        minValues.append(minimum);
        if (CErrorChain* chain = readReal(input, &maximum))
            return BRV_PASS(chain, CString::emptyString);
        maxValues.append(maximum);
    }

    // parseConverterNames appends to the list, so converters from an earlier load would otherwise
    // stay in front and be taken for the new components.
    converters.resize(0);
    // Must come before the range check: its success means that there is a converter for each
    // component, which is what allows converters[c] to be used there without a bound test.
    if (CErrorChain* chain = parseConverterNames())
        return BRV_PASS(chain, CString::emptyString);
    // The conversions divide by the width of the range, and the logarithmic ones take the
    // logarithm of the limits: a record from outside must not bring limits they cannot use.
    for (int32_t c = 0; c < elementSize; ++c) {
        if (!converters[c]->acceptsRange(minValues[c], maxValues[c]))
            return BRV_ERROR(CString::emptyString,
                             "@brvstr_CAudioParamInfo_load_RangeError Range %1 to %2 of component %3 cannot be used "
                             "with converter '%4'.",
                             CString::fromReal(minValues[c], 6), CString::fromReal(maxValues[c], 6), decimal(c),
                             converterNames[c]);
    }

    // Values and items are dropped together, since old ids would mean nothing in a new set.
    // Records refused before this point leave the earlier groups in place.
    clearDefGroups();
    dataItems.clear();
    uint32_t groupCount;
    // For text and raw parameters the item set lies between this count and the groups, so the test
    // against the bytes left is only a lower bound there.
    if (CErrorChain* chain = readBoundedCount(input, CAudioParamLayout::kMaxGroups, kStoredGroupBytes, &groupCount))
        return chain;

    // Groups are made as they are read: a stream that cannot tell its end never makes a
    // false count allocate ahead of its data.
    const int32_t groups = static_cast<int32_t>(groupCount);
    CErrorChain* chain =
        dataType == kDataTypeNumeric ? loadNumericGroups(input, groups) : loadItemGroups(input, groups);
    if (chain != nullptr)
        return chain;
    // The only place where load sets the flag, reached when every group has been read.
    isValid = true;
    return nullptr;
}

// Each group is a value count followed by that many reals. A failure leaves the groups and values
// read up to then in the list, where clearDefGroups finds them.
CErrorChain* CAudioParamInfo::loadNumericGroups(CInputStream& input, int32_t groups)
{
    for (int32_t g = 0; g < groups; ++g) {
        CDefGroup* group = appendDefGroup();
        if (group == nullptr)
            return outOfMemory();
        uint32_t count;
        // The count is one of components, not of elements, so its limit is the largest number of
        // elements times the largest element size.
        if (CErrorChain* chain = readBoundedCount(input, CAudioParamLayout::kMaxElements * CAudioParamLayout::kMaxElementSize,
                                                  kStoredRealBytes, &count))
            return chain;
        // Values are appended as they arrive: a stream that cannot tell its end never makes
        // a false count allocate ahead of its data.
        for (uint32_t v = 0; v < count; ++v) {
            double value;
            if (CErrorChain* chain = readReal(input, &value))
                return BRV_PASS(chain, CString::emptyString);
            if (group->values.append(value) == nullptr)
                return outOfMemory();
        }
    }
    return nullptr;
}

// Reads the record's items into a set of its own and copies into dataItems those that the groups
// name. The temporary set ends with this call, so no stored id may be kept as it is.
CErrorChain* CAudioParamInfo::loadItemGroups(CInputStream& input, int32_t groups)
{
    CAudioParamData items;
    if (CErrorChain* chain = items.load(input))
        return BRV_PASS(chain, CString::emptyString);
    for (int32_t g = 0; g < groups; ++g) {
        CDefGroup* group = appendDefGroup();
        if (group == nullptr)
            return outOfMemory();
        uint32_t count;
        if (CErrorChain* chain = readBoundedCount(input, CAudioParamLayout::kMaxElements, kStoredIdBytes, &count))
            return chain;
        for (uint32_t v = 0; v < count; ++v) {
            uint32_t stored;
            if (CErrorChain* chain = input.readUInt32(&stored))
                return BRV_PASS(chain, CString::emptyString);
            int32_t id = static_cast<int32_t>(stored);
            // Id 0 names no item, as in every element; any other id must name a stored item.
            int32_t copied = 0;
            if (id != 0) {
                // The copy's id replaces the stored one; a result of 0 means that there is no copy
                // to point to.
                copied = dataItems.copyItem(id, items);
                if (copied == 0)
                    return BRV_ERROR(CString::emptyString,
                                     "@brvstr_CAudioParamInfo_load_ItemError Stored parameter information names the "
                                     "missing data item %1.",
                                     decimal(id));
            }
            // A double holds every 32-bit integer exactly, so the id comes back unchanged when it
            // is read from the value.
            if (group->values.append(static_cast<double>(copied)) == nullptr)
                return outOfMemory();
        }
    }
    return nullptr;
}

// Copies the fields as they are, without looking at isValid. Flags become exactly 1 or 0, and the
// revision keeps its 32 bits as an unsigned number.
CAudioParamLayout CAudioParamInfo::layout() const
{
    CAudioParamLayout result;
    result.elementSize = elementSize;
    result.dataType = static_cast<uint32_t>(dataType);
    result.isSingleGroup = isSingleGroup ? 1 : 0;
    result.isSingleElement = isSingleElement ? 1 : 0;
    result.reserved = static_cast<uint32_t>(revision);
    return result;
}

} // namespace brv
