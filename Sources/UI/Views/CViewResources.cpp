#define BRV_SOURCE_FILE "Sources/UI/Views/CView.cpp"
// A view's graphic resources: its colour-slot table and its window's palette, the image
// set, range and brush set it draws with, and the gradient animation.

#include <cmath>
#include <cstdio>

#include "Core/Base/CDebugLog.h"
#include "Core/Base/CStringList.h"
#include "Core/Objects/CSharedRoot.h"
#include "Other/Graphics/CBrush.h"
#include "Other/Graphics/CBrushSet.h"
#include "Other/Graphics/CBrushSetObject.h"
#include "Other/Graphics/CDynamicPalette.h"
#include "Other/Graphics/CImageSetObject.h"
#include "Other/Graphics/CPaletteObject.h"
#include "UI/Views/CColorSlotTable.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CUIClock.h"

namespace brv {
namespace {

// The colour scheme a window opens in when its stored scheme names no palette.
constexpr const char* kFallbackPalette = "Military";
// A brush this far from the wanted size or farther is never chosen.
constexpr double kFarthestBrush = 99999.0;
// Gradient positions closer than this are the same position.
constexpr double kSamePosition = 0x1p-52;

/// The palette of the palette object "pal.<name>" of the shared root, or an error naming name.
CErrorChain* findPalette(const CString& name, const CString& viewName, const CPalette** palette)
{
    CString path("pal.");
    path.append(name);
    CObject* shared = sharedRootObject();
    auto* object = dynamic_cast<CPaletteObject*>(shared != nullptr ? shared->findObject(path) : nullptr);
    if (object == nullptr)
        return BRV_ERROR(viewName, "@brvstr_CView_updatePalette_NoPaletteObj Unable to find palette object '%1'.",
                         name);
    if (object->palette == nullptr)
        return BRV_ERROR(viewName,
                         "@brvstr_CView_updatePalette_NoPalette Unable to find palette in palette object '%1'.", name);
    *palette = object->palette;
    return nullptr;
}

/// The first brush of set whose size is strictly nearest size.
const CBrush* nearestBrush(const CBrushSet* set, double size)
{
    if (set == nullptr)
        return nullptr;
    const CBrush* chosen = nullptr;
    double best = kFarthestBrush;
    for (const CBrush* candidate : set->brushes) {
        const double distance = std::fabs(candidate->width - size);
        if (distance < best) {
            best = distance;
            chosen = candidate;
        }
    }
    return chosen;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Set-up and release

CErrorChain* CView::initResources()
{
    const CString& sharedPath = getAttrString(CString("shared-color"));
    if (parentPlacement != nullptr && !sharedPath.isEmpty()) {
        auto* owner = dynamic_cast<CView*>(findObject(sharedPath));
        // A view whose own set-up has not made its table yet has none to share.
        if (owner == nullptr || owner->colorSlots == nullptr)
            return BRV_ERROR(fullName, "@brvstr_CView_init_NoSharedColor Unable to find shared color.");
        colorSlots = owner->colorSlots;
        isColorShared = true;
    } else {
        colorSlots = new CColorSlotTable();
        isColorShared = false;
        if (colorSlots == nullptr)
            return BRV_ERROR(fullName, "@brvstr_CView_init_NoColorSlots Unable to create the view's colour slots.");
    }

    if (parentPlacement == nullptr) {
        // A window that names its palette, even through a setting that stands empty, takes a
        // palette object; only one that names none takes the dynamic palette.
        if (attributes.find("palette") != attributes.end()) {
            if (CErrorChain* error = updatePalette())
                return BRV_PASS(error, fullName);
        } else {
            CDynamicPalette* dynamicPalette = nullptr;
            if (CErrorChain* error = findObjectChecked(&dynamicPalette, CString("ui.palette")))
                return BRV_PASS(error, fullName);
            if (dynamicPalette != colorSlots->rootColors) {
                colorSlots->rootColors = dynamicPalette;
                colorSlots->isChanged = true;
                CColorSlotTable::notePaletteChange();
            }
            listenObject(dynamicPalette->fullName, CString("dynamic-palette-updated"),
                         CString("dynamic-palette-updated"));
        }
    }
    if (isColorShared)
        return nullptr;

    if (colorSlots->source != rootAsView()->colorSlots) {
        colorSlots->source = rootAsView()->colorSlots;
        CColorSlotTable::notePaletteChange();
    }
    const CString panel("Panel");
    if (colorSlots->colorPrefix != panel) {
        colorSlots->colorPrefix = panel;
        colorSlots->isChanged = true;
    }
    colorSlots->selectRow(getAttrString(CString("color-state")));
    CStringList items;
    getAttrString(CString("color-slots")).split(items, '|', true);
    for (int32_t i = 0; i < items.count(); ++i)
        colorSlots->setSlotName(i, items[i] == CString(".") ? CString::emptyString : items[i]);
    return nullptr;
}

void CView::releaseResources()
{
    if (!isColorShared)
        delete colorSlots;
    colorSlots = nullptr;
}

// ---------------------------------------------------------------------------------------
// Attribute and event handlers

CErrorChain* CView::attrBrushSet(CAttrValue&)
{
    CBrushSetObject* object = nullptr;
    if (CErrorChain* error = findObjectByAttr(&object, CString("brush-set"), false))
        return BRV_PASS(error, fullName);
    brushSet = object != nullptr ? object->brushSet : nullptr;
    brush = nearestBrush(brushSet, brushSize);
    invalidate();
    return nullptr;
}

CErrorChain* CView::attrColor(CAttrValue& value)
{
    // A borrowed table's prefix is its owner's.
    if (isColorShared || colorSlots == nullptr)
        return nullptr;
    const CString& prefix = value.getText();
    if (colorSlots->colorPrefix != prefix) {
        colorSlots->colorPrefix = prefix;
        colorSlots->isChanged = true;
    }
    invalidate();
    return nullptr;
}

CErrorChain* CView::attrImageSet(CAttrValue&)
{
    CImageSetObject* object = nullptr;
    if (CErrorChain* error = findObjectByAttr(&object, CString("image-set"), false))
        return BRV_PASS(error, fullName);
    imageSet = object != nullptr ? object->imageSet : nullptr;
    invalidate();
    return nullptr;
}

CErrorChain* CView::attrImageSetRange(CAttrValue& value)
{
    imageSetRange = value.getText();
    if (CErrorChain* error = updateCompactSize())
        return BRV_PASS(error, fullName);
    invalidate();
    return nullptr;
}

CErrorChain* CView::attrPalette(CAttrValue&)
{
    if (parentPlacement != nullptr)
        return nullptr;
    if (CErrorChain* error = updatePalette())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CView::updatePalette()
{
    if (parentPlacement != nullptr || colorSlots == nullptr)
        return nullptr;
    const CString name = getAttrString(CString("palette"));
    // A live change of the scheme to no name, or to a name without a palette, keeps the
    // palette in force. The scheme a window opens with is stored outside the plug-in: one
    // that is empty or names no palette opens in the fallback.
    const bool isOpening = state < 2;
    if (name.isEmpty() && !isOpening)
        return nullptr;
    const CPalette* palette = nullptr;
    CErrorChain* error = name.isEmpty() ? nullptr : findPalette(name, fullName, &palette);
    if (palette == nullptr) {
        // A live change to a name without a palette is no failure of the change: failing,
        // it would keep the change from the followers after this one (the scheme selector,
        // the other windows), which then showed a scheme that is not the stored one.
        if (!isOpening) {
            CErrorChain::logAndFree(error);
            return nullptr;
        }
        const CString fallback(kFallbackPalette);
        if (name == fallback)
            return error;
        CErrorChain* fallbackError = findPalette(fallback, fullName, &palette);
        if (fallbackError != nullptr) {
            if (error == nullptr)
                return fallbackError;
            delete fallbackError;
            return error;
        }
        delete error;
        if (colorSlots->palette != palette)
            debugLogFormat("Unable to find palette '%s', opening in '%s'. // %s", name.narrowed().text8(),
                           kFallbackPalette, fullName.narrowed().text8());
    }
    if (colorSlots->palette != palette) {
        colorSlots->palette = palette;
        colorSlots->isChanged = true;
        CColorSlotTable::notePaletteChange();
    }
    invalidate();
    return nullptr;
}

void CView::onDynamicPaletteUpdated()
{
    if (colorSlots != nullptr)
        colorSlots->isChanged = true;
    invalidate();
}

namespace {

/// The full name of the view's window renderer, which sends "render": the root view's
/// "window" as the object it names has it, else as it stands (empty without a window).
CString windowFullName(CView* view)
{
    CView* root = view->rootAsView();
    const CString& path = root->getAttrString(CString("window"));
    CObject* renderer = path.isEmpty() ? nullptr : root->findObject(path);
    return renderer != nullptr ? renderer->fullName : path;
}

} // namespace

CErrorChain* CView::attrIsGradientAnimated(CAttrValue& value)
{
    bool animated = false;
    if (!value.getBool(animated))
        animated = false;
    if (animated == isGradientAnimated)
        return nullptr;
    isGradientAnimated = animated;
    if (animated) {
        gradientStartTime = CUIClock::now();
        const CString window = windowFullName(this);
        if (!window.isEmpty())
            listenObject(window, CString("render"), CString("gradient-timer"));
    }
    const CString name("is-gradient-animated");
    for (int32_t i = 0; i < children.count(); ++i) {
        auto* child = dynamic_cast<CView*>(children[i]);
        if (child == nullptr || child->readOnly)
            continue;
        if (CErrorChain* error = child->setAttrInt(name, animated ? 1 : 0, true))
            return BRV_PASS(error, fullName);
    }
    return nullptr;
}

void CView::onGradientTimer()
{
    if (isGradientAnimated) {
        const double elapsed = CUIClock::now() - gradientStartTime;
        const double position = 0.5 + 0.5 * std::sin(elapsed * 20.0 / M_PI - M_PI / 2.0);
        if (colorSlots != nullptr && std::fabs(position - colorSlots->gradientPosition) > kSamePosition) {
            colorSlots->gradientPosition = position;
            colorSlots->isChanged = true;
        }
    } else {
        if (colorSlots != nullptr && std::fabs(colorSlots->gradientPosition) > kSamePosition) {
            colorSlots->gradientPosition = 0.0;
            colorSlots->isChanged = true;
        }
        const CString window = windowFullName(this);
        if (!window.isEmpty())
            unlistenObject(window, CString("render"));
    }
    invalidate();
}

} // namespace brv
