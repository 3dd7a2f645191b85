#pragma once

#include <cstddef>
#include <cstdint>

#include "Platform/Folders.h"

namespace brv {

/// One open file of the file system, the platform side of the framework's file streams.
/// Paths are UTF-8 with "/" separators. Every operation returns 0 on success or the
/// system's error number (errno) of the call that failed.
///
/// Writing a whole file (openForWriting without append) replaces the file safely: the bytes
/// go to a temporary file in the same folder, which close() renames over the old file, so a
/// reader never sees a half-written file and a failed save keeps the old one. The temporary
/// file has no name while it is written where the file system offers that (O_TMPFILE), so a
/// process killed in the middle leaves nothing; elsewhere it is named after the file with
/// ".pw-tmp-<pid>-<n>" appended, and such a file of a process that no longer runs is
/// removed when a file of the same folder is next replaced, unless its writer still holds
/// the lock it keeps on it until the rename. Only a replacement's own leftover goes: it bears a
/// mark (the sticky bit) from its making until it has taken the file's name, and a file under
/// such a name without it (the file a swap took out, another program's or the one replaced, left
/// there by a writer killed before it could put it back or remove it) stays (forEachStranded). A path that names a symbolic link (or a chain of
/// them) leading to a regular file keeps its link: the file the chain ends at is replaced in
/// the same way, in its own folder. Where that cannot apply (a link that leads nowhere, a
/// device or another non-regular file) the file itself is truncated and written, as a plain
/// rewrite would, unless the open takes regular files only (EKind::kRegularFile).
///
/// The names of the temporary file and its target are kept between replacements, so a file
/// object that replaces files again and again (a store's item) allocates only when a longer
/// path comes.
///
/// Owned by the stream that holds it; one thread at a time. Not copyable.
class CPlatformFile
{
public:
    enum class ESeekFrom { kStart, kCurrent };
    /// What an open takes at its path, links followed.
    enum class EKind
    {
        kAnyFile,       // a named pipe or a device as well, read or written as a stream
        kRegularFile,   // a regular file only (or none, to be made, for writing): a folder is
                        // refused with EISDIR and anything else (a named pipe, a socket, a device)
                        // with ENXIO, before any open that could wait for another process
    };

    CPlatformFile() = default;
    /// Closes an open file; a pending replacement is abandoned and the old file kept.
    ~CPlatformFile();

    bool isOpen() const { return fd >= 0; }

    /// Opens an existing file for reading. A folder is refused (EISDIR). An open file is
    /// closed first (a replacement abandoned), as by the destructor.
    int openForReading(const char* path, EKind kind = EKind::kAnyFile);
    /// Opens for writing. append: the file is created when missing and keeps its contents
    /// (the position starts at 0). Otherwise the file's contents are replaced, as described
    /// above; the mode bits of a replaced file are kept.
    int openForWriting(const char* path, bool append, EKind kind = EKind::kAnyFile);
    /// Whether the last openForWriting was refused by the file itself: it is there and this user
    /// may not write it (its mode bits, or another user's), whatever the folder would allow.
    bool refusedFile() const { return lastRefusedFile; }

    /// Reads up to count (>= 0) bytes; *done receives the number read, fewer only at the end
    /// of the file or on an error.
    int read(void* buffer, int32_t count, int32_t* done);
    /// Writes count (>= 0) bytes; *done receives the number written.
    int write(const void* buffer, int32_t count, int32_t* done);
    /// Moves the position by offset bytes from the start or the current position; *position
    /// receives the new position. A position past the end is allowed (a later write leaves a
    /// gap of zero bytes).
    int seek(int64_t offset, ESeekFrom from, int64_t* position);
    /// The file's size in bytes.
    int size(int64_t* bytes);

    /// Calls found for each file that a writer no longer running left in folder under a
    /// temporary name without a replacement's mark: a file its swap took out of the target's
    /// place (another program's, or the very file it replaced) that it did not live to put back,
    /// name or remove. No sweep removes such a file; found, given the file's name in folder and
    /// the length in bytes of the name it begins with, that of the file it was to replace,
    /// decides what becomes of it. Only regular files of this user that nobody holds locked are
    /// handed over. Nothing is allocated.
    static void forEachStranded(const char* folder, void (*found)(void* context, const char* name, size_t targetBytes),
                                void* context);

