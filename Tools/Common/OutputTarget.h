#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace brv {

/// The place a tool writes a file it makes from start to end, kept as a user who names an
/// output expects, the way cp keeps it:
/// - a new or existing regular file, or the file a symbolic link leads to, is built unnamed
///   in that file's own folder (O_TMPFILE, linked in by name only when complete; where the
///   file system offers no unnamed files, a hidden named file that SIGINT, SIGTERM and SIGHUP
///   remove, but for a signal the process was started ignoring, which stays ignored, as under
///   nohup), flushed to disk, and then takes the name, with the mode, owner and group of a
///   file it replaces: a run that fails or is killed leaves the old file and nothing else;
/// - a file the user may write but not replace (its folder takes no new name, or a sticky
///   folder keeps another user's file from being renamed) can only be written in place: the
///   data goes first to an unnamed file in a temporary folder (openScratchFile), and commit
///   reserves the new length on the old file's file system, without changing a byte of it,
///   then copies the data into the old file, with SIGINT, SIGTERM and SIGHUP held back from
///   before the reservation until the copy is whole; a run that fails or is killed before
///   then, or finds no room for the copy, leaves the old file; one of those signals that comes
///   during the reservation gives the room back and ends the run, after open's warn has said
///   that the file is kept as it was; one that comes during the copy ends the run
///   once the copy is whole, after open's warn has said that the file holds the whole new
///   output; and only a kill that cannot be held back (SIGKILL, a crash) during the copy
///   leaves it part written (where the file system reserves nothing, the
///   copy runs as it can). Where no temporary folder takes a file, the old file is emptied
///   and written as the data comes, as cp writes it, after a warning that says so;
/// - a character device, a named pipe, "-" (standard output) or a name of a descriptor the
///   process holds open (/dev/stdout, /dev/fd/3, a shell's >(...)) is written straight
///   through as the data comes, and never replaced;
/// - a folder, a block device, a socket, the input file itself (named, or read through
///   standard input), a file the user may not
///   write and a folder the user may not write into are refused.
///
/// check runs before any work; then one OutputTarget per output: open, writes through the
/// descriptor (or writeAll, readAt and writeAt), commit. One thread.
class OutputTarget
{
public:
    /// The name that stands for standard output.
    static constexpr const char* kStandardOutput = "-";
    /// The input's name that stands for standard input.
    static constexpr const char* kStandardInput = "-";

    /// Why path cannot be written, as one line without the tool's name ("cannot write 'x':
    /// it is a folder"); empty when it can. inputPath names a file the output must not be
    /// (whatever name or link leads to it; kStandardInput the file standard input reads);
    /// empty for none.
    static std::string check(const std::string& path, const std::string& inputPath);
    /// Whether path is written straight through: "-", a descriptor's name, or an existing
    /// character device or named pipe (after symbolic links).
    static bool isStreamName(const std::string& path);
    /// The descriptor of this process that path names: 1 for "-" and /dev/stdout, 3 for
    /// /dev/fd/3 or /proc/self/fd/3; -1 for a name of anything else.
    static int descriptorOf(const std::string& path);
    /// A size for a message, rounded up so that room said to be needed is never too little:
    /// "384 KB", "4.8 MB", "12.1 GB".
    static std::string sizeText(int64_t bytes);
    /// The free room a scratch file leaves its file system: a tenth of it, but no less than
    /// kLeastKeptFree, so that no other program finds it full, and no more than kMostKeptFree,
    /// so that a large disk that is nearly full still takes a copy.
    static constexpr int64_t kLeastKeptFree = int64_t{64} * 1000 * 1000;
    static constexpr int64_t kMostKeptFree = int64_t{1000} * 1000 * 1000;
    /// Whether count more bytes in the scratch file fd would leave its file system less free
    /// room than it keeps, which kept gets, and size the file system's size; false where the
    /// room cannot be told.
    static bool wouldCrowd(int fd, int64_t count, int64_t& kept, int64_t& size);
    /// "keeps 640.0 MB of its 6.4 GB free (a tenth of it, from 64.0 MB to 1.0 GB)", or, for a
    /// file system no larger than the room kept, "keeps all of its 16.8 MB free: ...", for kept
    /// and size as wouldCrowd gave them.
    static std::string keptFreeText(int64_t kept, int64_t size);
    /// The folders scratch files may go in, in the order they are tried: $TMPDIR where set,
    /// then the system's own, /tmp, /var/tmp and /dev/shm.
    static std::vector<std::string> temporaryFolders();

