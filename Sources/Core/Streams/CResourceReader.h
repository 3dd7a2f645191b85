#pragma once

#include <cstdint>

#include "Core/Streams/CPosInputStream.h"

namespace brv {

class CDataBuffer;
class CString;

/// Reads a named resource: an embedded file when the embedded-file map holds the name
/// exactly, else the file of that name (relative names from the current folder). An
/// embedded resource is read in place, and getMemoryPointer() hands out a pointer into the
/// program's own data. Usable after an open() that succeeded; each open() replaces the
/// previous stream. One thread at a time; owned by whoever made it.
class CResourceReader : public CPosInputStream
{
public:
    CResourceReader() = default;
    ~CResourceReader() override;

    /// Opens name; a name neither embedded nor an openable file fails with the file
    /// reader's open message.
    [[nodiscard]] CErrorChain* open(const CString& name);
    /// The payload of the compressed block tagged tag that the resource name holds, the
    /// resource closed again; how stored presets, banks and lists are read from their names.
    /// With absent given, a resource that cannot be opened is no error: *absent is set,
    /// payload is left empty and null returned (a reader for which the resource is optional).
    [[nodiscard]] static CErrorChain* readBlock(const CString& name, uint32_t tag, CDataBuffer& payload,
                                                bool* absent = nullptr);

    const uint8_t* getMemoryPointer() override;
    [[nodiscard]] CErrorChain* consume(int32_t count) override;
    [[nodiscard]] CErrorChain* read(void* buffer, int32_t count) override;
    [[nodiscard]] CErrorChain* readStreamed(void* buffer, int32_t* count) override;
    [[nodiscard]] CErrorChain* getPosition(int64_t* position) override;
    [[nodiscard]] CErrorChain* setPosition(int64_t position) override;
    [[nodiscard]] CErrorChain* getSize(int64_t* size) override;

private:
    CPosInputStream* innerStream = nullptr;   // owned: a CMemoryReader or a CFileReader

    CResourceReader(const CResourceReader&) = delete;
    CResourceReader& operator=(const CResourceReader&) = delete;
};

} // namespace brv