    /// Makes a replacement give way to the old file at close(): called after a failed write,
    /// so that a save that went wrong does not destroy what was there.
    void keepOldFileOnClose() { keepOldFile = true; }
    /// Makes the next close() give the replacement the file's name only over the file of stamp
    /// expected (a stamp of no file: only while none is there), as a reader last met it. The two
    /// files are swapped in one step and the one taken out is looked at; when it is another (a
    /// store of another process, a file another program renamed into place since), it is put
    /// back, the replacement is dropped and close() fails with ESTALE (displaced() then tells).
    /// Should putting it back fail (an I/O error), the replacement keeps the name and the other
    /// file stays under the temporary name, which tells nobody what it holds: setAside() names
    /// it, for the caller to give it a name of its own. A file gone since is
    /// made again. Where the file system cannot swap two files, the file is looked at right
    /// before the rename instead. For the open replacement only.
    void replaceOnlyOver(const CFileStamp& expected);
    /// Whether the last close() left the file in place because it was not replaceOnlyOver's.
    bool displaced() const { return lastDisplaced; }
    /// The path of another file the last close() swapped out and could not put back (it took
    /// the file's place since replaceOnlyOver's stamp was met), left under the replacement's
    /// temporary name; null when there is none. setAsideError() gives why it stayed there.
    const char* setAside() const { return lastSetAside != 0 ? tempPath : nullptr; }
    int setAsideError() const { return lastSetAside; }
    /// The stamp of the file the last successful close() completed (a replacement as it took
    /// the name, or a file written in place); a stamp of no file when it could not be had.
    const CFileStamp& writtenStamp() const { return lastWritten; }
    /// Closes the file; a replacement is flushed to the disk and renamed over the old file
    /// while still open and locked, and its folder is then synced, so that the rename outlives
    /// a power cut. The file counts as closed afterwards even when the result is an error.
    /// Once the replacement has the file's name the close succeeds: a failed sync of the
    /// folder after the rename is kept in syncError() instead. Closing a closed file does
    /// nothing.
    int close();
    /// The error number of the folder's sync that failed after the last close() gave a
    /// replacement its name (the file is replaced, but the rename may not outlive a power
    /// cut); 0 when it did not fail or there was no rename.
    int syncError() const { return lastSyncError; }

private:
    /// Closes an open file, keeping the old file where a replacement was being written.
    void abandon();
    /// Gives the complete replacement the target's name over the file expected only; 0, else
    /// errno (ESTALE: another file stands there, and stays). moved tells whether the
    /// replacement has the name now.
    int takeNameOverExpected(bool& moved);
    int openReplacement(const char* path, int mode);
    /// Gives the replacement its temporary name in tempPath: links an unnamed one in, or
    /// creates a named one (fd); 0 or errno.
    int nameTemporary();
    /// Makes the kept name blocks hold at least pathBytes + kTempSuffixBytes bytes; false when
    /// memory runs out (the blocks held before stay).
    bool reservePaths(size_t pathBytes);

    static constexpr size_t kTempSuffixBytes = 48;

    int fd = -1;
    bool replacing = false;         // the open file is a replacement of targetPath
    bool unnamed = false;           // the replacement has no name yet (O_TMPFILE)
    char* targetPath = nullptr;     // malloc'ed, kept; names the file being replaced
    char* tempPath = nullptr;       // malloc'ed, kept; the temporary file written instead
    size_t pathRoom = 0;            // bytes of each of the two blocks
    bool keepOldFile = false;
    int replacementMode = -1;       // the mode bits the replacement takes with its name; -1: unknown
    bool lastRefusedFile = false;
    bool expecting = false;         // replaceOnlyOver was called for the open replacement
    CFileStamp expected;
    bool lastDisplaced = false;
    int lastSetAside = 0;           // errno of a swap back that failed, leaving the other file at tempPath
    CFileStamp lastWritten;
    int lastSyncError = 0;

    CPlatformFile(const CPlatformFile&) = delete;
    CPlatformFile& operator=(const CPlatformFile&) = delete;
};

} // namespace brv
