#pragma once

#include <cstdint>

#include "Core/Base/CString.h"

namespace brv {

/// One row of an embedded-file table: data points to a block of a 32-bit little-endian
/// length n followed by the n bytes of the file; name is the exact name it is found by. A
/// table ends at the first row whose data is null.
struct CEmbeddedFileRow
{
    const uint8_t* data;
    const char* name;
};

/// An embedded file's bytes (read-only, alive for the whole process).
struct CEmbeddedFile
{
    const uint8_t* data = nullptr;
    int32_t size = 0;
};

/// The process-wide map from name to embedded file that CResourceReader consults before the
/// file system. Names match exactly: case-sensitive, code unit by code unit, no separator
/// normalisation. Filled at start-up, before other threads use the framework, and only read
/// afterwards, without a lock.
class CEmbeddedFiles
{
public:
    /// Adds every row of table up to its end row; a name seen again takes the later row.
    static void registerRows(const CEmbeddedFileRow* table);
    /// The file registered under name; false when there is none.
    static bool find(const CString& name, CEmbeddedFile* file);
};

/// Registers the product's embedded-file table, the one the build generates from the
/// embedded-file list (library pw_embedded). Called once by the application's start-up.
void registerEmbeddedFileTable();

} // namespace brv
