#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioParamValue.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"

namespace brv {

class CAudioProcessDefBase;

/// The container process of a definition with "is-multiband": it splits every input port
/// into frequency bands with crossover processes and runs one copy of its own definition per
/// band (element index = band number); the copies' outputs are its output, so consumers
/// receive every band as a connection of its own and sum them.
///
/// With a high-pass definition ("multiband-hp") the bands form a cascade: band 0 hears the
/// low-pass of the input, band k the low-pass of band k-1's high-pass, the last band band
/// k-1's high-pass directly. Without one they are parallel: each band's low-pass reads the
/// input. An optional pre process ("multiband-pre") follows each low-pass of a cascade.
/// The count is "multiband-count-param" rounded half away from zero, limited by the leading
/// split frequencies of "multiband-freq-param" that do not fall and lie below half the
/// sample rate; never below 1.
///
/// Made by createProcess, owned by its parent. Bands and crossovers are built in the first
/// prepare that receives the parameters or follows the first scheduling, and rebuilt on the
/// audio thread, between steps, whenever the parameters change or the ports do. Until then
/// port 0 passes straight through. A band or crossover whose creation fails is logged and
/// left out; nothing is connected to it.
///
/// Children that can step with each other and feed none of each other run side by side in
/// joint runs found as a container finds its children's (CAudioProcess::findJointRuns): a
/// split's low-pass beside its high-pass, which read one signal, so that their filters share
/// lanes calls, and neighbouring band modules. The run order stays band by band.
class CAudioProcessMB : public CAudioProcessBase
{
public:
    /// One band: its crossover processes by port id, its module, the ports it was built for.
    struct Band : public CPooled
    {
        int32_t number = 0;
        CSmallArray<uint8_t, 32> portSet;
        CSmallArray<CAudioProcessBase*, 4> lowPass;    // owned; null where none
        CSmallArray<CAudioProcessBase*, 4> pre;        // owned; null where none
        CSmallArray<CAudioProcessBase*, 4> highPass;   // owned; null where none
        CAudioProcessBase* module = nullptr;           // owned

        /// Destroys the module, then the high-pass, low-pass and pre processes (each array
        /// from its last entry). Nothing is disconnected.
        ~Band();
    };

    CAudioProcessMB();
    /// Destroys the bands (last first); nothing is disconnected.
    ~CAudioProcessMB() override;

    /// Reads the multiband attributes and listens to the two parameters. Fails, the process
    /// staying in its slot, on an empty "multiband-freq-param" (NoMBFreqParamDefined) or
    /// "multiband-count-param" (NoMBCountParamDefined), and with the lookup's error when
    /// "multiband-lp" names no definition.
    [[nodiscard]] CErrorChain* init() override;
    /// The base reset, then that of every child.
    void reset() override;
    /// Takes the container's due changes into the two records, then rebuilds bands and
    /// crossovers when a record changed or the schedule was rebuilt.
    void prepare() override;
    /// The container's steps: its own step finished first, then the children in order.
    void process() override;
    /// Its own steps only hand the input on and run the bands.
    bool replaysSteadily() const override { return true; }
    /// The processes of the run order.
    void visitChildren(void (*visit)(CAudioProcessBase* child, void* user), void* user) const override;
    /// Disconnects every child, then the container.
    void disconnectAll() override;

    /// The band count that the records ask for at the current sample rate (1 or more).
    int32_t wantedBands() const;

    // --- fields after the base's, in this order

    CString lowPassName;     // name + ".lp"
    CString highPassName;    // name + ".hp"
    CString preName;         // name + ".pre"
    CString moduleName;      // name + ".mod"
    CAudioParamValue freqValues;          // its param null without a collector
    CAudioParamValue countValues;
    CSmallArray<CAudioProcessBase*, 8> children;   // run order; borrowed
    /// Beside children: at the first child of a joint run the run's length (1: it runs alone).
    CSmallArray<int32_t, 8> runLengths;
    CSmallArray<uint8_t, 32> portSet;
    CSmallArray<Band*, 4> bands;                   // owned
    CAudioProcessDefBase* preDef = nullptr;        // borrowed
    CAudioProcessDefBase* lowPassDef = nullptr;    // borrowed; required
    CAudioProcessDefBase* highPassDef = nullptr;   // borrowed

private:
    void setBandCount(int32_t n);
    /// Removes the last band: its crossovers, its module from the output, the record.
    void removeLastBand();
    /// Appends a band with its module and crossovers; false (nothing appended) when the
    /// band's record could not be made.
    [[nodiscard]] bool appendBand(bool last);
    /// Brings band to set: with add makes the processes of ports set has and the band lacks,
    /// with remove removes those of ports the band has and set lacks; last: the band is the
    /// last one (its crossovers are decided by that).
    void syncBand(Band* band, const CSmallArray<uint8_t, 32>& set, bool add, bool remove, bool last);
    /// False, nothing built, when the band's tables could not grow to the port.
    [[nodiscard]] bool addPortProcesses(Band* band, int32_t port, bool last);
    void removePortProcesses(Band* band, int32_t port);
    /// Makes a process of def (null def or failure: null, the error logged).
    CAudioProcessBase* make(CAudioProcessDefBase* roleDef, CString* roleName, int32_t element);
    void rebuildChildren();
};

} // namespace brv
