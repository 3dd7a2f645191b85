#pragma once

#include <cstdint>

#include "Core/Base/CLiveCount.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CString.h"

namespace brv {

class CInputStream;
class COutputStream;

/// A named set of parameter values: one entry per parameter of a registry, each holding the
/// bytes that the parameter wrote (its name as a stream string, then its value storage's
/// stored form). The record treats entry data as opaque bytes.
///
/// Stored form (numbers u32 little-endian, "string" the stream string): name, entry count,
/// then per entry in ascending name order its name, its byte count L and the L bytes. In files,
/// host chunks and application data it travels in a compressed block tagged "aprs".
///
/// A plain owned value: whoever makes it deletes it (a bank deletes its presets). No lock; the
/// owning registry or the one call that made it serialises access.
class CAudioPreset : public CPooled
{
public:
    /// The block tag of a stored preset: "aprs" as a little-endian number.
    static constexpr uint32_t kBlockTag = 0x73727061;

    /// Most entries a stored preset may hold. A preset holds one entry per parameter of its
    /// registry: 22 in the product's presets, and no registry has 100; 4096 leaves room for
    /// 40 times that, while a forged count costs at most 4096 map nodes (about 400 KB).
    static constexpr uint32_t kMaxEntries = 4096;

    CAudioPreset() = default;
    ~CAudioPreset() = default;

    /// Makes this preset a copy of other: its name, and every entry's name and bytes. False
    /// when memory ran out: the copy then lacks entries or bytes.
    bool assign(const CAudioPreset& other);
    /// Removes every entry; the name stays.
    void clearEntries();
    /// The entry of that name, inserted with empty data when missing.
    CDataBuffer& getEntry(const CString& entryName) { return *entryFor(entryName); }
    /// As getEntry, but null when the entry cannot be inserted for want of memory.
    CDataBuffer* entryFor(const CString& entryName);

    /// Writes the stored form; the first failing write ends it and is returned.
    [[nodiscard]] CErrorChain* save(COutputStream& stream) const;
    /// The bytes save writes, counted as it writes them; -1 when it cannot write this preset
    /// (a name longer than a stream string may be).
    int64_t storedBytes() const;
    /// Removes every entry, then reads the stored form. A name stored twice leaves one entry
    /// with the later data. A count of 0 reads no entries, and so does one with its top bit
    /// set, except inside a bank (inBank), where it fails: the next preset would be read from
    /// the wrong place. A count above kMaxEntries fails, and so does an entry length that the
    /// remaining bytes cannot hold, before anything is allocated; out of memory is an error.
    /// After a failure the preset keeps what was read up to it.
    [[nodiscard]] CErrorChain* load(CInputStream& stream, bool inBank = false);
    /// Reads one block tagged "aprs" from the named resource (an embedded file of that exact
    /// name, else a file at that path) and loads its payload.
    [[nodiscard]] CErrorChain* loadFromResource(const CString& resourceName);

    /// Entry name (relative to the registry's hierarchy, such as "modOutGain.gain") to the
    /// entry's bytes; ordered by unit code, no case folding. Entries of up to 32 bytes hold no
    /// heap block.
    CStringMap<CDataBuffer> entries;
    /// A type (the owning registry's id, such as "582k" or "BVIO"), ":" and the name proper.
    CString name;

private:
    CAudioPreset(const CAudioPreset&) = delete;
    CAudioPreset& operator=(const CAudioPreset&) = delete;
    BRV_COUNT_LIVE(CAudioPreset);
};

} // namespace brv
