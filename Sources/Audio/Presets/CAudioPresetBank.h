#pragma once

#include <cstdint>

#include "Core/Base/CAllocator.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"

namespace brv {

class CAudioPreset;
class CInputStream;
class COutputStream;

/// A named, ordered list of presets: the built-in "Factory ROM" and "Session Bank", a user's
/// bank, or the unnamed bank of an application-data preset list.
///
/// Stored form (numbers u32 little-endian): the name as a stream string, the preset count,
/// then each preset's stored form in list order. A bank file, the embedded "FactoryROM.cbf"
/// and a host chunk holding the whole bank carry it in a compressed block tagged "abnk". A
/// bank list (block "alst") is a u32 bank count followed by that many bank forms; its readers
/// and writers put it together from save and load.
///
/// Owns its presets and deletes them with itself. A plain value without a lock; the owning
/// registry or the one call that made it serialises access.
class CAudioPresetBank : public CPooled
{
public:
    /// The block tag of a stored bank: "abnk" as a little-endian number.
    static constexpr uint32_t kBlockTag = 0x6B6E6261;
    /// The block tag of a stored bank list: "alst" as a little-endian number.
    static constexpr uint32_t kListBlockTag = 0x74736C61;

    /// Most presets a stored bank may hold, read or written. The product's banks hold 12 (the
    /// factory bank, the session bank and every bank saved from it); 1024 leaves room for
    /// user banks 85 times that size, while a forged count costs at most 1024 empty presets
    /// (about 100 KB).
    static constexpr uint32_t kMaxPresets = 1024;
    /// Most banks a stored bank list may hold, read or written: the embedded lists hold one
    /// bank each and the preset manager's lists one per user bank; 256 is far beyond any
    /// user's collection.
    static constexpr uint32_t kMaxListBanks = 256;

    CAudioPresetBank() = default;
    ~CAudioPresetBank();

    /// Appends a new empty preset and returns it (owned by the bank).
    CAudioPreset* addPreset();
    /// Makes this bank a copy of other: its name, as many presets (kept ones reused), and
    /// each preset assigned from other's preset at the same index. False when memory ran
    /// out: the copy then lacks presets, entries or bytes.
    bool assign(const CAudioPresetBank& other);

    /// Writes the stored form; the first preset that fails ends it. A bank of more than
    /// kMaxPresets presets is refused before anything is written: no reader would take it.
    [[nodiscard]] CErrorChain* save(COutputStream& stream) const;
    /// The bytes save writes, counted as it writes them; -1 when it cannot write this bank.
    int64_t storedBytes() const;
    /// Reads the stored form into this bank, reusing the presets it holds: the list is made to
    /// hold the stored count, or only the first usedPresets of them (surplus presets deleted
    /// from the end, missing ones appended empty), then each is loaded in order; presets past
    /// usedPresets are left unread (a bank is the last thing of its block). A count above
    /// kMaxPresets, one that the remaining bytes cannot hold, or one with its top bit set,
    /// fails before the list changes. The first preset that fails ends the load (a preset
    /// whose entry count has its top bit set fails it too: the presets after it could not be
    /// found); the presets after it keep their previous contents. Out of memory is an error.
    [[nodiscard]] CErrorChain* load(CInputStream& stream, uint32_t usedPresets = kMaxPresets);
    /// Reads the stored form into this bank, emptied first, keeping what reads whole: on a
    /// failure the bank holds every preset read whole before it (the one that failed is
    /// dropped), and *named tells whether its name and preset count were read, that is
    /// whether the bank was found at all. A count above kMaxPresets keeps the first
    /// kMaxPresets presets, then fails: the data after them cannot be found. For a stored
    /// list, where a damaged bank must not take the banks before it along. storedCount, when
    /// given, gets the preset count as stored once it was read.
    [[nodiscard]] CErrorChain* loadKeepingWhole(CInputStream& stream, bool& named, uint32_t* storedCount = nullptr);
    /// Reads the head of a bank list: its bank count and, when that is 1 to 2^31 - 1, its
    /// first bank into bank (the only one the registry and the preset converter use; *found,
    /// when given, tells whether there was one). A count above kMaxListBanks fails.
    [[nodiscard]] static CErrorChain* loadFirstOfList(CInputStream& stream, CAudioPresetBank& bank,
                                                      bool* found = nullptr);
    /// Reads one block tagged "abnk" from the named resource (an embedded file of that exact
    /// name, else a file at that path) and loads its payload.
    [[nodiscard]] CErrorChain* loadFromResource(const CString& resourceName);

    /// The presets in order, owned; the capacity grows from c to 2c + 1.
    CSmallArray<CAudioPreset*, 4> presets;
    /// The bank's name; empty in the embedded preset lists.
    CString name;

private:
    /// Deletes presets from the end until count are left.
    void truncate(int count);

    CAudioPresetBank(const CAudioPresetBank&) = delete;
    CAudioPresetBank& operator=(const CAudioPresetBank&) = delete;
};

} // namespace brv