    /// A scratch file: its descriptor, the caller's to close, and its folder; or -1 and why
    /// no folder took one, each folder named with its reason.
    struct ScratchFile
    {
        int fd = -1;
        std::string folder;
        std::string why;
    };
    /// A file of no name in the first of temporaryFolders() that takes one, open for reading
    /// and writing, for data that outlives no run: nothing of it stays behind however the
    /// process ends (but for a SIGKILL in the instant a named one is made, where the file
    /// system makes none without a name). A folder missing or closed to this user, such as a
    /// mistyped $TMPDIR, passes to the next.
    static ScratchFile openScratchFile();

    OutputTarget() = default;
    /// Discards what an uncommitted open made.
    ~OutputTarget();

    /// Opens path for writing, after check; returns the failure line or empty. warn is given
    /// the line that says an old file is emptied and written as the data comes, and why,
    /// before it is emptied; and, where an interrupt comes during commit's copy into the old
    /// file, the line that says what the file holds (or why the copy failed) before the
    /// interrupt ends the run.
    /// warnPrefix is what warn puts before a line ("pwhost: warning: "): once the output is
    /// whole under its name, an interrupt that comes before the run ends is answered with the
    /// line that says the file holds the whole new output, so put, before it ends the run.
    std::string open(const std::string& path, const std::function<void(const std::string&)>& warn = {},
                     const std::string& warnPrefix = {});
    /// The open descriptor, owned by this target; -1 before open and after commit.
    int descriptor() const { return fd; }
    /// The temporary folder whose scratch file takes the data until commit copies it into
    /// the old file; empty where the data goes to its place straight away.
    const std::string& holdingFolder() const { return holding; }
    /// Whether the output is written straight through (nothing is renamed).
    bool isStream() const { return stream; }
    /// Whether the descriptor can go back to earlier bytes (false for pipes and terminals).
    bool isSeekable() const;

    /// Writes count bytes at the current place, whole; false (errno set) when it cannot.
    bool writeAll(const void* bytes, size_t count);
    /// Writes count bytes to descriptor at its current place, whole; false (errno set) when
    /// it cannot.
    static bool writeWhole(int descriptor, const void* bytes, size_t count);
    /// Reads up to count bytes from offset; the bytes read, or -1.
    int64_t readAt(int64_t offset, void* bytes, size_t count);
    /// Writes count bytes at offset, whole; false when it cannot.
    bool writeAt(int64_t offset, const void* bytes, size_t count);

    /// Closes the output and, for a file, puts it in place under its name; returns the
    /// failure line or empty. The old file stays when it fails.
    std::string commit();
    /// Closes and drops what open made unless commit put it in place; harmless twice.
    void discard();

private:
    /// Copies the whole scratch file into the old file written in place, and closes both.
    std::string copyIntoPlace();
    /// Reserves length bytes for the old file written in place without changing a byte of
    /// it; the failure line when its file system has no room, else empty.
    std::string reservePlace(int64_t length);

    std::string path;        // as the user named it, for messages
    std::string targetPath;  // the file its links lead to
    std::string pendingName; // a named temporary file in the target's folder, if any
    int fd = -1;
    bool stream = false;
    bool unnamed = false;    // fd is an O_TMPFILE file without a name yet
    bool inPlace = false;    // the old file is written in place: fd, emptied, or place
    int place = -1;          // the old file, while fd is a scratch file that commit copies in
    std::string holding;     // the scratch file's folder while place is open
    std::function<void(const std::string&)> tell;  // open's warn
    std::string tellPrefix;                        // what tell puts before its line
    /// Once the file holds the whole output under its name (how says how it came there), an
    /// interrupt says so in a line before it ends the run; called with interrupts held back.
    void sayWholeOnInterrupt(const std::string& how);

    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;
};

} // namespace brv
