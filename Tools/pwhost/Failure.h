#pragma once

#include <stdexcept>
#include <string>

namespace pwhost {

/// A failure of pwhost: its one line, without the leading "pwhost: ". pwhost's own code
/// throws it and main catches it, prints it and exits with status 1; it is never thrown
/// from a callback the plug-in calls, so it never crosses the plug-in.
class Failure : public std::runtime_error
{
public:
    explicit Failure(const std::string& line) : std::runtime_error(line) {}
};

} // namespace pwhost
