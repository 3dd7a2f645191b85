#pragma once

#include <cstdint>

#include "Core/Streams/CPosInputStream.h"
#include "Core/Base/CString.h"
#include "Platform/CPlatformFile.h"

namespace brv {

/// Reads one file of the file system. Closed at construction; open() opens, close() or the
/// destructor closes (a close failure in the destructor is logged). Messages name the file
/// as the caller named it. One thread at a time; owned by whoever made it.
class CFileReader : public CPosInputStream
{
public:
    CFileReader() = default;
    ~CFileReader() override;

    /// Opens an existing file. name: a path, "\" or "/" as separators, relative to the
    /// current folder unless absolute. flags: 0 (sharing hints; advisory here). kind: what
    /// may be opened there (CPlatformFile).
    [[nodiscard]] CErrorChain* open(const CString& name, int32_t flags,
                                    CPlatformFile::EKind kind = CPlatformFile::EKind::kAnyFile);
    /// Closes; closing a closed reader does nothing.
    [[nodiscard]] CErrorChain* close();
    /// The name given to the successful open(); empty while closed.
    const CString& name() const { return fileName; }
    /// The system's error number (errno) of the last open() that failed; 0 after one that
    /// succeeded: a caller that must tell a missing file from one it may not open asks here.
    int openError() const { return lastOpenError; }

    /// Moves the position by count bytes (negative: back).
    [[nodiscard]] CErrorChain* consume(int32_t count) override;
    /// Reads exactly count bytes; fewer before the end of the file fails.
    [[nodiscard]] CErrorChain* read(void* buffer, int32_t count) override;
    /// Reads up to *count bytes; 0 at the end of the file.
    [[nodiscard]] CErrorChain* readStreamed(void* buffer, int32_t* count) override;
    [[nodiscard]] CErrorChain* getPosition(int64_t* position) override;
    [[nodiscard]] CErrorChain* setPosition(int64_t position) override;
    [[nodiscard]] CErrorChain* getSize(int64_t* size) override;

    /// The UTF-8 path the platform opens for a file name: "\" becomes "/".
    static void toPlatformPath(const CString& name, CString& utf8Path);

private:
    CPlatformFile file;
    CString fileName;
    int lastOpenError = 0;

    CFileReader(const CFileReader&) = delete;
    CFileReader& operator=(const CFileReader&) = delete;
};

} // namespace brv
