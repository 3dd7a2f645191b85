#pragma once

// The level modules and the signal mixer in an instance of the product (environment,
// parameter collector, visualisation collector made from the "plugin" template): a module
// definition built under the instance, its terminal made as the process tree makes it, its
// ports fed by writers and its output read by a recorder. Parameters are global, so a test
// changes them through the collector as the editor or the host would.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/GraphDefTestSupport.h"
#include "Audio/Modules/ModuleRunTestSupport.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Support/ParamValuesTestSupport.h"
#include "Audio/Viz/VizTestSupport.h"

namespace leveltest {

/// A global parameter definition of one element, as the product's documents write them.
inline graphtest::Node param(const std::string& name, const std::string& def, const std::string& min = "-1000",
                             const std::string& max = "1000")
{
    return {"audio:param",
            name,
            {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", min},
             {"max-values", max}, {"def-values", def}, {"is-global", "true"}},
            {}};
}

inline graphtest::Node alloc(const std::string& paramName, int index)
{
    return {"audio:param-alloc", "alloc-" + paramName, {{"param-name", paramName}, {"index", std::to_string(index)}},
            {}};
}

/// A module definition named "mod": tag ("audio:modMax" ...), attributes, and the
/// parameters with their binding keys.
inline graphtest::Node moduleDef(const std::string& tag, graphtest::AttrList attributes,
                                 const std::vector<std::pair<graphtest::Node, int>>& params)
{
    graphtest::Node node{tag, "mod", std::move(attributes), {}};
    for (const auto& [p, key] : params) {
        node.children.push_back(p);
        node.children.push_back(alloc(p.name, key));
    }
    return node;
}

class Rig
{
public:
    explicit Rig(const graphtest::Node& defNode)
    {
        def = graphtest::make<brv::CAudioProcessDefBase>(instance.plugin, defNode);
        env.audioEnv = instance.env;
        env.context = &context;
        env.collector = instance.params;
    }
    ~Rig()
    {
        delete process;
        writers.clear();
        recorder.reset();
    }

    /// Makes the terminal (group, element) and a recorder after it.
    void create(int32_t group = 0, int32_t element = 0)
    {
        std::vector<std::string> lines =
            pwtest::takeLines(def->createProcess(&process, &name, &env, 0.0, group, element, false, true, false));
        EXPECT_TRUE(lines.empty()) << lines.front();
        recorder = std::make_unique<moduletest::Recorder>(&context);
        if (process != nullptr)
            process->connectOutput(recorder.get(), 0, 0);
    }
    /// A writer into port of the terminal with channels.
    moduletest::Writer& feedPort(int32_t port, const std::vector<moduletest::Channel>& channels)
    {
        writers.push_back(
            std::make_unique<moduletest::Writer>(&context, process->openExternalInput(port, 0, 0.0), channels));
        return *writers.back();
    }
    /// Appends n frames to every writer (writer w's channel q frame t: value(w, q, t)) and
    /// runs the terminal and the recorder.
    template <typename F>
    void run(int n, F value)
    {
        for (size_t w = 0; w < writers.size(); ++w)
            writers[w]->append(n, [&](int q, int t) { return value(static_cast<int>(w), q, t); });
        process->run();
        recorder->run();
    }
    /// Writes value into group of the terminal's parameter local at the terminal's time.
    void change(const char* local, double value, int group = 0)
    {
        std::string full = "plugin.mod.";
        full += local;
        valuestest::write(instance.params->acquireParam(brv::CString(full.c_str())), group, 0, {value}, false,
                          process->time, true);
    }

    viztest::Instance instance;
    brv::QWELTContext context;
    brv::CAudioProcessEnv env;
    brv::CString name{"plugin.mod"};
    brv::CAudioProcessDefBase* def = nullptr;
    brv::CAudioProcessBase* process = nullptr;
    std::unique_ptr<moduletest::Recorder> recorder;
    std::vector<std::unique_ptr<moduletest::Writer>> writers;
};

} // namespace leveltest
