#pragma once

#include <cstdint>

#include "Core/Base/CSmallArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Meters/CLevelMeterBase.h"

namespace brv {

class CColor;
class CImageLayer;
class CKnob;
class CMinMax;
class CRuler;
class CRulerScale;

/// One entry of a lamp meter's draw list: a clipped blit of a strip (or lamp) image, or a
/// filled rectangle (image null).
struct CLevelMeterDrawItem
{
    double opacity = 1.0;
    double x = 0.0;                 // relative to the view area's origin
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    const CColor* color = nullptr;  // the palette's
    int32_t imageX = 0;             // window pixels of the image's origin
    int32_t imageY = 0;
    const CImageLayer* image = nullptr;     // the meter's, not owned here
    bool isSlotClipped = true;
};

/// Type "ui:level-meter": the lamp level meter. Lanes of lamps (one per channel slot of the
/// first listener, one per band with "is-multiband-display", one with "is-minimal") coloured
/// by the zone gradient ("ZoneGradient": safe, yellow from "zone-yellow", red from
/// "zone-red"), with a peak lamp ("Peak", "PeakRed") and threshold lines ("Threshold");
/// in density mode a lane shows how long the level stayed at each lamp, decaying to a
/// tenth in the peak time; flat meters have one-pixel lamps. Positions come from the scale
/// of the "ruler-scale" ruler, whose pixel span the lamp layout fixes; the "ruler-channels"
/// ruler names the lanes. A meter linked to a knob ("target-knob" + ".knob-base") hands the
/// mouse to it and puts the pointer on the threshold line at the release.
///
/// Drawing: the lamp and strip images are rendered when the lamp size, the view size or the
/// colours change; each frame rebuilds the draw list into records kept from frame to frame
/// (no allocation once the lanes are known) and paints it by clipped blits.
///
/// A missing "ruler-scale" or "min-max" object paints nothing and fails nothing.
///
/// Ownership: images, density rows and draw records are owned; rulers, knob, colours and
/// ui-params are not. User-interface thread only; no lock.
class CLevelMeter : public CLevelMeterBase
{
public:
    using CDensityRow = CSmallArray<double, 4>;

    CLevelMeter();
    ~CLevelMeter() override;

    static CObject* create(CTypeHandlers* handlers);
    /// The base's handlers and "is-density-mode", "is-flat", "min-max-update".
    static void buildHandlerMap(CTypeHandlers* handlers);

    [[nodiscard]] CErrorChain* init() override;
    [[nodiscard]] CErrorChain* initChilds() override;

