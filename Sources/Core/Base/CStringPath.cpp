// Folder creation for paths held in a CString.

#include "Core/Base/CDataBuffer.h"
#include "Core/Base/CString.h"
#include "Platform/Folders.h"

namespace brv {

bool CString::createPath() const
{
    if (textLength == 0)
        return false;
    CString utf8;
    toUtf8(utf8);
    // Walk the levels; a separator ends a level, "\" counting as "/". Runs of separators
    // collapse, so no level is empty. Each level is tested with stat and made with mkdir:
    // the process's current folder is never changed, since the host's threads share it.
    CDataBuffer buffer;
    char* path = reinterpret_cast<char*>(buffer.allocate(utf8.length() + 1));
    if (path == nullptr)
        return false;
    int32_t built = 0;
    const char* text = utf8.text8();
    for (int32_t i = 0; i <= utf8.length(); ++i) {
        char c = i < utf8.length() ? text[i] : 0;
        bool separator = c == '/' || c == '\\' || c == 0;
        if (!separator) {
            path[built++] = c;
            continue;
        }
        bool levelEnds = built > 0 && path[built - 1] != '/';
        if (levelEnds) {
            path[built] = 0;
            if (!isDirectory(path) && makeDirectory(path) != 0)
                return false;
        }
        if (c != 0 && (built == 0 || path[built - 1] != '/'))
            path[built++] = '/';
    }
    return true;
}

} // namespace brv
