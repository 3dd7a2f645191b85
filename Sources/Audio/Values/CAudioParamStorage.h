#pragma once

#include <cstdint>

#include "Audio/Values/CAudioParamData.h"
#include "Audio/Values/CAudioParamLayout.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/CSmallArray.h"

namespace brv {

class CAudioParamInfo;
struct CAudioParamChange;
struct CAudioParamChangeBuffer;
class CInputStream;
class COutputStream;

/// The current values of one audio parameter, as groups x elements x components of 64-bit
/// reals. Component c of element e of group g is groupValues[g][e * elementSize + c]. For
/// string and raw layouts (element size 1) each value is the id, as a real, of an item of the
/// storage's own set `items`; every element names an item of its own.
///
/// Every parameter owns one, every process module keeps its own copy of each parameter it
/// uses, and the editor side keeps copies. Values change only through storeValues; presets
/// and host chunks move them through save and load.
///
/// Default element values: an element a group gains without given values takes element e of
/// defaultValues when that many exist, else element 0 (string and raw: a fresh copy of the
/// default's item).
///
/// Stored form (u32 little-endian numbers): version 1, element size, data type, group count;
/// real layouts then per group the element count n and n x element size IEEE-754 doubles;
/// string and raw layouts the item set (ids 1, 2, 3 ... in element order), then per group n
/// and n item ids.
///
/// No lock of its own: a parameter's storage is used under the parameter's lock, a module's
/// copy only by the audio thread that runs the module, scratch storages within one call.
/// storeValues of a real layout that does not lengthen a group past the longest it has had
/// neither allocates nor frees: a group's array keeps its block when it shortens.
class CAudioParamStorage : public CPooled
{
public:
    CAudioParamStorage() = default;
    ~CAudioParamStorage() { destroy(); }

    /// Frees every group, empties items (ids restart at 1), frees the default values, takes
    /// newLayout and sets isLayoutSet.
    void clear(const CAudioParamLayout& newLayout);
    /// Frees every group, empties items and frees the default values; the layout stays.
    void destroy();
    /// Writes a change. A reset change (group index 9999) installs its layout, makes its
    /// values the default values and writes them as group 0. Any other change is ignored
    /// when no layout is set or its layout differs from the storage's, and so is a change
    /// with a negative index or count, without values for its count, or whose layout is not
    /// one a parameter can have (element size below 1, or not 1 for string and raw data).
    /// Returns whether the change was stored, so that a refused write goes no further.
    /// With reuseItems a text element replaced by a text keeps its item and takes the new
    /// text into it (a new item is made and the old one removed otherwise): the audio side
    /// folds a text change without allocating. The ids then differ from a write without it,
    /// the texts do not.
    bool storeValues(const CAudioParamChange& change, bool reuseItems = false);
    /// Makes groupCount n (n < 0 counts as 0): removed groups lose their items and array,
    /// added groups start empty. False, with the groups unchanged, when out of memory.
    bool setGroupCount(int32_t n);
    /// Makes room, off the audio thread, for groups 0 to groups - 1 of elements elements
    /// each (at least as many as the defaults and the longest group hold): the group lists
    /// take that many entries, every present group's array that many elements, and arrays
    /// in all (-1: one per group; a copy that follows one group needs one) are kept, those
    /// of groups still to come as spares set aside. Writes within the room then take no
    /// block; the values stay as they are. A group removed later keeps its array as a spare
    /// while the room lasts, and an array made or grown later takes the room's elements.
    /// The room asked for outlives the storage's layout: a reset change that installs a
    /// layout (as the first values of a parameter bound before it has any do) makes it
    /// again there. False when a block was refused (whatever was made is kept).
    bool reserveRoom(int32_t groups, int32_t elements, int32_t arrays = -1);
    /// Lays the storage out from a parameter information: its layout, its first default
    /// group as default values, and its default groups as values, each group written with
    /// truncation (only `group` when it is not -1; only elements 0 to `element` when that is
    /// not -1). Groups below a single written group exist empty.
    void copyFrom(const CAudioParamInfo& info, int32_t group, int32_t element);
    /// Replaces defaultValues by values[0 .. count). String and raw layouts copy each named
    /// item from source into items and keep the new ids (the old defaults' items go).
    void setDefaultValues(const double* values, int32_t count, const CAudioParamData& source);
    /// Clamps component c of every element into info's range of component c (whichever of
    /// minimum and maximum is smaller is the lower bound).
    void clampValues(const CAudioParamInfo& info);

    /// Writes the stored form of every group (group -1) or of one group as the only group; a
    /// group that does not exist is written as one empty group.
    [[nodiscard]] CErrorChain* save(COutputStream& stream, int32_t group) const;
    /// Reads the stored form, which must have the storage's element size and data type.
    /// String and raw layouts drop their element values before anything is read. Counts that
    /// the remaining bytes cannot hold or above the layout's limits (kMaxGroups, kMaxElements)
    /// and item ids the stored set does not hold fail. After
    /// a failure the storage holds what was read so far (a group whose values failed to read
    /// is left with the elements completely read, none for real layouts).
    [[nodiscard]] CErrorChain* load(CInputStream& stream);
    /// The most elements one group of the stored form in data holds (named: the form follows
    /// a counted name, as in a preset's entry), read without allocating: 0 for a form of
    /// another layout than layout's or of text or raw data; a damaged form counts the groups
    /// before its damage.
    static int32_t longestStoredGroup(const uint8_t* data, int64_t size, const CAudioParamLayout& layout, bool named);

