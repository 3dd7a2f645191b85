/*
 * Passes each diagnostic line to an optional hook and then to an optional file, which is opened
 * and closed again for every line.
 */
#include "Core/Base/CDebugLog.h"

#include <cstdarg>
#include <cstdio>

namespace brv {

CDebugLogHook* debugLogHook = nullptr;
const char* debugLogPath = "";
bool debugLogFresh = true;

void debugLog(const CString& line)
{
    if (debugLogHook != nullptr)
        debugLogHook->logLine(line);
    if (debugLogPath == nullptr || debugLogPath[0] == 0)
        return;
    if (debugLogFresh) {
        std::remove(debugLogPath);
        // Cleared before the file is opened, so the old file is removed at most once even if that
        // open fails.
        debugLogFresh = false;
    }
    std::FILE* file = std::fopen(debugLogPath, "ab");
    if (file == nullptr)
        return;
    // Only the low byte of each unit is written.
    for (int32_t i = 0; i < line.length(); ++i)
        std::fputc(static_cast<int>(line.unitAt(i) & 0xFF), file);
    std::fputs("\r\n", file);
    std::fclose(file);
}

void debugLogFormat(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    debugLog(CString(buffer));
}

} // namespace brv