    // --- mouse forwarding to the linked knob
    [[nodiscard]] CErrorChain* onMouseEnter() override;
    [[nodiscard]] CErrorChain* onMouseExit() override;
    [[nodiscard]] CErrorChain* onMouseMove(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onMousePress(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onMousePressR(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onMouseRelease(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onMouseReleaseR(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onMouseWheel(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onMouseXButtonRelease(CAttrMap& attributes) override;

    /// Paints the draw list.
    void draw() override;
    /// Once per frame: prepareDraw.
    bool checkDrawInFrame(uint32_t frame) override;
    /// Colours after a palette change, the layout after a count change, then the draw list;
    /// true while there is a range and a lamp layout.
    bool prepareDraw();
    [[nodiscard]] CErrorChain* handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip) override;

    // --- handlers
    [[nodiscard]] virtual CErrorChain* attrIsDensityMode(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrIsFlat(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* onMinMaxUpdate();

    // --- CLevelMeterListenerOwner
    [[nodiscard]] CErrorChain* updateValues() override;
    void onBandValueChanged(int32_t ownerIndex, int32_t band, double time) override;
    void onChannelValueChanged(int32_t ownerIndex, int32_t channel, double time) override;

    // --- CUIParamUpdateHandler
    void onUIParamRegistered(CUIParam* param) override;
    [[nodiscard]] CErrorChain* onUIParamChanged(CUIParam* param, int32_t first, int32_t count) override;

    // --- layout and drawing
    void updateRange();
    void accumulateDensity(int32_t lane, double level, bool complete);
    void updateLaneTime(int32_t lane, double time);
    [[nodiscard]] CErrorChain* rebuildLamps();
    [[nodiscard]] CErrorChain* updateLamps();
    int32_t computeLaneThickness(double thickness, bool secondPass);
    [[nodiscard]] CErrorChain* buildLampImages(int32_t thickness, int32_t lampLength, int32_t index);
    [[nodiscard]] CErrorChain* updateLampColors();
    [[nodiscard]] CErrorChain* buildStripImages(int32_t index);
    [[nodiscard]] CErrorChain* updateChannelRulers();
    void buildDrawList();
    void addLampRange(int32_t lane, int32_t first, int32_t last, double level);
    void addPeakIndicator(int32_t lane, double peak);
    void addThresholdLine(int32_t lane);
    /// (x, y) of lamp of lane (-999: the lane strip's origin), window pixels with absolute.
    void getLampPosition(int32_t lane, int32_t lamp, bool absolute, int32_t& x, int32_t& y);

    // --- knob link
    /// The CKnob at "target-knob" + ".knob-base", looked up anew; null without thresholds.
    CKnob* findLinkedKnob();
    void snapPointerToThreshold();

    /// The number of lanes of the first listener (bands or channel slots); 0 without one.
    int32_t laneCount();
    /// The scale of the "ruler-scale" ruler; null when it names none.
    const CRulerScale* rulerScaleOf();
    /// The draw items of this frame (the first drawItemCount of drawItems).
    int32_t drawItemCount = 0;

    // --- fields, in this order

    CSmallArray<double, 4> laneElapsed;
    CSmallArray<double, 4> laneLastTime;
    CSmallArray<double, 4> lanePrevLevel;
    CSmallArray<CDensityRow*, 4> densityRows;           // owned
    CSmallArray<CLevelMeterDrawItem*, 4> drawItems;     // owned; reused from frame to frame
    int32_t drawSlot = 0;
    bool isScaleForward = false;
    bool isDensityMode = false;
    bool isFlat = false;
    bool isHalfLampMargin = false;
    bool isMinimal = false;
    bool hasRange = false;
    bool isMirroredZones = false;
    bool isPeakShown = false;
    bool isUpdateRulerScale = false;
    bool isVertical = false;
    CImageLayer* lampImages[2] = {nullptr, nullptr};     // owned
    CSmallArray<int32_t, 8> stripImageIndex;
    CImageLayer* stripImages[2] = {nullptr, nullptr};    // owned
    int32_t lampImageWidth = 0;
    int32_t lampImageHeight = 0;
    double colorStamp = 0.0;
    CTarget<CMinMax*> minMax;
    double rangeMin = 0.0;
    double rangeSpan = 0.0;
    double zeroPos = 0.0;
    double zoneRedPos = 0.0;
    double zoneYellowPos = 0.0;
    int32_t lampCount = 0;
    double peakTime = 0.0;              // seconds
    int32_t partialLampSize = 0;
    CTarget<CRuler*> rulerChannels;
    CTarget<CRuler*> rulerCorrFreqs;
    CTarget<CRuler*> rulerScale;
    CUIParam* peakTimeParam = nullptr;
    CUIParam* zoneRedParam = nullptr;
    CUIParam* zoneYellowParam = nullptr;
    CSmallArray<const CColor*, 4> lampColors;   // the palette's
    double zoneRed = 0.0;
    double zoneYellow = 0.0;

private:
    /// The density reset: lane times, levels and rows emptied; redrawn.
    void resetDensity();
    /// Clears every listener's values and resets the density display.
    void clearAll();
    /// The next draw record of this frame; null when none could be had.
    CLevelMeterDrawItem* nextItem();
    /// Lamp coordinate of value v (the bar's and the peak's mapping).
    double lampCoordinate(const CRulerScale& scale, double v);
    /// The bar of lane for value v.
    void addBar(int32_t lane, double v);
    /// The density runs of lane from row.
    void addDensityRuns(int32_t lane, const CDensityRow& row);
    /// The colour of colour slot index, "WRONG COLOR INDEX" logged for one outside the table.
    const CColor* slotColor(int32_t index);
    /// Hands a mouse event to the linked knob; release snaps the pointer afterwards.
    [[nodiscard]] CErrorChain* forwardMouse(int32_t kind, CAttrMap* attributes);

    const void* lastPalette = nullptr;  // the palette the colours were resolved against

    CLevelMeter(const CLevelMeter&) = delete;
    CLevelMeter& operator=(const CLevelMeter&) = delete;
};

} // namespace brv