    /// The first value of group, or the first default value when that group has no elements
    /// (0 when there are none either).
    double firstValue(int32_t group) const;
    /// Component 0 of element of group: the stored value when the group holds that element,
    /// else that element of the default values, else the first default value, else 0.
    double elementValue(int32_t group, int32_t element) const;
    /// Describes the whole of group as a truncating change that points into this storage
    /// (origin untouched): its elements, or none where the storage holds none there.
    void describeGroup(int32_t group, CAudioParamChange& change) const;

    /// Writes change in the interface form that the messages of the audio-UI parameter
    /// interface carry (u32 little-endian numbers): group index, element start, element
    /// count, truncate (0 or 1), element size, data type, single group (0 or 1), single
    /// element (0 or 1), reserved; then for data type 0 the elementCount x elementSize
    /// reals, for any other data type elementCount item ids numbered 1, 2, 3 ... in element
    /// order followed by the item set holding one copy per element under those ids (an
    /// element whose item change.items does not hold is written as id 0). The origin is not
    /// written. Fails on a stream failure, and on a record with values to write but none given.
    [[nodiscard]] static CErrorChain* saveForInterface(const CAudioParamChange& change, COutputStream& stream);
    /// Reads the interface form into change, whose values and items then point into buffer
    /// (its earlier contents dropped); the origin is left as it is. A non-zero truncate or
    /// flag word sets the flag. Fails, before anything is allocated, on a group index outside
    /// 0 .. kMaxGroups - 1 (other than a reset), on elements reaching past kMaxElements, on an
    /// element size outside 1 .. kMaxElementSize (exactly 1 for text and raw data), on counts
    /// that the remaining bytes cannot hold, and on an item id
    /// that the received set does not hold (id 0 names no item and is taken). After a
    /// failure change holds the header words read so far and its values and items are
    /// untouched; the caller drops the message.
    [[nodiscard]] static CErrorChain* loadForInterface(CAudioParamChangeBuffer& buffer, CInputStream& stream,
                                                       CAudioParamChange& change);

    // --- fields, in this order

    CAudioParamLayout layout;
    CAudioParamData items;                  // the items string and raw elements name
    CSmallArray<double*, 4> groupValues;    // owned; null for a group that never had elements
    CSmallArray<int32_t, 8> elementCounts;  // per group
    int32_t groupCount = 0;
    bool isLayoutSet = false;
    CSmallArray<double, 16> defaultValues;  // element-major, like a group
    CSmallArray<double*, 4> spareArrays;    // owned; arrays made ahead for groups to come
    int32_t roomGroups = 0;                 // the room asked for (reserveRoom); kept by clear
    int32_t roomElements = 0;
    int32_t roomArrays = 0;

private:
    /// What every change must be: non-negative indices and counts, values for its elements,
    /// and one item id per element of a string or raw layout.
    static bool isWellFormed(const CAudioParamChange& change);
    /// A change to kResetGroup: the layout becomes the change's, its values the defaults and
    /// group 0's values, each element with its own copy of the items.
    bool resetTo(const CAudioParamChange& change);
    /// A change to one group of the layout already set (reuseItems: see storeValues).
    bool storeIntoGroup(const CAudioParamChange& change, bool reuseItems);
    /// Lengthens group to elements, the new ones from the defaults. Returns false (group
    /// unchanged) when the allocator has no block.
    bool padWithDefaults(int32_t group, int32_t elements);
    /// Copies the items the change's values name into this storage; newIds gets their ids
    /// (0 where the change carries no items). The first replacedCount values of replaced
    /// (the elements the change overwrites) name items that take the new content in place
    /// where they can (CAudioParamDataItem::assignFrom): newIds then holds their own id and
    /// reused marks them. False when a block was refused: newIds then names what was copied
    /// so far (0 for the rest) and reused what was taken in place.
    bool copyChangeItems(const CAudioParamChange& change, const double* values, CSmallArray<double, 16>& newIds,
                         const double* replaced = nullptr, int32_t replacedCount = 0,
                         CSmallArray<uint8_t, 16>* reused = nullptr);
    /// Fills element e of a group's array from the default values.
    void fillDefaultElement(double* element, int32_t e);
    /// Removes the items that elements [from, to) of group name.
    void removeElementItems(int32_t group, int32_t from, int32_t to);
    /// Frees every group's items and array, and the spare arrays; groupCount becomes 0.
    void freeGroups();
    /// Makes the room asked for (roomGroups, roomElements, roomArrays) in the present layout.
    bool makeRoom();
    /// Keeps a removed group's array as a spare while the spares' list has room for it
    /// without a block; frees it otherwise.
    void retireArray(double* array);
    /// Makes group's array hold elements x elementSize reals, keeping what fits: a block with
    /// the room already is kept (shortening never moves it), a group without an array first
    /// takes a spare large enough, else it is reallocated to exactly that or to the room's
    /// elements when more. No elements frees it (to the spares, see retireArray). Returns
    /// false (array unchanged) when the allocator has no block.
    bool resizeGroupArray(int32_t group, int64_t elements);
    /// The groups of a stored form after its group count.
    [[nodiscard]] CErrorChain* loadRealGroups(CInputStream& stream, int32_t groups);
    [[nodiscard]] CErrorChain* loadItemGroups(CInputStream& stream, int32_t groups);

    CAudioParamStorage(const CAudioParamStorage&) = delete;
    CAudioParamStorage& operator=(const CAudioParamStorage&) = delete;
};

} // namespace brv
