/*
 * Sends a buffer to standard error with repeated write calls.
 */
#include "Platform/StandardError.h"

#include <unistd.h>

#include <cerrno>

namespace brv {

void writeStandardError(const char* bytes, size_t count)
{
    while (count > 0) {
        ssize_t written = write(STDERR_FILENO, bytes, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // If 3 of 10 bytes went out, the next pass sends 7.
        bytes += written;
        count -= static_cast<size_t>(written);
    }
}

} // namespace brv
