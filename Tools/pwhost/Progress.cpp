#include "pwhost/Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace pwhost {

namespace {

/// How long a render runs unseen before its progress shows.
constexpr std::chrono::seconds kQuietTime{1};

} // namespace

Progress::Progress(const std::string& what, int64_t total)
    : what(what), total(total), terminal(isatty(STDERR_FILENO) != 0)
{
}

void Progress::update(int64_t done)
{
    if (!terminal || total <= 0)
        return;
    if (!shown && std::chrono::steady_clock::now() - start < kQuietTime)
        return;
    // A file may hold less than its header announces: the line stops short of 100 %.
    const int percent = static_cast<int>(std::min<int64_t>(99, done * 100 / total));
    if (percent == lastPercent)
        return;
    lastPercent = percent;
    shown = true;
    std::fprintf(stderr, "\rpwhost: rendering '%s': %d%%", what.c_str(), percent);
    std::fflush(stderr);
}

void Progress::clear()
{
    if (!shown)
        return;
    shown = false;
    // Blank the line and return to its start: the next line is printed over it.
    const size_t width = std::string("pwhost: rendering '': 99%").size() + what.size();
    std::fprintf(stderr, "\r%s\r", std::string(width, ' ').c_str());
    std::fflush(stderr);
}

} // namespace pwhost
