#pragma once

#include <cstdint>
#include <string>

namespace pwhost {

/// A number a user typed on pwhost's command line (a rate, a block length), read by one rule
/// for all: decimal digits, a minus sign at most before them, nothing else before or after.
/// what names the number for the failure line ("rate"), unit its unit ("Hz").
/// Returns the number; throws Failure "the <what> must be a whole number, from <lowest> to
/// <highest> <unit>: '<text>'" for anything else ("48000x", "44100.9", "", "+5"), and "the
/// <what> must lie from <lowest> to <highest> <unit>: '<text>'" for a whole number outside
/// that range, however long.
int64_t wholeNumber(const std::string& text, const char* what, int64_t lowest, int64_t highest, const char* unit);

} // namespace pwhost
