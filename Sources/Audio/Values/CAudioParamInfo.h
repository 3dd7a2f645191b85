#pragma once

#include <cstdint>

#include "Audio/Values/CAudioParamData.h"
#include "Core/Base/CAllocator.h"
#include "Audio/Values/CAudioParamLayout.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"
#include "Core/Base/CStringList.h"

namespace brv {

class CAudioParamConverter;
class CInputStream;
class COutputStream;

/// The description of one audio parameter apart from its current values: the layout of its
/// elements, the kind of data they hold, the flags that govern storing and undo, its names,
/// per component of an element the converter and the component's minimum and maximum (in
/// value units), and the default values in groups.
///
/// Values are laid out element by element: component c of element e is at index
/// e * elementSize + c. The first default group is the parameter's template row (the
/// defaults of every element a group does not hold); group k >= 1 holds the defaults of
/// the parameter's group k. For a text or raw parameter each value is the id of an item in
/// dataItems, held as the real of exactly that integer.
///
/// Held by value: each parameter definition fills one while the shared document is built
/// (parseConverterNames, convertMinMaxValues, parseDefValues, in that order); parameters
/// hold copies (assign); the editor side reads copies from the stored form (load). Holders
/// read and write the fields directly. The information owns its texts, groups and data
/// items; the converters belong to the shared document and are only pointed to.
///
/// No lock: holders serialise access (a parameter's copy under the parameter's lock; the
/// definitions' copies are only read once the shared document is built).
class CAudioParamInfo
{
public:
    /// Data types of the elements.
    static constexpr int32_t kDataTypeNumeric = 0;   // 64-bit reals
    static constexpr int32_t kDataTypeString = 1;    // ids of text items
    static constexpr int32_t kDataTypeRaw = 2;       // ids of raw items
    /// The range of every text or raw component: ids from 0 to 2^23.
    static constexpr double kItemIdMaximum = 8388608.0;

    /// One group of default values; its count is values.count().
    struct CDefGroup : public CPooled
    {
        CSmallArray<double, 16> values;
    };

    CAudioParamInfo() = default;
    /// Releases the texts, lists, groups and data items; the converters are not touched.
    ~CAudioParamInfo() { clearDefGroups(); }

    /// Resolves every converter name, in order, from the shared root object and appends the
    /// converter (the list is not emptied first). An empty name, or a path without a
    /// CAudioParamConverter, fails with ConverterNotFound; fewer converters than the element
    /// size fail with NotEnoughConverters. Stops at the first failure.
    [[nodiscard]] CErrorChain* parseConverterNames();
    /// Fills minValues and maxValues (elementSize entries each). Text and raw parameters
    /// take 0 and kItemIdMaximum and read no text. Numeric ones split each text at single
    /// blanks (runs and ends give no pieces) and convert piece c with converter c's
    /// textToValue (the converters must be resolved); too few pieces fail (NotEnoughMin,
    /// NotEnoughMax), and so does a maximum equal to its minimum (Zero).
    [[nodiscard]] CErrorChain* convertMinMaxValues(const CString& minText, const CString& maxText);
    /// Builds the default groups (and for text and raw parameters their items) from text:
    /// groups separated by ";", elements by ",", components by single blanks (the blank is
    /// an ordinary character when the element size is 1). Expects no default groups yet.
    /// Fails with Error (empty token, too many components, a value the converter rejects) or
    /// NoElements (an element short of components).
    [[nodiscard]] CErrorChain* parseDefValues(const CString& text);
    /// Makes this information an independent copy of other: the same converters, copies of
    /// everything else. Assigning an information to itself changes nothing. False when a
    /// block was refused: the copy is then incomplete.
    [[nodiscard]] bool assign(const CAudioParamInfo& other);

    /// Writes the stored form (version 1; an information that is not valid writes the
    /// version 0 alone). Item ids of text and raw defaults are renumbered from 1 in value
    /// order, each value with an item copy of its own. This information is not changed.
    [[nodiscard]] CErrorChain* save(COutputStream& output) const;
    /// Reads the stored form. Version 0 clears the valid flag and keeps everything else;
    /// version 1 replaces the content field by field and sets the valid flag at the end.
    /// Fails on another version, on a converter name the shared root object does not
    /// resolve, on a component whose limits its converter cannot use (acceptsRange), on a
    /// count beyond the bytes that remain, and on an item id the stored items do not hold.
    /// After a failure the valid flag is false and the content is what was read so far.
    [[nodiscard]] CErrorChain* load(CInputStream& input);

    /// The layout this information describes, its revision in `reserved`: what the changes
    /// of its parameter carry.
    CAudioParamLayout layout() const;

    /// Deletes every default group.
    void clearDefGroups();
    /// Appends a new empty default group (owned) and returns it; null when out of memory.
    CDefGroup* appendDefGroup();

    // --- fields, in this order

    bool isValid = false;           // describes a parameter (set by a parameter or by load)
    int32_t elementSize = 0;        // components per element
    int32_t dataType = kDataTypeNumeric;
    bool isSingleGroup = false;
    bool isSingleElement = false;
    int32_t revision = 0;           // raised by a parameter each time it takes an information
    bool isGlobal = false;          // always set for persistent and storable parameters
    bool isStorable = false;        // never set for persistent parameters
    bool isPersistent = false;
    bool isDiscrete = false;
    bool isUndoDisabled = false;
    CString visualName;             // the name shown to the user
    CString paramName;              // the definition's full name
    CString registryName;           // object path of the parameter registry
    CStringList converterNames;     // one object path per component
    CSmallArray<CAudioParamConverter*, 4> converters;  // per component; not owned
    CSmallArray<double, 4> maxValues;                   // per component, value units
    CSmallArray<double, 4> minValues;                   // per component, value units
    CSmallArray<CDefGroup*, 4> defGroups;               // owned
    CAudioParamData dataItems;      // the items that text and raw defaults name

private:
    /// The numeric defaults of each group, as read by load.
    [[nodiscard]] CErrorChain* loadNumericGroups(CInputStream& input, int32_t groups);
    /// The text or raw defaults of each group, as read by load.
    [[nodiscard]] CErrorChain* loadItemGroups(CInputStream& input, int32_t groups);

    CAudioParamInfo(const CAudioParamInfo&) = delete;
    CAudioParamInfo& operator=(const CAudioParamInfo&) = delete;
};

} // namespace brv
