#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Core/Base/CErrorChain.h"

namespace brv {

class CDataBuffer;

/// Exit status of a build tool: success, a failed operation (its error lines on stderr),
/// or a wrong command line (the usage on stderr).
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

/// Whether the command line asks for help: "--help" or "-h" as the first argument or after a
/// command, or "help" as the first.
bool asksForHelp(int argc, char** argv);
/// Prints a tool's help on stdout; returns kExitSuccess.
int printHelp(const char* text);

/// Writes each line of chain to stderr (UTF-8, one per line), deletes it and returns
/// kExitFailure.
int reportFailure(CErrorChain* chain);

/// UTF-8 text (a command-line argument, a source's text) as a string.
CString utf8Text(const char* utf8);

/// The line (from 1) that holds the byte at offset in source; an offset past the end gives
/// the last line.
int lineAt(std::string_view source, ptrdiff_t offset);

/// The whole file path into data, read with the framework's file reader.
[[nodiscard]] CErrorChain* readWholeFile(const CString& path, CDataBuffer& data);

/// Replaces the file path with count bytes. A tool calls it once, with its whole output made,
/// so that a run that fails earlier never touches the old file; a failed write keeps it too.
[[nodiscard]] CErrorChain* writeFile(const CString& path, const uint8_t* bytes, int32_t count);

/// Replaces the file path with payload as one compressed block tagged tag, through writeFile.
[[nodiscard]] CErrorChain* writeBlockFile(const CString& path, const CDataBuffer& payload, uint32_t tag);

} // namespace brv
