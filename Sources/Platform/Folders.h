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

/// Whether this process may write the file or folder at path (for a folder: add and remove
/// names in it), as its effective user; 0 when it may, else errno (EACCES: it may not).
int writeAccess(const char* path);

} // namespace brv
