#pragma once

// A decimator or an interpolator in its small graph: a writer feeds its main port, a
// recorder reads its output at the new rate. Each append-and-run is one step of the process.

#include <memory>
#include <vector>

#include "Audio/Modules/ModuleRunTestSupport.h"

namespace ratetest {

/// The signal fed to every rate changer: distinct in every channel and frame.
inline double feed(int channel, int frame)
{
    return moduletest::testSignal(channel, frame) + 0.001 * frame;
}

template <class P>
struct RateRun
{
    RateRun(int channels, int latency)
    {
        process.context = &context;
        (void)process.init();
        process.connectOutput(&sink, 0, 0);
        std::vector<moduletest::Channel> layout = moduletest::plainChannels(channels);
        for (moduletest::Channel& c : layout)
            c.latency = latency;
        writer = std::make_unique<moduletest::Writer>(&context, process.openExternalInput(0, 0, 0.0), layout);
    }
    /// Appends n frames and runs the process and its reader over them.
    void step(int n)
    {
        writer->append(n, feed);
        process.run();
        sink.run();
    }
    /// What channel tag received so far.
    const std::vector<double>& out(int tag) { return sink.byTag[tag].frames; }

    brv::QWELTContext context;
    P process;
    moduletest::Recorder sink{&context};
    std::unique_ptr<moduletest::Writer> writer;
};

} // namespace ratetest
