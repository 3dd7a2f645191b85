#include "UI/Windows/CUnsavedSettingNotice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "Core/App/CApplicationData.h"
#include "Support/TestSupport.h"
#include "UI/Params/CDynListPresets.h"

namespace brv {
namespace {

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

// What a failed store asks of the user, in the setting's notice and in a preset list's messages
// (as a request and as the condition that ends the failure): a cure that can cure the failure,
// or none. Giving permission cannot mend a file system mounted read-only, nor a failing disk,
// memory run out or a network file system's stale handle; room cannot mend a refusal.
TEST(CUnsavedSettingNotice, EveryFailureIsToldWithACureThatCanCureItOrNone)
{
    CApplicationData store("Test/Notice/", "", "AppDataTest_");
    store.userPath = CString("/home/someone/.config/Brelvin/Audio Plug-Ins/Punchwright/");
    struct Case
    {
        const char* what;
        int error;
        const char* cure;                   // what the texts are to ask for; null: nothing
        std::vector<const char*> notAsked;  // what they are never to ask for
    };
    const std::vector<Case> cases = {
        {"a folder on a file system mounted read-only", EROFS, "mounted writable", {"permission", "this user may", "room", "ulimit"}},
        {"an I/O error (a failing disk)", EIO, nullptr, {"permission", "this user may", "room", "ulimit", "mounted"}},
        {"memory run out", ENOMEM, nullptr, {"permission", "this user may", "room", "ulimit", "mounted"}},
        {"a network file system's stale handle", ESTALE, nullptr, {"permission", "this user may", "room", "ulimit", "mounted"}},
        {"a folder the user may not write", EACCES, "this user", {"room", "ulimit", "mounted"}},
        {"a full disk", ENOSPC, "room", {"permission", "this user may", "ulimit", "mounted"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CApplicationData::CStoreFailure failure;
        failure.error = c.error;
        failure.cure = CApplicationData::cureOf(c.error);
        const std::string setting = pwtest::str(CUnsavedSettingNotice::text(store, CString("ui-scale"), failure));
        EXPECT_NE(setting.find(pwtest::str(CApplicationData::reasonOf(c.error))), std::string::npos)
            << "the setting's notice names no reason: " << setting;
        CApplicationData::CKeptCopy kept;
        kept.failure = CApplicationData::reasonOf(c.error);
        kept.cure = failure.cure;
        const std::vector<std::string> texts = {
            setting,
            pwtest::str(CDynListPresets::cureText(store, CString("shared-banks"), kept, true, false)),
            pwtest::str(CDynListPresets::cureText(store, CString("shared-banks"), kept, false, false)),
            pwtest::str(CDynListPresets::cureText(store, CString("shared-banks"), kept, true, true)),
        };
        for (const std::string& text : texts) {
            const std::string low = lowered(text);
            for (const char* word : c.notAsked)
                EXPECT_EQ(low.find(word), std::string::npos) << "asks for " << word << ": " << text;
            if (c.cure != nullptr) {
                EXPECT_NE(low.find(c.cure), std::string::npos) << "does not ask for " << c.cure << ": " << text;
            }
        }
    }
}

// What stands in the setting's file's place is named, and the cure is about it: a folder or a link
// to one is to be removed or renamed (never the folder a link leads to); a link to a file, or to
// none, in a folder that refuses the write sends the user to that folder, not to the settings
// folder, which takes files.
TEST(CUnsavedSettingNotice, WhatStandsInTheFilesPlaceIsNamedWithItsCure)
{
    using ECure = CApplicationData::ECure;
    CApplicationData store("Test/Notice/", "", "AppDataTest_");
    const std::string folder = "/home/someone/.config/Brelvin/Audio Plug-Ins/Punchwright/";
    store.userPath = CString(folder.c_str());
    struct Case
    {
        const char* what;
        int error;
        ECure cure;
        const char* linkEnd;
        std::vector<std::string> named;      // what the text is to hold
        std::vector<std::string> notNamed;   // and never
    };
    const std::vector<Case> cases = {
        {"a folder", EISDIR, ECure::kFolderInPlace, "",
         {"A folder stands where its file 'lp-oversampling-enable' in '" + folder + "' should be",
          "remove or rename that folder"},
         {"link", "permission"}},
        {"a link to a folder", EISDIR, ECure::kFolderInPlace, "/srv/shared/settings",
         {"A link to the folder '/srv/shared/settings' stands where its file 'lp-oversampling-enable' in '" + folder +
              "' should be",
          "remove or rename that link"},
         {"that folder", "permission"}},
        {"a link into a folder on a file system mounted read-only", EROFS, ECure::kReadOnlyMount,
         "/mnt/ro/lp-oversampling-enable",
         {"is a link to '/mnt/ro/lp-oversampling-enable'", "holds '/mnt/ro/' mounted writable"},
         {"holds '" + folder + "'", "permission"}},
        {"a link to no file in a folder the user may not write", EACCES, ECure::kPermission,
         "/srv/locked/lp-oversampling-enable",
         {"is a link to '/srv/locked/lp-oversampling-enable'", "permission to write in '/srv/locked/'"},
         {"write in '" + folder + "'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CApplicationData::CStoreFailure failure;
        failure.error = c.error;
        failure.cure = c.cure;
        failure.linkEnd = CString(c.linkEnd);
        const std::string text = pwtest::str(CUnsavedSettingNotice::text(store, CString("lp-oversampling-enable"), failure));
        EXPECT_NE(text.find(pwtest::str(CApplicationData::reasonOf(c.error))), std::string::npos) << text;
        EXPECT_NE(text.find("until the host is closed"), std::string::npos) << text;
        for (const std::string& part : c.named)
            EXPECT_NE(text.find(part), std::string::npos) << "does not name \"" << part << "\": " << text;
        for (const std::string& part : c.notNamed)
            EXPECT_EQ(text.find(part), std::string::npos) << "names \"" << part << "\": " << text;
    }
}

} // namespace brv
