#pragma once

// Helpers every test folder shares: readable forms of framework strings and error chains,
// strings of exact units, and a capture of the diagnostic log.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "Core/Base/CDebugLog.h"
#include "Core/Base/CString.h"

namespace brv {
class CObject;
class CApplicationData;
class CErrorChain;
class CStringList;
} // namespace brv

namespace pwtest {

/// The low byte of each unit: the text of an 8-bit or ASCII string.
std::string str(const brv::CString& s);
/// Width and text in one readable value, "8:a\xE9" or "16:a\u20AC"; a missing terminator
/// shows as "<no terminator>".
std::string show(const brv::CString& s);
/// The units of any string.
std::u16string unitsOf(const brv::CString& s);
/// A string of exactly these bytes (8-bit) or units (UTF-16), zeros included.
brv::CString make8(std::string_view bytes);
brv::CString make16(std::u16string_view units);
/// The same characters in the asked width (every unit must fit a byte for 8-bit).
brv::CString make(bool wide, std::u16string_view units);

/// The lines of chain (null: none), which is deleted.
std::vector<std::string> takeLines(brv::CErrorChain* chain);
/// The entries of a string list, each as show() gives it.
std::vector<std::string> linesOf(const brv::CStringList& list);
bool endsWith(const std::string& text, const std::string& tail);

/// Fills size bytes at bytes with a sequence that does not compress (xorshift from seed, which
/// must not be 0): a list whose store takes as many writes as its size.
inline void fillIncompressible(uint8_t* bytes, size_t size, uint32_t seed)
{
    uint32_t x = seed;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<uint8_t>(x);
    }
}

/// Stores text as the "dstr" item name of store (CGlobalData or CLocalData), as a settings
/// control stores a setting; false when the text could not be put into the item's form.
bool storeTextSetting(brv::CApplicationData& store, const char* name, const char* text);

/// A child of parent made from the run-time template tag (by its type when fromTemplate is
/// false). The pairs of given win over the template's attributes during its init and are set
/// again once it stands: a template's attributes would otherwise replace them. Null when it
/// could not be made or given could not be set; failure (may be null) receives the lines.
brv::CObject* makeChild(brv::CObject* parent, const char* tag, const char* name,
                        std::initializer_list<std::pair<const char*, const char*>> given, bool fromTemplate,
                        std::vector<std::string>* failure);

/// Points the user's and the all-users application-data folders ($XDG_CONFIG_HOME,
/// $XDG_CONFIG_DIRS) at fresh empty folders under /tmp; at the end the folders go and the
/// variables are given back as they were. The process's own stores search their folders
/// once, so they use programAppDataFolders(); a scope of its own serves stores made later,
/// such as those of a plug-in library a test loads.
class TemporaryAppDataFolders
{
public:
    explicit TemporaryAppDataFolders(const char* name);
    ~TemporaryAppDataFolders();

    std::string base;   // holds "user" and "common"

private:
    std::vector<std::pair<std::string, std::string>> previous;   // variable, value ("\0": unset)
    TemporaryAppDataFolders(const TemporaryAppDataFolders&) = delete;
    TemporaryAppDataFolders& operator=(const TemporaryAppDataFolders&) = delete;
};

/// The program's one pair of application-data folders, made on the first call: by a file
/// that holds it as a global (before main, for stores used during static set-up), else by
/// the test main before the first test. Every store of the program reads and writes there,
/// never in the folders of the user who runs the tests. A process the program starts again
/// from its own file (a death test's child) finds them through $PW_TEST_PROGRAM_SETTINGS
/// and uses the same pair, which only the program that made it removes.
TemporaryAppDataFolders& programAppDataFolders();

/// The user's and the all-users application-data folders as the environment named them when
/// the program started, before any temporary folders took their place ("" for none).
struct StartingAppDataFolders
{
    std::string user;
    std::string common;
};
const StartingAppDataFolders& startingAppDataFolders();

/// Every file and folder below folder, by its path relative to folder, with what tells a
/// change: the kind, and for a file its size, content and modification time. Empty when
/// folder does not exist.
std::map<std::string, std::string> folderSnapshot(const std::string& folder);
/// What changed between two snapshots of one folder, a line per entry in path order:
/// "<path> was made (<state>)", "<path> changed (<state> before, <state> now)" or
/// "<path> was removed".
std::vector<std::string> folderChanges(const std::map<std::string, std::string>& before,
                                       const std::map<std::string, std::string>& after);

/// For a thread test that can only fail by hanging (a lock never released, a waiter never
/// woken): unless it is destroyed within the given seconds, it prints what hung and ends
/// the program with a failure, long before the run's time limit. A hang cannot be unwound,
/// so ending the program is the only clean failure.
class Watchdog
{
public:
    Watchdog(int seconds, const char* what);
    ~Watchdog();

private:
    struct State;
    State* state;
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
};

/// A folder this process may not write in while the scope lives, as a settings folder the user
/// may not write: its mode bits taken away for a plain user, and for root (whom the mode bits do
/// not stop) the file system's immutable flag set on it. Where neither stops a new file (root on a
/// file system without the flag), the process's file size limit is held at 0 instead, as a full
/// disk: any file it writes stays empty. how names the way taken; the folder is given back as it
/// was at the end.
class UnwritableFolder
{
public:
    explicit UnwritableFolder(const std::string& folder);
    ~UnwritableFolder();
    /// Gives the folder back now.
    void lift();

    std::string how;

private:
    std::string path;
    unsigned mode = 0;
    bool chmodded = false;
    bool immutable = false;
    bool sizeLimited = false;
    unsigned long long oldLimit = 0;
    void (*oldHandler)(int) = nullptr;
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;
};

/// Collects the diagnostic log's lines while it lives, then gives the hook back.
class LogCapture : public brv::CDebugLogHook
{
public:
    LogCapture();
    ~LogCapture() override;
    void logLine(const brv::CString& line) override;
    bool has(const std::string& line) const;

    std::vector<std::string> lines;

private:
    brv::CDebugLogHook* previous;
};

} // namespace pwtest
