#pragma once

#include <cstddef>
#include <cstdint>

namespace brv {

// The application-data folders and directory creation. Paths are UTF-8, "/"-separated, and
// handed out without a trailing "/". Any thread.

/// The user's application-data folder: $XDG_CONFIG_HOME, else $HOME/.config. Writes it into
/// buffer (size bytes, terminated) and returns its length; -1 when neither variable gives an
/// absolute path or the buffer is too small.
int userApplicationDataFolder(char* buffer, size_t size);

/// The all-users application-data folder: the first entry of $XDG_CONFIG_DIRS, else
/// /etc/xdg. As userApplicationDataFolder.
int commonApplicationDataFolder(char* buffer, size_t size);

/// True when path names an existing directory (links followed).
bool isDirectory(const char* path);

/// Creates the directory path (its parent must exist), readable by all and writable by the
/// user; 0 on success or when a directory of that name already exists, else errno.
int makeDirectory(const char* path);

/// The time the file at path was last written, in nanoseconds since the epoch; 0 on success,
/// else errno.
int fileWrittenTime(const char* path, int64_t* nanoseconds);

/// Which file stands at a path and in what state: the file itself (its device and inode, links
/// followed), its size, the time it was last written and the time it last changed. A file
/// replaced by a rename (as every store replaces one) is another file; one written in place
/// changes its size or its times: its write time may be set back (a copy that keeps times), its
/// change time only moves on, with every write, and every rename, chmod or link of it as well.
struct CFileStamp
{
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1;          // -1: no file there
    int64_t writtenNs = 0;      // nanoseconds since the epoch
    int64_t changedNs = 0;      // nanoseconds since the epoch

    bool operator==(const CFileStamp&) const = default;
    /// The same file in the same state but for its change time, which a rename of it moves on:
    /// for a file looked at just after the rename that took it out of its place.
    bool sameButRenamed(const CFileStamp& other) const
    {
        return device == other.device && inode == other.inode && size == other.size && writtenNs == other.writtenNs;
    }
};

/// The stamp of the file at path (no descriptor is needed); 0 on success, else errno (ENOENT or
/// ENOTDIR: none there).
int fileStamp(const char* path, CFileStamp* stamp);
/// The stamp of the file open as descriptor (a platform file's); 0, else errno.
int descriptorStamp(int descriptor, CFileStamp* stamp);

/// Takes the lock every process may take on the folder at path (an exclusive flock, which the
/// system gives back when the process ends), waiting at most waitMs for a holder to let it go;
/// *handle gets what unlockFolder takes. 0, else errno (EWOULDBLOCK: still held after waitMs).
/// Opens a descriptor and allocates nothing.
int lockFolder(const char* path, int waitMs, int* handle);
/// Lets go of the lock of lockFolder; a handle of -1 (none taken) does nothing.
void unlockFolder(int handle);

/// Gives the file at from the name to, only where no file has that name (none is replaced).
/// 0, else errno (EEXIST: a file has it).
int renameNoReplace(const char* from, const char* to);

/// Removes the name path of a file (not a folder); 0, else errno.
int removeFile(const char* path);

/// Syncs the folder at path to the disk, so that a rename in it outlives a power cut; 0, else
/// errno (a file system that cannot sync a folder, whose renames are durable by its own means,
/// gives 0).
int syncFolder(const char* path);

/// Whether this process may write the file or folder at path (for a folder: add and remove
/// names in it), as its effective user; 0 when it may, else errno (EACCES: it may not).
int writeAccess(const char* path);

/// Follows the chain of symbolic links that starts at path to the name it ends at (path itself
/// when it is no link; a name no file has yet when the last link leads nowhere), into resolved
/// (room bytes): a link's relative text is taken from the link's own folder. False when a link
/// cannot be read, the chain is a loop (longer than the kernel follows) or a name outgrows room.
bool resolveLinks(const char* path, char* resolved, size_t room);

/// Whether the file at path (links followed) belongs to this process's effective user, in *own;
/// 0, else errno.
int fileIsOwn(const char* path, bool* own);

} // namespace brv
