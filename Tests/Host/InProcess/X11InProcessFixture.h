#pragma once

// The suites that open the editor as a host opens it on the test display, with the library's
// code linked into the test program: start-up once for the program, the host's callbacks and
// the host's connection with its mapped editor frame (X11EditorHost.h). Skipped without a
// test display (PW_TEST_X11_DISPLAY, scripts/run-x11-tests.sh).

#include <gtest/gtest.h>

#include "InProcessLibrary.h"
#include "Product/PluginInstance.h"
#include "Support/X11TestDisplay.h"
#include "VstHost.h"
#include "X11EditorHost.h"

namespace pwtest {

/// Base: testing::Test, or testing::TestWithParam<...> for a parameterised suite.
template <typename Base>
class X11InProcessFixture : public Base
{
protected:
    void SetUp() override
    {
        const char* name = useX11TestDisplay();
        if (name == nullptr)
            GTEST_SKIP() << "no test display (scripts/run-x11-tests.sh)";
        // Start-up runs once for the program, as once per load of the library.
        ASSERT_TRUE(InProcessLibrary::attach()) << "start-up failed";
        currentHost() = &fakeHost;
        ASSERT_NO_FATAL_FAILURE(x11.open(name));
    }
    void TearDown() override
    {
        currentHost() = nullptr;
        x11.close();
    }

    FakeHostState fakeHost;
    X11HostSide x11;
    PluginLibrary library{&punchwright::createPluginInstance};
};

} // namespace pwtest
