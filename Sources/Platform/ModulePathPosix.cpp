#include "Platform/ModulePath.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace brv {

namespace {

// Its address lies in the object that holds this code, which is what dladdr is asked about.
const char kAnchor = 0;

// Joins the pieces into out when they fit with a terminator; returns the joined length.
int32_t deliver(const char* const* pieces, int count, char* out, int32_t capacity)
{
    size_t length = 0;
    for (int i = 0; i < count; ++i)
        length += std::strlen(pieces[i]);
    if (length == 0 || length >= static_cast<size_t>(INT32_MAX))
        return 0;
    if (length < static_cast<size_t>(capacity)) {
        char* at = out;
        for (int i = 0; i < count; ++i) {
            size_t n = std::strlen(pieces[i]);
            std::memcpy(at, pieces[i], n);
            at += n;
        }
        *at = 0;
    }
    return static_cast<int32_t>(length);
}

} // namespace

int32_t modulePath(char* out, int32_t capacity)
{
    if (capacity > 0)
        out[0] = 0;

    Dl_info info;
    link_map* map = nullptr;
    if (dladdr1(&kAnchor, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || !map)
        return 0;

    if (!map->l_name || map->l_name[0] == 0) {
        // The program itself: the loader knows it only by argv[0], which may be a bare name
        // found through PATH. The kernel keeps the real file.
        char target[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", target, sizeof target);
        if (n <= 0 || n >= static_cast<ssize_t>(sizeof target))
            return 0;
        target[n] = 0;
        const char* pieces[] = {target};
        return deliver(pieces, 1, out, capacity);
    }

    const char* name = map->l_name;
    if (name[0] == '/') {
        const char* pieces[] = {name};
        return deliver(pieces, 1, out, capacity);
    }

    // A library opened by a relative name: the loader resolved it against the current
    // directory, which has not changed while the library is being loaded.
    char* folder = getcwd(nullptr, 0);
    if (!folder)
        return 0;
    size_t folderLength = std::strlen(folder);
    const char* separator = folderLength > 0 && folder[folderLength - 1] == '/' ? "" : "/";
    const char* pieces[] = {folder, separator, name};
    int32_t length = deliver(pieces, 3, out, capacity);
    std::free(folder);
    return length;
}

} // namespace brv
