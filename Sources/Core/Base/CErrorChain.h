#pragma once

#include <cstdint>

#include "Core/Base/CStringList.h"

namespace brv {

/// The failure report of the framework: operations that can fail return a CErrorChain*, and
/// null means success. The code that detects a failure creates the chain with the message
/// line and its own location line; every caller that passes it on appends its location; the
/// outermost receiver logs or shows the lines and deletes the chain. Ownership travels with
/// the pointer. The chain object comes from the run-time heap, its lines from the framework
/// allocator. A chain belongs to the thread that builds and receives it.
class CErrorChain : public CStringList
{
public:
    /// Appends to chain (created when null): the message line, when message is not empty,
    /// and the location line "path( line )", or "path( line ) // objectName". A message
    /// "@id text" contributes only its text; "%1".."%5" take a1..a5. Returns the chain.
    [[nodiscard]] static CErrorChain* add(CErrorChain* chain, const CString& path, int32_t line,
                                          const CString& objectName, const CString& message,
                                          const CString& a1 = CString::emptyString,
                                          const CString& a2 = CString::emptyString,
                                          const CString& a3 = CString::emptyString,
                                          const CString& a4 = CString::emptyString,
                                          const CString& a5 = CString::emptyString);

    /// Empties out; for a chain, writes its lines (all, or only the first), each followed by
    /// CR LF, deletes the chain and returns true. A null chain gives false.
    static bool toText(CErrorChain* chain, CString& out, bool allLines);

    /// Writes each line to the diagnostic log (UTF-16 lines keep each unit's low byte). The
    /// chain stays; the caller deletes it.
    static void log(const CErrorChain* chain);
    /// For failures that only the log hears of: log, then delete the chain. Null does nothing.
    static void logAndFree(CErrorChain* chain);

    /// The source path of a file name as the build records it ("Sources/Core/Base/CString.cpp"),
    /// without its extension.
    static CString sourcePath(const char* file);

    static void* operator new(size_t n) noexcept;
    static void operator delete(void* block);
};

} // namespace brv

/// The source that location lines name. A file that implements part of a class whose main
/// file is another defines BRV_SOURCE_FILE as that file's name before its first include, so
/// that every location line of the class names one source.
#ifndef BRV_SOURCE_FILE
#define BRV_SOURCE_FILE __FILE__
#endif

/// Creates a chain at this source line: BRV_ERROR(objectName, message, args...).
#define BRV_ERROR(objectName, ...)                                                                  \
    ::brv::CErrorChain::add(nullptr, ::brv::CErrorChain::sourcePath(BRV_SOURCE_FILE), __LINE__, objectName, \
                            __VA_ARGS__)

/// Passes an inner chain on with this source line's location.
#define BRV_PASS(chain, objectName)                                                                \
    ::brv::CErrorChain::add(chain, ::brv::CErrorChain::sourcePath(BRV_SOURCE_FILE), __LINE__, objectName, \
                            ::brv::CString::emptyString)
