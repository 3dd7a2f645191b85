#pragma once

#include <cstdint>

#include "Core/Base/COrderedMap.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CTarget.h"
#include "UI/Meters/CRulerScale.h"
#include "UI/Views/CView.h"

namespace brv {

class CAttrValue;
class CMinMax;
class CValueList;
struct CTypeHandlers;

/// Type "ui:ruler": the axis along another view (the ruled view, "ruled-view"): the range of
/// a CMinMax ("min-max") over the ruled view's length, hairlines drawn as images of the
/// ruler's image set (kind × 8 + side × 2 + outward), and value labels, child text views made
/// once from the run-time template "label-tag" and reused (surplus ones turn transparent).
/// A channel ruler can write its channel list's names into its own hint.
///
/// Geometry is never recomputed in a handler: handlers queue the ruler's area, and the
/// layout pass runs update (the area-update operation), which fills `scale`, computes the
/// labels (CRulerScale) and places hairlines and labels in window pixels, each coordinate
/// rounded to a tenth and then to a whole pixel.
///
/// Attributes read by init: "is-export-channels-to-hint", "is-hairline-inward",
/// "is-show-hairlines", "is-show-labels", "label-font-height", "label-shift", "label-tag",
/// "ruler-size", "is-labels-linear", "is-waveform", "label-size", "line-count"; handlers:
/// "label-format" (one floating conversion, else refused naming the attribute),
/// "label-shift", "label-size", "min-max", "ruler-stepping", "step-major", "step-minor".
///
/// Owned by its parent in the object tree; the label views are its children; the label
/// texts and the scale's records are owned. User-interface thread only.
class CRuler : public CView
{
public:
    struct CPoint
    {
        int32_t x = 0;
        int32_t y = 0;
    };
    using CPointList = CSmallArray<CPoint, 4>;

    CRuler();
    ~CRuler() override;

    static CObject* create(CTypeHandlers* handlers);
    /// The view's handlers, then the seven attribute handlers and "titles-update",
    /// "update-hint", "update-ruler".
    static void buildHandlerMap(CTypeHandlers* handlers);

    [[nodiscard]] CErrorChain* init() override;
    [[nodiscard]] CErrorChain* initChilds() override;
    /// The area update: the view's own, then scale, hairlines and labels (update).
    [[nodiscard]] CErrorChain* handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip) override;
    /// The hairline images of every tick kind.
    void draw() override;
    /// Drawn in a frame only with hairlines shown and at least one point (prepareDraw).
    bool checkDrawInFrame(uint32_t frame) override;
    bool prepareDraw();

    // --- handlers, in the order of the handler map
    [[nodiscard]] virtual CErrorChain* attrLabelFormat(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrLabelShift(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrLabelSize(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrMinMax(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrRulerStepping(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrStepMajor(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrStepMinor(CAttrValue& value);
    /// "titles-update" and "update-ruler": queue the layout.
    [[nodiscard]] virtual CErrorChain* onUpdateRuler();
    /// "update-hint": the channel names joined by ", " ("N/A" for none) in place of every
    /// "%s" of the hint format.
    [[nodiscard]] virtual CErrorChain* onUpdateHint();

    /// Recomputes scale, hairlines and labels for the rectangles (the area update's own part).
    [[nodiscard]] CErrorChain* update(const CRealRect& total, const CRealRect& clip);
    /// Flags the ruler's area changed so that the next layout pass runs update.
    void queueLayout();

    /// v rounded to a tenth, then to a whole pixel; non-finite v gives 0 and false (it never
    /// becomes an integer by an undefined conversion).
    static int32_t roundPixel(double v, bool* ok = nullptr);

    // --- fields, in this order

    CTarget<CValueList*> audioRoutingLabels;
    CIntMap<CPointList> hairlines;      // tick kind -> anchor points (window pixels)
    CString hintFormat;
    bool isRangeFixed = false;          // maxPos and minPos set by a lamp meter
    bool isExportChannelsToHint = false;
    bool isHairlineInward = false;
    bool isShowHairlines = false;
    bool isShowLabels = false;
    bool isVertical = true;
    double labelFontHeight = 0.0;
    CSmallArray<CView*, 4> labels;      // the label views (children), index = label record
    double labelShift = 0.0;
    CString labelTag;
    CSmallArray<CString*, 4> labelTexts;   // owned: each label's last "title"
    CTarget<CMinMax*> minMax;
    CTarget<CView*> ruledView;
    CRulerScale scale;

private:
    /// The label views' part of update (C); ox, oy, ex, ey: the ruled view's frame.
    [[nodiscard]] CErrorChain* updateLabels(const CRealRect& clip, double ox, double oy, double ex, double ey);
    /// Side of the ruler's placement: 0 top, 1 bottom, 2 left, 3 right, else 0.
    int32_t side() const;
    int32_t placementKind() const;

    CRuler(const CRuler&) = delete;
    CRuler& operator=(const CRuler&) = delete;
};

} // namespace brv
