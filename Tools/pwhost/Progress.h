#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace pwhost {

/// A render's progress on standard error, as a percentage on one line that is rewritten in
/// place: only when standard error is a terminal and only once the render has lasted more
/// than a second, so that short renders and logs stay clean. clear() removes the line
/// before anything else is printed.
///
/// One per render; one thread.
class Progress
{
public:
    /// what: the input's name; total: the frames expected (0 or less: unknown, no line).
    Progress(const std::string& what, int64_t total);
    ~Progress() { clear(); }

    /// done frames of total are rendered.
    void update(int64_t done);
    void clear();

private:
    std::string what;
    int64_t total;
    bool terminal;
    bool shown = false;
    int lastPercent = -1;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

} // namespace pwhost
