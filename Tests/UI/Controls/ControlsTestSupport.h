#pragma once
// A window of the view tests with the control types registered, an image set "shared::is"
// whose images are solid blocks, and one 128 × 128 tile a control draws into as the
// window's tile pass has it draw.

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Objects/CAttrMap.h"
#include "Other/Graphics/CImageSetObject.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "UI/Views/ViewTestTypes.h"

namespace controlstest {

constexpr uint32_t kPanel = 0x102030;   // slot 0 of the test views ("Panel")
constexpr uint32_t kOuter = 0xA0B0C0;   // slot 1 ("PanelOuter")

/// Registers "ui:button-base", "ui:frame", "ui:shadow", "ui:window-drag", "ui:picture",
/// "ui:overlay-global-light" and "ui:overlay-gradient" beside the view tests' types.
void registerControlTypes();

/// A child of type under parent with the attributes of given (text), built without a template
/// as the document builds a node; null and a test failure when it cannot be made.
brv::CObject* makeChild(brv::CObject* parent, const char* type, const char* name,
                        const std::vector<std::pair<const char*, const char*>>& given = {});

/// Sets each "name=value" of extra (separated by ";") in attributes as text.
void addPairs(const std::string& extra, brv::CAttrMap& attributes);

class Canvas
{
public:
    Canvas(double width = 512, double height = 256);

    /// A control of type named name under the root view, attributes "name=value;..."
    /// set before its init; null (and a test failure) when it cannot be made.
    template <class T>
    T* make(const char* type, const char* name, const std::string& extra)
    {
        return dynamic_cast<T*>(makeObject(type, name, extra));
    }
    /// As make, under parent (null: the root view); the failure lines go to failure when
    /// given (else none is expected).
    brv::CObject* makeObject(const char* type, const char* name, const std::string& extra,
                             brv::CObject* parent = nullptr, std::vector<std::string>* failure = nullptr);

    /// Image number of the set: a solid width × height block of one layer in colour slot.
    void setSolidImage(uint32_t number, int32_t width, int32_t height, uint32_t slot);
    /// Clears the tile and points view's draw context at tile (column, row), whole tile.
    void begin(brv::CView& view, int32_t column = 0, int32_t row = 0);
    uint32_t pixel(int32_t x, int32_t y) const;
    /// 0xRRGGBB of each pixel of row y from x0 up to x1 (excluded).
    std::vector<uint32_t> row(int32_t y, int32_t x0, int32_t x1) const;

    viewtest::ViewTree tree;
    brv::CImageSetObject* images = nullptr;
    brv::CLinearBitmap tile;
};

} // namespace controlstest
