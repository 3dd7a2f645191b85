/*
 * Maps palettes to buttons by position and keeps the active button and the stored name in step.
 * paletteNames, filled once by initChilds in the order of the children of "shared::pal", serves
 * both ways: an arriving name goes through onPaletteName and indexOf to "active-button", and a
 * chosen button goes through selectButton back to a name for sharedAttr. The names must be read
 * before the base builds on "button-count".
 */
#include "UI/Controls/CSelectorPalette.h"

#include "Core/App/CSharedAttribute.h"
#include "Core/Objects/CHandlerMap.h"

namespace brv {
namespace {

CErrorChain* paletteNameThunk(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = static_cast<CSelectorPalette*>(object)->onPaletteName(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace

CObject* CSelectorPalette::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CSelectorPalette(), handlers);
}

void CSelectorPalette::buildHandlerMap(CTypeHandlers* handlers)
{
    CSelector::buildHandlerMap(handlers);
    handlers->attrHandlers.setAttrHandler(CString("palette-name"), &paletteNameThunk);
}

// Takes the first match, so of two palettes with the same name the earlier button shows. With "A",
// "B", "C", the name "C" gives 2 and "D" gives -1.
int32_t CSelectorPalette::indexOf(const CString& name) const
{
    for (int32_t i = 0; i < paletteNames.count(); ++i)
        if (paletteNames[i] == name)
            return i;
    return -1;
}

CErrorChain* CSelectorPalette::initChilds()
{
    CObject* palettes = findObject(CString("shared::pal"));
    if (palettes == nullptr)
        return BRV_ERROR(fullName,
                         "@brvstr_CSelectorPalette_init_NoPalettes Unable to locate palette object 'shared::pal'.");
    for (CObject* palette : palettes->children)
        paletteNames.append(palette->getAttrString(CString("name")));
    if (CErrorChain* error = setAttrInt(CString("button-count"), paletteNames.count(), false))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = CSelector::initChilds())
        return BRV_PASS(error, fullName);
    // Stops at the shorter of the two rows, so neither a button nor a name is read past its end.
    for (int32_t i = 0; i < buttonCount() && i < paletteNames.count(); ++i) {
        CView* button = buttonAt(i);
        if (button == nullptr)
            continue;
        CString colour("PalIcon");
        colour.append(paletteNames[i]);
        if (CErrorChain* error = button->setAttrLiteralText(CString("color"), colour, true))
            return BRV_PASS(error, fullName);
    }
    sharedAttr.init(this, CString::emptyString, CString::emptyString, nullptr, CString("shared-attribute"));
    // Read again here because a "palette-name" handled before the names were filled in could only
    // give -1.
    if (CErrorChain* error = setAttrInt(CString("active-button"), indexOf(getAttrString(CString("palette-name"))), true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CSelectorPalette::selectButton(int32_t index, bool store)
{
    auto nameOf = [this](int32_t active) { return active < paletteNames.count() ? paletteNames[active] : CString(); };
    if (CErrorChain* error = selectAndStore(index, store, sharedAttr, nameOf))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CSelectorPalette::onPaletteName(CAttrValue& value)
{
    if (CErrorChain* error = setAttrInt(CString("active-button"), indexOf(value.getText()), true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
