#pragma once

#include "Core/Base/CString.h"

namespace brv {

/// Receives every line of the diagnostic log, on the thread that logs it.
class CDebugLogHook
{
public:
    virtual ~CDebugLogHook() = default;
    virtual void logLine(const CString& line) = 0;
};

/// The diagnostic log's settings, process-wide. The product leaves the hook null and the
/// path empty, so the log writes nothing; a diagnostic build sets them before start-up.
extern CDebugLogHook* debugLogHook;
extern const char* debugLogPath;    // 8-bit path of the log file; empty: no file
extern bool debugLogFresh;          // true until the first line is written to a file

/// Logs one line: hands it to the hook, then appends it with CR LF to the log file. The
/// first line of a process written to a file replaces the file's old content. Takes no lock.
void debugLog(const CString& line);
/// Formats one line by printf's rules ("%s" 8-bit text, "%i" 32-bit integer) and logs it;
/// a line longer than 1023 characters is cut there.
void debugLogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace brv
