#pragma once

// Start-up of the library's code linked into the test program, shared by every suite of the
// program: as a host's load of the library, it runs once per program (attachLibrary, with
// application-data folders of its own made first), and detach runs when the program ends.

#include <gtest/gtest.h>

#include "Product/LibraryAttach.h"
#include "Support/TestSupport.h"

namespace pwtest {

class InProcessLibrary : public testing::Environment
{
public:
    /// Attaches the library on the first call; whether start-up succeeded.
    static bool attach()
    {
        static InProcessLibrary* environment = [] {
            auto* made = new InProcessLibrary();
            testing::AddGlobalTestEnvironment(made);   // gtest owns it and tears it down
            return made;
        }();
        if (!environment->attached) {
            environment->folders = new TemporaryAppDataFolders("pw-in-process-host-tests");
            environment->attached = true;
            environment->succeeded = punchwright::attachLibrary();
        }
        return environment->succeeded;
    }

    void TearDown() override
    {
        if (attached)
            punchwright::detachLibrary();
        attached = false;
        delete folders;
        folders = nullptr;
    }

private:
    TemporaryAppDataFolders* folders = nullptr;
    bool attached = false;
    bool succeeded = false;
};

} // namespace pwtest
