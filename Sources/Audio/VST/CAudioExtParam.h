#pragma once

#include <atomic>
#include <cstdint>

#include "Audio/Params/CAudioParamDeferredListener.h"
#include "Core/Base/CString.h"
#include "Core/Bridges/CBridge.h"
#include "Core/Objects/CObject.h"

namespace brv {

class CAudioExtParamHostBridge;
class CAudioParam;
class CAudioParamCollector;
struct CTypeHandlers;

/// Type "audio:ext-param": one automatable parameter as the host sees it. It maps one
/// element ("element-index") of one group ("group") of an instance parameter ("param-name",
/// found or created in the collector that "param-collector" names) to one host index, and
/// converts between the host's normalised value (0 to 1) and the parameter's own units
/// through the parameter's converter. Its short name ("ext-name", 1 to 7 characters) is what
/// the host lists.
///
/// It caches the normalised value that the host's getParameter reads, writes the host's
/// setParameter into the parameter with itself as the change's origin, and, as a bridge
/// filed under the parameter at the collector, hears every other write: a change made by
/// the editor, a preset or undo reaches the host through the wrapper's automate, after the
/// parameter's lock was left. The host's own writes are never echoed back.
///
/// Life cycle: created with the instance's object tree under the "audio:ext-param-list"
/// (CAudioExtParamList), which lists it; initialised by the tree (init); then the wrapper's
/// initialisation sets hostBridge and hostIndex, from which point changes are reported.
/// uninit detaches the bridge, so no notice arrives while the object goes. Owned by the
/// object tree; the parameter and collector are borrowed from the same tree, the host bridge
/// from the wrapper, which outlives the tree.
///
/// Threads: every operation holds the parameter's lock while it reads or writes the value
/// (the host's audio or UI thread, the editor's thread through the parameter's other
/// writers). getNormalized takes no lock: it reads the cache, which is written under the
/// parameter's lock. Notices come in on whichever thread writes the parameter.
class CAudioExtParam : public CObject, public CBridge
{
public:
    /// The type's factory: empty name, null pointers, zero numbers, a ready bridge lock.
    static CObject* create(CTypeHandlers* handlers);

    /// Leaves the collector's bridge base (detaching again is harmless).
    ~CAudioExtParam() override;

    /// Runs CObject::init, resolves "param-collector", checks "ext-name" (1 to 7 characters,
    /// else LongName), reads "element-index" and "group", acquires the parameter, files this
    /// bridge under it and caches the normalised form of its current value. Fails with the
    /// lookup's message or LongName.
    [[nodiscard]] CErrorChain* init() override;
    /// Detaches the bridge, then CObject::uninit.
    void uninit() override;

    /// The host's setParameter (any thread). A not-a-number is ignored; a value outside 0 to
    /// 1 is clamped first. A value equal to the cache, or a parameter without its definition,
    /// changes nothing and notifies nobody; otherwise the parameter takes the converted value
    /// at (group, elementIndex), the elements a short group lacks taking their defaults.
    void setNormalized(double value);
    /// The cached normalised value (0 to 1) that the host's getParameter reads. Lock-free.
    double getNormalized() const { return normalized.load(std::memory_order_relaxed); }

    /// The converter's unit text ("dB"); empty without a definition.
    CString getLabel();
    /// The cached value as the host displays it (the converter's host mode); empty without a
    /// definition.
    CString getDisplay();
    /// The same for the normalised value given (0 to 1).
    CString getDisplayFor(double normalizedValue);
    /// The normalised form of a value typed in the parameter's units; a text the converter
    /// cannot read gives the element's default. 0.5 without a definition.
    double textToNormalized(const CString& text);

    /// The bridge notice of a write of the parameter (CAudioParamNotice), in the writer's
    /// parameter lock. Defers the host report into the writer's lock scope.
    void onNotify(const CBridgeNotice* notice) override;

    /// The name the host lists ("ext-name").
    const CString& getExtName() const { return extName; }
    int32_t getGroup() const { return group; }
    int32_t getElementIndex() const { return elementIndex; }
    CAudioParam* getParam() const { return param; }

    /// Set by the wrapper's initialisation, before any host call; bridge borrowed.
    void setHost(CAudioExtParamHostBridge* bridge, int32_t index);
    int32_t getHostIndex() const { return hostIndex; }

private:
    /// What the lock scope of a write calls once the parameter's lock is left: the host
    /// bridge's automate with the index and value deferred.
    class CHostReport : public CAudioParamDeferredListener
    {
    public:
        explicit CHostReport(CAudioExtParam* owner) : owner(owner) {}
        void onDeferredValue(int32_t index, double value) override;

    private:
        CAudioExtParam* owner;
    };

    CAudioExtParam();

    /// The parameter's value at (group, elementIndex) as a normalised value: the stored one,
    /// else the element's default, else 0. Under the parameter's lock; the definition valid.
    double currentNormalized() const;

    // --- fields, in this order
    int32_t group = 0;
    int32_t elementIndex = 0;
    CString extName;
    CAudioParamCollector* collector = nullptr;           // borrowed from the tree
    CAudioParam* param = nullptr;                        // owned by collector
    int32_t hostIndex = 0;
    CAudioExtParamHostBridge* hostBridge = nullptr;      // borrowed; null until set
    // Written under the parameter's lock, read by the host's getParameter without it.
    std::atomic<double> normalized{0.0};
    CHostReport hostReport{this};

    CAudioExtParam(const CAudioExtParam&) = delete;
    CAudioExtParam& operator=(const CAudioExtParam&) = delete;
};

} // namespace brv
