#pragma once

// The product's embedded-file table (the factory bank, the default preset lists, the
// documents), registered once per test program as the application's start-up does.

#include <mutex>

#include "Core/Streams/CEmbeddedFiles.h"

namespace pwtest {

inline void useProductFiles()
{
    static std::once_flag once;
    std::call_once(once, [] { brv::registerEmbeddedFileTable(); });
}

} // namespace pwtest
