#pragma once

#include <cstdint>

#include "Audio/Values/CAudioParamInfo.h"
#include "Audio/Values/CAudioParamStorage.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CString.h"
#include "Other/Interface/CParamInterfaceClient.h"
#include "Other/Interface/CParamInterfaceParamListener.h"

namespace brv {

class CAudioInterfaceVizProcessor;
struct CTypeHandlers;

/// Type "audio:interface-client": the product's editor-side interface object
/// ("ui.interface-client"), the parameter-interface client plus the editor's view of the
/// running instance that is not a parameter: its channel counts, group count and sample
/// rate (asked for at init, then kept up to date by the audio side's notices, each
/// announced by an event of the same name), the visualisation listeners and requests of
/// the editor's visualisation exchange, a copy of the group-names parameter for the
/// editor's undo texts, and the view command "import-channel-labels".
///
/// Attributes: "client-connector" (see CParamInterfaceClient), "group-names-param" (the
/// full name of the group-names parameter; none: groups are named by number).
///
/// Visualisation listener ids are made like the other kinds, with their own count, and a
/// client's 65536th is refused likewise.
///
/// Threads: the editor's thread only (see CParamInterfaceClient). Owned by the editor's
/// tree; the viz processor is the exchange's, set and cleared by it.
class CAudioInterfaceClient : public CParamInterfaceClient
{
public:
    /// Fills the owner's copies of the group-names parameter.
    class CGroupNamesParamListener : public CParamInterfaceParamListener
    {
    public:
        /// Loads the owner's group-names information, which counts as loaded from then on.
        [[nodiscard]] CErrorChain* readParamInfo(CInputStream& input) override;
        /// Stores change into the owner's group-names values when its layout is the
        /// information's; otherwise ignores it.
        void applyParamChange(const CAudioParamChange& change) override;

        CAudioInterfaceClient* owner = nullptr;   // set by init before it listens
    };

    /// One visualisation listener: slot index (-1: a source of the instance) and name.
    struct CVizEntry
    {
        int32_t slot = -1;
        CString name;
    };

    /// The values an editor shows until the audio side has answered.
    static constexpr int32_t kDefaultChannelCount = 2;
    static constexpr double kDefaultSampleRate = 44100.0;

    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);

    CAudioInterfaceClient() = default;
    ~CAudioInterfaceClient() override = default;

    /// CParamInterfaceClient::init; the defaults; "request-internal-channel-count",
    /// "request-group-count", "request-io-channel-counts", "request-sample-rate" (answered
    /// before each returns); then listens to "group-names-param" when it names one.
    [[nodiscard]] CErrorChain* init() override;
    /// "unlisten-viz" for every visualisation listener, then CParamInterfaceClient::uninit.
    void uninit() override;

    /// Registers a visualisation listener: "listen-viz". Returns its id, or kNoId when the
    /// ids of this kind are used up.
    int32_t listenViz(int32_t slot, const CString& name);
    /// "unlisten-viz" and forgets the listener; nothing for an id it does not know.
    void unlistenViz(int32_t id);
    /// "request-viz-data": the answer goes to the viz processor.
    void requestVizData();
    /// "request-export-slot-names": the answer goes to the viz processor.
    void requestExportSlotNames();

    /// The display name of group (>= 0) into destination, which is returned: the number
    /// group + 1 until the group-names information has arrived, then the text of the
    /// group's element of the group-names values.
    CString& getGroupName(CString& destination, int32_t group);

    // --- handlers

    [[nodiscard]] virtual CErrorChain* onClearClient();
    [[nodiscard]] virtual CErrorChain* onStartViz();
    [[nodiscard]] virtual CErrorChain* onStopViz();
    [[nodiscard]] virtual CErrorChain* onUpdateInternalChannelCount();
    [[nodiscard]] virtual CErrorChain* onUpdateGroupCount();
    [[nodiscard]] virtual CErrorChain* onUpdateIoChannelCounts();
    [[nodiscard]] virtual CErrorChain* onUpdateSampleRate();
    [[nodiscard]] virtual CErrorChain* onVizData();
    [[nodiscard]] virtual CErrorChain* onExportSlotNames();
    /// The view command: sends "import-channel-labels" (no fields). A failure to build the
    /// block is returned and nothing is sent.
    [[nodiscard]] virtual CErrorChain* onImportChannelLabels();

    // --- fields, in this order

    uint32_t vizListenerCount = 0;
    CIntMap<CVizEntry> vizListeners;
    CAudioInterfaceVizProcessor* vizProcessor = nullptr;   // not owned
    int32_t internalChannelCount = kDefaultChannelCount;
    int32_t groupCount = kDefaultChannelCount;
    int32_t inputChannelCount = kDefaultChannelCount;
    int32_t outputChannelCount = kDefaultChannelCount;
    int32_t sideChainChannelCount = 0;
    double sampleRate = kDefaultSampleRate;
    CAudioParamInfo groupNamesInfo;
    CAudioParamStorage groupNamesValues;
    CGroupNamesParamListener groupNamesListener;
    bool groupNamesLoaded = false;

private:
    /// Reads one 32-bit count into target, then sends the event of the message's name.
    [[nodiscard]] CErrorChain* readCount(int32_t& target, const char* event);
    /// A request that carries only the client id.
    void sendClientRequest(const char* command);

    CAudioInterfaceClient(const CAudioInterfaceClient&) = delete;
    CAudioInterfaceClient& operator=(const CAudioInterfaceClient&) = delete;
};

} // namespace brv
