#include "Platform/ModuleHandle.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

using brv::moduleHandle;

// The platform layer is linked into this program, so the handle is the program's load
// address. The kernel's memory map is the independent answer: the program's file is mapped
// from offset 0 at exactly that address, and it begins with the ELF magic.
TEST(ModuleHandle, IsTheLoadAddressOfTheObjectThatHoldsTheCode)
{
    const void* handle = moduleHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(std::memcmp(handle, "\x7F" "ELF", 4), 0);

    char executable[4096];
    ssize_t n = readlink("/proc/self/exe", executable, sizeof executable - 1);
    ASSERT_GT(n, 0);
    executable[n] = 0;

    FILE* maps = std::fopen("/proc/self/maps", "r");
    ASSERT_NE(maps, nullptr);
    char line[8192];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long start = 0;
        unsigned long end = 0;
        unsigned long offset = 0;
        int pathAt = 0;
        if (std::sscanf(line, "%lx-%lx %*s %lx %*s %*s %n", &start, &end, &offset, &pathAt) != 3 || pathAt == 0)
            continue;
        std::string path(line + pathAt);
        while (!path.empty() && (path.back() == '\n' || path.back() == ' '))
            path.pop_back();
        if (offset == 0 && path == executable)
            found = start == reinterpret_cast<uintptr_t>(handle);
    }
    std::fclose(maps);
    EXPECT_TRUE(found) << "no mapping of " << executable << " starts at the handle";
}
