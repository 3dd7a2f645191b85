/*
 * Builds a fresh instance tree for each test and checks the parameter registries its template
 * configures: their settings, their preset banks and which parameters each one takes. The
 * application and its shared root are set up once per program, while the fixture makes and
 * destroys a root per test. Tests reach registries by dotted path below the "plugin" object, then
 * read their fields directly. The last test also needs an order: parameters are acquired first,
 * and only then are the registries attached.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CSharedRoot.h"
#include "ProductApplication.h"
#include "Support/TestSupport.h"

using namespace brv;
using pwtest::str;

namespace {

// The registries read the user's folders: this program's are fresh and empty, so every
// list comes from the library's own copies.
pwtest::TemporaryAppDataFolders& gFolders = pwtest::programAppDataFolders();

// An instance's tree as the host wrapper starts it: a root of its own with the "plugin"
// object made from the template that "shared::audio" names.
class PluginInstance : public testing::Test
{
protected:
    // Fatal assertions stop the set-up at the first failed step, since each step uses the pointer
    // the previous one filled in; the test body is then skipped.
    void SetUp() override
    {
        CApplication& application = producttest::productApplication();
        ASSERT_EQ(application.initRootObject(&root, CString::emptyString), nullptr);
        CObject* audio = sharedRootObject()->findObject(CString("shared::audio"));
        ASSERT_NE(audio, nullptr);
        // The template's tag is read from the shared document, so a changed attribute shows up
        // here and not as a failed lookup later.
        const CString& tag = audio->getAttrString(CString("plugin-tag"));
        ASSERT_EQ(str(tag), "plugin");
        CErrorChain* error = root->createChild(&plugin, tag, CString("plugin"), true, nullptr, nullptr);
        ASSERT_EQ(error, nullptr) << pwtest::takeLines(error).front();
        // The assignment sits inside the assertion so that the failure message can still read the
        // error; the message is only built when the check fails.
        ASSERT_EQ(error = root->findObjectChecked(&collector, CString("plugin.param-collector")), nullptr)
            << pwtest::takeLines(error).front();
    }
    // Only the root is destroyed: plugin and collector were obtained through it and are not
    // released separately.
    void TearDown() override { destroyObject(root); }

    // Looks up a registry by its full path. A failed lookup is recorded and gives null, so callers
    // assert on the result before using it.
    CAudioParamRegistry* registry(const char* path)
    {
        CAudioParamRegistry* found = nullptr;
        CErrorChain* error = root->findObjectChecked(&found, CString(path));
        // A non-fatal check, because the fatal kind returns without a value and so cannot be used
        // in a function that returns one.
        EXPECT_EQ(error, nullptr) << path << ": " << (error != nullptr ? pwtest::takeLines(error).front() : "");
        return found;
    }

    // The registries that took param, by id.
    static std::vector<std::string> holdersOf(CAudioParam* param, const std::vector<CAudioParamRegistry*>& registries)
    {
        std::vector<std::string> out;
        for (CAudioParamRegistry* r : registries) {
            bool holds = false;
            // A registry can hold a parameter in its pending list or in its params table, so both
            // are searched. The match is by pointer, not by name.
            for (int32_t i = 0; i < r->pendingParams.count(); ++i)
                holds = holds || r->pendingParams[i].param == param;
            for (auto it = r->params.begin(); it != r->params.end(); ++it)
                holds = holds || (*it)->value == param;
            if (holds)
                out.push_back(str(r->id));
        }
        // The ids follow the order of the registries argument, which expected lists must follow
        // too.
        return out;
    }

    CObject* root = nullptr;
    CObject* plugin = nullptr;
    CAudioParamCollector* collector = nullptr;
};

std::vector<std::string> presetNamesOf(const CAudioPresetBank& bank)
{
    std::vector<std::string> out;
    for (const CAudioPreset* preset : bank.presets)
        out.push_back(str(preset->name));
    return out;
}

} // namespace

TEST_F(PluginInstance, HoldsTheFourRegistriesConfiguredForTheirRoles)
{
    struct Case
    {
        const char* path;
        const char* id;
        const char* prefix;
        bool master;
        bool enumerated;
        const char* naming;
        // An empty string, not null, because the loop reads its first character to choose the
        // check.
        const char* presetNameParam;   // "" for none
    };
    const Case cases[] = {
        {"plugin.param-registry-io", "BVIO", "plugin.modMain.io-params.", false, false, "Routing preset", ""},
        {"plugin.param-registry", "582k", "plugin.modMain.", true, false, "Master preset",
         "plugin.modMain.preset-name"},
        {"plugin.param-registry-uistyle", "BVUS", "plugin.modMain.uistyle-params.", false, true, "UI style preset",
         "plugin.modMain.uistyle-params.mode-name"},
        {"plugin.param-registry-procmode", "582k1", "plugin.modMain.modPunchwright.procmode-params.", false, true,
         "Processing mode preset", "plugin.modMain.modPunchwright.procmode-params.name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CAudioParamRegistry* r = registry(c.path);
        // Fatal, as the lines below dereference r; a missing registry therefore ends the whole
        // test, not just this row.
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(str(r->id), c.id);
        EXPECT_EQ(str(r->hierarchyPrefix), c.prefix);
        EXPECT_EQ(r->isMaster, c.master);
        EXPECT_EQ(r->isEnumerated, c.enumerated);
        EXPECT_FALSE(r->isElementEnum);
        EXPECT_EQ(str(*r->presetNaming), c.naming);
        EXPECT_EQ(r->collector, collector);
        EXPECT_TRUE(r->defNamePrefix.isEmpty());
        // The count is asserted before element 0 is read.
        ASSERT_EQ(r->defNameRemaps.count(), 1);
        EXPECT_EQ(str(r->defNameRemaps[0]->from), "plugin");
        EXPECT_EQ(str(r->defNameRemaps[0]->to), "audio");
        // All four registries point to the same group-names parameter, even those whose own prefix
        // does not cover it.
        ASSERT_NE(r->groupNamesParam, nullptr);
        EXPECT_EQ(str(*r->groupNamesParam->name), "plugin.modMain.io-params.group-names");
        if (*c.presetNameParam == '\0') {
            EXPECT_EQ(r->presetNameParam, nullptr);
        } else {
            ASSERT_NE(r->presetNameParam, nullptr);
            EXPECT_EQ(str(*r->presetNameParam->name), c.presetNameParam);
        }
    }
}

TEST_F(PluginInstance, OnlyTheMasterHasBanksAndOnlyTheProcessingModesAList)
{
    CAudioParamRegistry* master = registry("plugin.param-registry");
    ASSERT_NE(master, nullptr);
    ASSERT_NE(master->factoryBank, nullptr);
    ASSERT_NE(master->sessionBank, nullptr);
    std::vector<std::string> factory = presetNamesOf(*master->factoryBank);
    // Asserted before front() is called, which is undefined on an empty vector.
    ASSERT_EQ(factory.size(), 12u) << "the embedded factory bank";
    EXPECT_EQ(factory.front(), "582k:Default");
    // The session bank starts with the factory bank's names in the same order.
    EXPECT_EQ(presetNamesOf(*master->sessionBank), factory);
    EXPECT_EQ(master->enumBank, nullptr);

    CAudioParamRegistry* procmode = registry("plugin.param-registry-procmode");
    ASSERT_NE(procmode, nullptr);
    ASSERT_NE(procmode->enumBank, nullptr);
    EXPECT_EQ(presetNamesOf(*procmode->enumBank),
              (std::vector<std::string>{"582k1:Mellow", "582k1:LF Focus", "582k1:HF Focus", "582k1:Round",
                                        "582k1:Sharp"}));

    for (const char* path : {"plugin.param-registry-io", "plugin.param-registry-uistyle"}) {
        SCOPED_TRACE(path);
        CAudioParamRegistry* r = registry(path);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->factoryBank, nullptr);
        EXPECT_EQ(r->sessionBank, nullptr);
        EXPECT_EQ(r->enumBank, nullptr) << "no store name, no list";
    }
}

TEST_F(PluginInstance, SharesOutTheParametersBetweenTheRegistries)
{
    std::vector<CAudioParamRegistry*> registries;
    for (const char* path : {"plugin.param-registry-io", "plugin.param-registry", "plugin.param-registry-uistyle",
                             "plugin.param-registry-procmode"}) {
        registries.push_back(registry(path));
        ASSERT_NE(registries.back(), nullptr) << path;
    }
    struct Case
    {
        const char* name;
        std::vector<std::string> holders;
    };
    // A matching prefix alone does not decide: "io-params.routing" lies under both
    // "plugin.modMain." and the longer io prefix and is held by both, yet "procmode-params.envdyn"
    // goes to "582k1" alone. "plugin.modMainX.gain" has no holder, as the prefix's closing dot
    // keeps it from matching.
    const Case cases[] = {
        {"plugin.modMain.modPunchwright.transgain", {"582k"}},
        {"plugin.modMain.io-params.routing", {"BVIO", "582k"}},
        {"plugin.modMain.modPunchwright.procmode-params.envdyn", {"582k1"}},
        {"plugin.modMain.uistyle-params.mode-name", {"BVUS"}},
        {"plugin.modMainX.gain", {}},
        {"plugin.ui-scale", {}},
    };
    // As the host wrapper does once the graph has made its parameters.
    std::vector<CAudioParam*> params;
    // Filled in the order of cases, so that params[i] belongs to cases[i] in the final loop.
    for (const Case& c : cases)
        params.push_back(collector->acquireParam(CString(c.name)));
    collector->attachRegistries();

    for (size_t i = 0; i < params.size(); ++i)
        EXPECT_EQ(holdersOf(params[i], registries), cases[i].holders) << cases[i].name;
}
