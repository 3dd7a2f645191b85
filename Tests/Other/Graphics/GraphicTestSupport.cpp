/*
 * Scope guards for the tests: UiScale swaps brv::g_uiScale and its destructor puts the saved value
 * back, while TemporaryFile leaves filePath empty unless mkstemp succeeds, so its destructor
 * removes only a file it created.
 */
#include "Other/Graphics/GraphicTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "Core/App/Application.h"

namespace gfxtest {

UiScale::UiScale(double scale) : previous(brv::g_uiScale)
{
    brv::g_uiScale = scale;
}

UiScale::~UiScale()
{
    brv::g_uiScale = previous;
}

TemporaryFile::TemporaryFile(const Bytes& bytes)
{
    char name[] = "/tmp/pw-gfx-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
        filePath = name;
    }
}

TemporaryFile::~TemporaryFile()
{
    if (!filePath.empty())
        std::remove(filePath.c_str());
}

} // namespace gfxtest
