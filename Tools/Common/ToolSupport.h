#pragma once

#include <cstdint>

#include "Core/CErrorChain.h"

namespace brv {

class CDataBuffer;

/// Exit status of a build tool: success, a failed operation (its error lines on stderr),
/// or a wrong command line (the usage on stderr).
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

/// Writes each line of chain to stderr (UTF-8, one per line), deletes it and returns
/// kExitFailure.
int reportFailure(CErrorChain* chain);

/// A command-line argument (UTF-8) as a string.
CString argumentText(const char* utf8);

/// The whole file path into data, read with the framework's file reader.
[[nodiscard]] CErrorChain* readWholeFile(const CString& path, CDataBuffer& data);

} // namespace brv
