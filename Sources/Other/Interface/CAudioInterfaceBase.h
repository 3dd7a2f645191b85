#pragma once

#include <cstdint>

#include "Audio/Params/CAudioInterfaceBaseRole.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CString.h"
#include "Core/Bridges/COwnedBridge.h"
#include "Other/Interface/CParamInterfaceBase.h"
#include "Platform/CCriticalSection.h"

namespace brv {

class CAudioInterfaceDataProvider;
class CAudioVizCollector;
class CAudioVizSource;
struct CTypeHandlers;

/// Type "audio:interface-base", the instance's "plugin.interface-base": the parameter
/// interface's base object plus what editors need of the running instance that is not a
/// parameter. Editors register visualisation listeners on the visualisation collector's
/// sources (or export slots), take the collected packets, learn the export-slot names, the
/// instance's internal channel and group counts, the host's channel counts and the sample
/// rate, ask for the host's input channel names as channel labels, and hear of processing
/// starting and stopping. The host wrapper (CAudioInterfaceDataProvider) answers what only it
/// knows and calls the senders through CAudioInterfaceBaseRole.
///
/// Attributes (all required): those of CParamInterfaceBase and "viz-collector".
///
/// Life: init finds the collector and attaches the export-slot-name listener; setDataProvider
/// (the wrapper's priming) stores the provider and only then registers with the connector,
/// so no handler runs without one; uninit detaches the export-slot-name listener, withdraws
/// every visualisation listener from the collector (the records stay) and then runs
/// CParamInterfaceBase::uninit.
///
/// Threads: handlers on the editor's thread; the senders on the thread that resumes and
/// suspends the instance (never the audio thread: they build and queue messages); the
/// export-slot-name listener on the thread that notifies the collector's bridge base.
/// The undo lock guards the visualisation listeners; objectLock numbers the sample-rate
/// notices so that they leave in increasing order.
class CAudioInterfaceBase : public CParamInterfaceBase, public CAudioInterfaceBaseRole
{
public:
    /// One accepted "listen-viz".
    struct CVizListener
    {
        int32_t slot = -1;                  // -1: a source of this instance; 0..: an export slot
        CString name;                       // the source's or slot's name
        CAudioVizSource* source = nullptr;  // the collector's, for slot -1
    };

    /// Hears the collector's bridge base (export-slot names changed) and broadcasts
    /// "export-slot-names". Owned by the base.
    class CExportSlotNameListener : public COwnedBridge<CAudioInterfaceBase>
    {
    public:
        explicit CExportSlotNameListener(CAudioInterfaceBase* owner) : COwnedBridge(owner) {}
        ~CExportSlotNameListener() override { attach(nullptr, int64_t{0}); }
        void onNotify(const CBridgeNotice* notice) override;
        /// "export-slot-names" with the collector's list, to every client; no lock of the base.
        void onExportSlotNamesChanged();
    };

    CAudioInterfaceBase() = default;
    /// Frees the export-slot-name listener (it detaches), the visualisation listener
    /// records, then the CParamInterfaceBase part.
    ~CAudioInterfaceBase() override;

    [[nodiscard]] CErrorChain* init() override;
    void uninit() override;

    /// Pass the gesture on to the host wrapper unchanged.
    void beginParamEdit(CAudioParam* param, int32_t group, int32_t element) override;
    void endParamEdit(CAudioParam* param, int32_t group, int32_t element) override;

    // --- what the host wrapper calls (CAudioInterfaceBaseRole)

    void setDataProvider(CAudioInterfaceDataProvider* provider) override;
    void sendStartViz(int32_t clientId) override;
    void sendStopViz(int32_t clientId) override;
    void sendClearClient() override;
    void sendIOChannelCounts(int32_t clientId) override;
    void sendSampleRate(int32_t clientId) override;

    // --- handlers: each reads its fields from messageReader; a field that cannot be read
    // fails with the reader's error and this object's location line, having changed nothing

    /// "listen-viz": slot index (-1 for a source), name, listener id. A repeated id is
    /// ignored; a source is found or made and counted in, a slot subscribed.
    [[nodiscard]] virtual CErrorChain* onListenViz();
    /// "unlisten-viz": listener id. Undoes what listen-viz did; an unknown id is ignored.
    [[nodiscard]] virtual CErrorChain* onUnlistenViz();
    /// "request-viz-data": client id. Answers "viz-data" (the collector's time and packets);
    /// a failing write is returned and nothing is sent.
    [[nodiscard]] virtual CErrorChain* onRequestVizData();
    /// "request-export-slot-names": client id. Answers "export-slot-names".
    [[nodiscard]] virtual CErrorChain* onRequestExportSlotNames();
    /// "request-internal-channel-count", "request-group-count", "request-io-channel-counts",
    /// "request-sample-rate": client id. Answer "update-..." with the provider's values.
    [[nodiscard]] virtual CErrorChain* onRequestInternalChannelCount();
    [[nodiscard]] virtual CErrorChain* onRequestGroupCount();
    [[nodiscard]] virtual CErrorChain* onRequestIoChannelCounts();
    [[nodiscard]] virtual CErrorChain* onRequestSampleRate();
    /// "import-channel-labels" (no fields): the provider imports the host's channel names.
    [[nodiscard]] virtual CErrorChain* onImportChannelLabels();

    /// The type's factory and handler-map builder (CParamInterfaceBase's, then the nine
    /// commands above).
    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);

    // --- data, in this order

    CAudioInterfaceDataProvider* dataProvider = nullptr;   // not owned; the host wrapper
    CAudioVizCollector* vizCollector = nullptr;            // not owned; "viz-collector"
    CIntMap<CVizListener> vizListeners;                    // listener id -> record (undo lock)
    CExportSlotNameListener* exportSlotNameListener = nullptr;   // owned

private:
    /// Reads a 32-bit signed field from messageReader; a failure gets this object's line.
    [[nodiscard]] CErrorChain* readInt32(int32_t* value);
    /// Reads the asking client's id and answers command with the provider's count.
    [[nodiscard]] CErrorChain* answerCount(const char* command, int32_t (CAudioInterfaceDataProvider::*count)());
    /// The one procedure behind "update-sample-rate", answer or broadcast.
    void sendSampleRateTo(int32_t clientId);
    void sendEmpty(const char* command, int32_t clientId);
    /// Withdraws listener's registration with the collector.
    void withdraw(const CVizListener& listener);

    CAudioInterfaceBase(const CAudioInterfaceBase&) = delete;
    CAudioInterfaceBase& operator=(const CAudioInterfaceBase&) = delete;
};

} // namespace brv
