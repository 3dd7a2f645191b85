#pragma once

#include "Core/Base/CSmallArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Controls/CPicture.h"

namespace brv {

class CTextView;
class CValueList;

/// Type "ui:knob-labels": a ring of small text labels around a knob, one per value text of
/// its child value list ".scale", spread over 252 degrees from the lower left over the top to
/// the lower right. The labels are text views made from the template named by
/// "knob-labels-label-tag"; they are made again at every "values-changed" of the list and
/// placed again at every area update. A label is labelWidth wide, or as wide as its text
/// where that is wider, grown away from the knob. A text of several words shows a word per
/// line, closed up; beside the knob such a label stands halfway to the next knob in the row,
/// between the two rings. A label's letters keep clear of its knob's ring and of the next
/// knobs' in the row and off the labels placed before it: where they would not, the label
/// moves by the least that clears them (and stays where no move within reach does). The knob
/// shows and hides the ring of labels with the state "show".
///
/// Owned by its knob in the object tree; user-interface thread.
class CKnobLabels : public CPicture
{
public:
    CKnobLabels() = default;
    ~CKnobLabels() override;

    /// The picture's initChilds, then the sizes, the list's reference and the first labels.
    [[nodiscard]] CErrorChain* initChilds() override;
    /// The picture's area update, then each label at its angle.
    [[nodiscard]] CErrorChain* handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip) override;
    /// "scale-values-change": releases the labels and makes one per value text of the list.
    [[nodiscard]] virtual CErrorChain* onScaleValuesChange();

    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);

    // --- data, in order
    CSmallArray<CTextView*, 4> labels;   // children; an entry may be null
    double labelRadius = 0.0;            // pixels from the centre to a label's centre
    double labelWidth = 0.0;             // pixels; the least width of a label
    double labelHeight = 0.0;            // pixels
    CTarget<CValueList*> scaleList;      // ".scale"
};

} // namespace brv
