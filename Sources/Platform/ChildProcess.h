#pragma once

#include <cstddef>
#include <cstdint>

namespace brv {

// Desktop programs that the editor runs for the user (the file dialogs, the browser opener):
// found once in the absolute folders of $PATH, then started by that full path with
// posix_spawn and an argument vector, never through a shell and never looked up again, so
// neither a text in an argument nor the host's working folder can change what runs; the
// child's own PATH holds only absolute folders. The child reads /dev/null, writes its
// answer into a pipe whose reading end stays with us, its errors go to /dev/null, and it
// inherits no other descriptor of the host's process. Its answer is read without waiting, from a pump
// timer, and the child is reaped without waiting.
//
// Threads: any; a child is used by the thread that started it.

/// A started child: its process id and the non-blocking reading end of its output pipe.
struct ChildProcess
{
    int32_t pid = 0;
    int32_t outputFd = -1;
};

/// Room for any full path childFindProgram gives, terminator included (Linux's PATH_MAX).
constexpr size_t kChildPathCapacity = 4096;

/// Looks program (a bare name, without "/") up in the folders of $PATH in order: true with
/// the full path of the first executable regular file of that name in path (capacity bytes,
/// terminated); false, with path empty, when none is found. Empty and relative entries are
/// skipped: both would name the working folder of the process that loaded the plug-in.
bool childFindProgram(const char* program, char* path, size_t capacity);

/// Starts the program at the absolute path program (childFindProgram's answer), as it
/// stands, with argv (argv[0] the program's name, ended by a null entry) and the process's
/// environment, whose PATH keeps only its absolute folders (the system's standard search
/// path when none is left), so that what the child looks up by name never comes from the
/// working folder either. 0, or the errno of what failed (ENOENT for a program that is not there,
/// EINVAL for a path that is not absolute); out is filled only on success.
int childStart(const char* program, const char* const* argv, ChildProcess& out);
/// childStart for a program whose output nobody reads (a browser opener): its output goes
/// to /dev/null, so out has no pipe (outputFd -1). The child must still be reaped.
int childStartSilent(const char* program, const char* const* argv, ChildProcess& out);

/// What childReadAvailable found.
enum class EChildRead { kMore, kEnd, kTooLong };

/// Appends what the pipe holds now to buffer[*length..capacity) without waiting.
/// kEnd when the child closed its output, kTooLong when more than capacity bytes came
/// (the rest is not read), kMore otherwise.
EChildRead childReadAvailable(ChildProcess& child, char* buffer, int32_t capacity, int32_t* length);

/// Reaps the child when it has ended, without waiting: true with *exitCode its exit status
/// (-1 when a signal ended it); false while it runs. The pid is forgotten once reaped.
bool childTryReap(ChildProcess& child, int32_t* exitCode);

/// Ends a child that may still run: closes its pipe, sends SIGTERM, waits up to
/// graceMs for it to end, then SIGKILL, and reaps it. A reaped child only loses its pipe.
void childTerminate(ChildProcess& child, uint32_t graceMs);

/// Runs program with argv to its end and fills buffer with at most capacity - 1 bytes of
/// its output (NUL-terminated); a child still running after waitMs is terminated. True when
/// it exited with status 0 within the time.
bool childRunForOutput(const char* program, const char* const* argv, char* buffer, int32_t capacity,
                       uint32_t waitMs);

} // namespace brv
