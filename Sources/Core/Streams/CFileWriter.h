#pragma once

#include <cstdint>

#include "Core/Streams/CPosOutputStream.h"
#include "Core/Base/CString.h"
#include "Platform/CPlatformFile.h"

namespace brv {

/// Writes one file of the file system. Closed at construction; open() opens, close() or the
/// destructor closes (a close failure in the destructor is logged). Messages name the file
/// as the caller named it. One thread at a time; owned by whoever made it.
///
/// Rewriting (append false) replaces the file as a whole: the bytes go to a temporary file
/// in the same folder that close() renames over the old one. Until then readers see the old
/// file; after a failed write the old file is kept and the temporary one removed.
///
/// A writer kept and opened again and again (a store's items) reuses its name and path
/// blocks: after the first files of a length, opening, writing and closing allocate nothing.
class CFileWriter : public CPosOutputStream
{
public:
    CFileWriter() = default;
    ~CFileWriter() override;

    /// Opens name (a path, "\" or "/" as separators) for rewriting, or with append for adding
    /// to its end (created when missing). flags: 0 (sharing hints; advisory here). kind: what
    /// may be written there (CPlatformFile).
    [[nodiscard]] CErrorChain* open(const CString& name, int32_t flags, bool append,
                                    CPlatformFile::EKind kind = CPlatformFile::EKind::kAnyFile);
    /// Closes; a rewritten file takes the old one's place here. Closing a closed writer does
    /// nothing.
    [[nodiscard]] CErrorChain* close();
    /// The system's error number (errno) of the last open(), write() or close() that failed, for
    /// the user's reason and cure; 0 once an open() succeeds. A write the file took short of its
    /// length with no error of the system's counts as ENOSPC. refusedFile(): that open() was
    /// refused by the file itself (CPlatformFile::refusedFile).
    int lastError() const { return failure; }
    bool refusedFile() const { return file.refusedFile(); }
    /// The error number of a folder sync that failed after the last close() gave a rewritten
    /// file its name: the file is replaced, but may not be after a power cut; else 0.
    int syncError() const { return file.syncError(); }
    /// Makes the next close() replace the file only over the file of stamp expected, as a reader
    /// last met it (CPlatformFile::replaceOnlyOver); for a rewrite, while open.
    void replaceOnlyOver(const CFileStamp& expected) { file.replaceOnlyOver(expected); }
    /// Whether the last close() failed because another file than replaceOnlyOver's stood in
    /// place (it stays, and the rewritten file was dropped).
    bool displaced() const { return file.displaced(); }
    /// The path (for the platform) of another file the last close() took out of the file's
    /// place and could not put back, left under a temporary name; null when there is none
    /// (CPlatformFile::setAside). setAsideError(): why it could not be put back.
    const char* setAside() const { return file.setAside(); }
    int setAsideError() const { return file.setAsideError(); }
    /// The stamp of the file the last successful close() completed, as it has its name now; a
    /// stamp of no file when it could not be had.
    const CFileStamp& writtenStamp() const { return file.writtenStamp(); }
    /// Closes without keeping what was written: a rewritten file keeps the old one and the
    /// temporary file is removed (an appended file keeps what reached it). For a save that
    /// went wrong anywhere, not only in a write.
    void discard();
    /// The name given to the successful open(); empty while closed.
    const CString& name() const { return file.isOpen() ? fileName : CString::emptyString; }

    /// Writes count bytes at the position.
    [[nodiscard]] CErrorChain* write(const void* buffer, int32_t count) override;
    [[nodiscard]] CErrorChain* getPosition(int64_t* position) override;
    /// Any position >= 0; a write past the end leaves a gap of zero bytes.
    [[nodiscard]] CErrorChain* setPosition(int64_t position) override;
    [[nodiscard]] CErrorChain* getSize(int64_t* size) override;

private:
    CPlatformFile file;
    CString fileName;       // the last name opened, kept for the messages of its closing
    CString platformPath;   // kept for the next open
    int failure = 0;        // errno of the last open, write or close that failed

    CFileWriter(const CFileWriter&) = delete;
    CFileWriter& operator=(const CFileWriter&) = delete;
};

} // namespace brv
