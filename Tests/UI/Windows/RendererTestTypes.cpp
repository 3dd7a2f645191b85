/*
 * Builds small windows on a headless window system so that tests can send events to a renderer and
 * check what its views received and painted. Test views append the events they get to one
 * process-wide log, which a new RendererTree empties, so two trees alive together would share it.
 * The tree's constructor registers the types first, because views, renderers and timers are then
 * created by type name. A window is assembled by build(), shown by open() through "content-ready",
 * and afterwards driven with runWith() and inspected with pixelOf() or the event log.
 */
#include "RendererTestTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "Core/Events/CTimer.h"
#include "Core/Objects/CAttrMap.h"
#include "Other/Graphics/CDynamicPalette.h"
#include "Platform/WindowSystem.h"
#include "Support/TestSupport.h"
#include "UI/Views/CColorSlotTable.h"
#include "UI/Windows/CWindowClass.h"
#include "UI/Windows/CWindowProc.h"

using namespace brv;

namespace renderertest {
namespace {

// The position in this array is the template argument of recordEvent, and both buildHandlerMap
// methods pass the length as a literal 17. An added event needs that number raised in both places,
// or it is never recorded.
const char* const kViewEvents[] = {"mouse-press",  "mouse-release", "mouse-press-r", "mouse-release-r",
                                   "mouse-xbutton-press", "mouse-xbutton-release", "mouse-cancel",
                                   "mouse-cancel-r", "mouse-move", "mouse-wheel", "key-press", "key-release",
                                   "focus", "blur", "auto-click", "popup-closed", "close-window"};
const char* const kIntAttributes[] = {"is-alt", "is-ctrl", "is-shift", "is-double-click", "button", "delta",
                                      "xbutton", "is-xbutton1", "is-xbutton2", "keycode", "is-tab",
                                      "is-special-key"};

// A handler is given the object and the attributes but not the event's name, so the name is
// compiled in: each N yields its own function that looks up kViewEvents[N].
template <int N>
CErrorChain* recordEvent(CObject* object, CAttrMap& attributes)
{
    ViewEvent entry;
    entry.view = pwtest::str(object->fullName);
    entry.event = kViewEvents[N];
    double real = 0.0;
    // A coordinate that is absent or cannot be read as a real leaves the entry's 0.0, so a log
    // entry alone does not tell a missing "x" from one at 0.
    if (CAttrMap::Node* node = attributes.find(CString("x")); node != nullptr && node->value.getReal(real))
        entry.x = real;
    if (CAttrMap::Node* node = attributes.find(CString("y")); node != nullptr && node->value.getReal(real))
        entry.y = real;
    // Only attributes that are present and convert to an integer get a key, so a test can tell
    // "button" absent from "button" equal to 0.
    for (const char* name : kIntAttributes)
        if (CAttrMap::Node* node = attributes.find(CString(name))) {
            int32_t value = 0;
            if (node->value.getInt(value))
                entry.ints[name] = value;
        }
    viewEvents().push_back(entry);
    // Closing has to take effect as well as be logged, so this event goes on to the view's own
    // close handling and its error is returned. The cast holds because recorders are installed
    // only by the two CView-derived types here.
    if (std::string(kViewEvents[N]) == "close-window")
        return static_cast<CView*>(object)->onCloseWindow();
    return nullptr;
}

// Expands to one registration per index, in array order. With keepTextHandlers, "focus" and
// "mouse-move" are skipped, so the text view's own handling of them stays and this recorder logs
// neither; "blur" is still recorded.
template <int... N>
void addRecorders(CTypeHandlers* handlers, std::integer_sequence<int, N...>, bool keepTextHandlers)
{
    auto add = [&](int n, CEventAttrsHandlerFn fn) {
        const std::string name = kViewEvents[n];
        if (keepTextHandlers && (name == "focus" || name == "mouse-move"))
            return;
        handlers->eventHandlers.setEventHandlerWithAttrs(CString(kViewEvents[n]), fn);
    };
    (add(N, &recordEvent<N>), ...);
}

void hostProc(PlatformWindow, const WindowRecord&)
{
}

} // namespace

std::vector<ViewEvent>& viewEvents()
{
    static std::vector<ViewEvent> events;
    return events;
}

// For a name without a dot, rfind gives npos and adding 1 wraps to 0, so the whole name is kept. A
// "key-press" on "ui.main.edit" becomes "edit:key-press".
std::vector<std::string> eventNames()
{
    std::vector<std::string> names;
    for (const ViewEvent& e : viewEvents())
        names.push_back(e.view.substr(e.view.rfind('.') + 1) + ":" + e.event);
    return names;
}

CObject* CDrawnView::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CDrawnView(), handlers);
}

void CDrawnView::buildHandlerMap(CTypeHandlers* handlers)
{
    // The base handlers go in first so that the recorders are set on top of them.
    CView::buildHandlerMap(handlers);
    addRecorders(handlers, std::make_integer_sequence<int, 17>(), false);
}

CErrorChain* CDrawnView::performLayout()
{
    // The attribute is read on each call, so a test can switch the failure on and off between
    // layouts. The base layout does not run while it is on.
    if (getAttrBool(CString("fail-layout")))
        return BRV_ERROR(fullName, "layout failed");
    return CView::performLayout();
}

bool CDrawnView::checkDrawInFrame(uint32_t)
{
    ++drawTests;
    return drawToday;
}

void CDrawnView::draw()
{
    // Counted before clipping, so a draw whose visible part is empty still adds one.
    ++draws;
    lastClip = drawClip;
    lastTarget = drawTarget;
    // The colour state "hot" paints red, any other the view's "fill".
    const bool hot = colorSlots != nullptr && colorSlots->rowNames[colorSlots->currentRow] == CString("hot");
    const uint32_t fill = hot ? 0xFF0000u : static_cast<uint32_t>(getAttrInt(CString("fill")));
    // The view's clip rectangle is moved into tile coordinates by subtracting the tile origin,
    // then intersected with the tile's clip. With clipRect.x 300, tile origin 256 and drawClip.x
    // 0, painting starts at column 44. If the two do not overlap, the end is not above the start
    // and the loops paint nothing.
    const int32_t x0 = std::max(drawClip.x, static_cast<int32_t>(area->clipRect.x) - drawTileOrigin[0]);
    const int32_t y0 = std::max(drawClip.y, static_cast<int32_t>(area->clipRect.y) - drawTileOrigin[1]);
    const int32_t x1 = std::min(drawClip.x + drawClip.width,
                                static_cast<int32_t>(area->clipRect.x + area->clipRect.width) - drawTileOrigin[0]);
    const int32_t y1 = std::min(drawClip.y + drawClip.height,
                                static_cast<int32_t>(area->clipRect.y + area->clipRect.height) - drawTileOrigin[1]);
    CLinearBitmap* target = drawTarget;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            uint8_t* pixel = target->pixels + static_cast<size_t>(y) * target->stride + static_cast<size_t>(x) * 4;
            // Pixels are four bytes with the lowest colour byte first, so 0xFF0000 is stored as 0,
            // 0, 255. The fourth byte is left as it was.
            pixel[0] = static_cast<uint8_t>(fill);
            pixel[1] = static_cast<uint8_t>(fill >> 8);
            pixel[2] = static_cast<uint8_t>(fill >> 16);
        }
}

CObject* CRecordingTextView::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CRecordingTextView(), handlers);
}

void CRecordingTextView::buildHandlerMap(CTypeHandlers* handlers)
{
    CTextView::buildHandlerMap(handlers);
    addRecorders(handlers, std::make_integer_sequence<int, 17>(), true);
}

void registerRendererTypes()
{
    windowtest::registerWindowTypes();
    static std::once_flag once;
    // Runs once per process however many trees are built. A returned error is owned by the caller,
    // so it is deleted here, and a refused entry does not stop the ones after it.
    std::call_once(once, [] {
        const CTypeRegistryRow rows[] = {
            {"ui:window-renderer", &CWindowRenderer::create, &CWindowRenderer::buildHandlerMap},
            {"ui:global-settings", &CGlobalSettings::create, &CGlobalSettings::buildHandlerMap},
            {"ui:view", &CView::create, &CView::buildHandlerMap},
            {"ui:textview", &CTextView::create, &CTextView::buildHandlerMap},
            {"test:drawn-view", &CDrawnView::create, &CDrawnView::buildHandlerMap},
            {"test:text-view", &CRecordingTextView::create, &CRecordingTextView::buildHandlerMap},
            {"test:dynamic-palette", &CDynamicPalette::create, &CObject::buildHandlerMap},
        };
        for (const CTypeRegistryRow& row : rows)
            if (CErrorChain* error = CObject::registerCreator(CString(row.typeName), row.factory, row.builder))
                delete error;
        if (CErrorChain* error = CWindowClass::init(CString("Test ")))
            delete error;
        windowRegisterClass("Test Host", &hostProc);
    });
}

RendererTree::RendererTree()
{
    registerRendererTypes();
    // The log outlives each tree, so it is emptied here to keep an earlier test's events out of
    // this one.
    viewEvents().clear();
    CObject* created = nullptr;
    EXPECT_EQ(editor.tree.ui->createChild(&created, CString("ui:global-settings"), CString("global-settings"), false,
                                          nullptr, nullptr),
              nullptr);
    settings = dynamic_cast<CGlobalSettings*>(created);
    // Root views without "palette" resolve their colours against "ui.palette".
    editor.tree.add("test:dynamic-palette", "palette");
}

RendererTree::~RendererTree()
{
    // Click state would otherwise carry over, and the first press in the next test could count as
    // the second half of a double click.
    CWindowProc::resetDoubleClick();
}

PlatformWindow RendererTree::hostWindow()
{
    WindowCreateParams params;
    params.className = "Test Host";
    params.popup = true;
    params.width = 800;
    params.height = 600;
    int error = 0;
    const PlatformWindow window = windowCreate(params, &error);
    EXPECT_EQ(error, 0);
    return window;
}

namespace {

// Splits at each ';' and then at the first '=', so "a=1;b=x=y" sets a to "1" and b to "x=y". A
// value can therefore hold '=' but not ';', and a piece without '=' is skipped. Values are set as
// text.
void setExtra(CAttrMap& attributes, const char* extra)
{
    std::string text = extra;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string pair = text.substr(start, end - start);
        const size_t eq = pair.find('=');
        if (eq != std::string::npos)
            attributes.findOrInsertValue(pair.substr(0, eq).c_str()).setText(CString(pair.substr(eq + 1).c_str()));
        start = end + 1;
    }
}

} // namespace

CView* RendererTree::view(const char* name, CObject* parent, CRealRect rect, int32_t fill, const char* extra,
                          const char* tag)
{
    CAttrMap attributes;
    attributes.findOrInsertValue("fill").setInt(fill);
    // At rect in window pixels: a root view has the window's origin; any other is laid over
    // the window at its offset.
    attributes.findOrInsertValue("width").setReal(rect.width);
    attributes.findOrInsertValue("height").setReal(rect.height);
    if (dynamic_cast<CView*>(parent) != nullptr) {
        attributes.findOrInsertValue("placement").setText(CString("window-overlay"));
        // Fractions are cut off: an x of 10.7 gives "L10". Under a parent that is not a view,
        // rect.x and rect.y are not used at all.
        const std::string border = "L" + std::to_string(static_cast<int>(rect.x)) + " T" +
                                   std::to_string(static_cast<int>(rect.y));
        attributes.findOrInsertValue("outer-border").setText(CString(border.c_str()));
    }
    // Applied last, so a pair in extra can replace the fill, size or placement set above.
    setExtra(attributes, extra);
    CObject* created = nullptr;
    EXPECT_EQ(parent->createChild(&created, CString(tag), CString(name), false, nullptr, &attributes), nullptr);
    auto* result = dynamic_cast<CView*>(created);
    if (result != nullptr) {
        // A drawn view given "fail-layout=true" through extra fails this expectation; set the
        // attribute after view() has returned instead.
        EXPECT_EQ(result->performLayout(), nullptr);
    }
    return result;
}

CWindowRenderer* RendererTree::open(const WindowShape& shape)
{
    CWindowRenderer* renderer = build(shape);
    if (renderer == nullptr)
        return nullptr;
    // Each error line becomes its own test failure, but the renderer is still returned so the test
    // can carry on.
    for (const std::string& line : pwtest::takeLines(renderer->runEvent(CString("content-ready"))))
        ADD_FAILURE() << line;
    return renderer;
}

CWindowRenderer* RendererTree::build(const WindowShape& shape)
{
    CObject* under = shape.parent != nullptr ? shape.parent : editor.tree.ui;
    // shape.opener and shape.extra must not be null, as both are read as C strings. The shape's
    // own extra is appended last and so can override these defaults.
    std::string extra = "is-root-view=true;window-alignment=" + std::string(shape.alignment) +
                        ";window-x=" + std::to_string(shape.x) + ";window-y=" + std::to_string(shape.y) +
                        ";auto-click-timeout=" + std::to_string(shape.autoClickTimeout) +
                        ";opener=" + shape.opener + ";constrain-y=-1";
    if (shape.popup)
        extra += ";is-popup-window=true";
    if (shape.extra[0] != 0)
        extra += std::string(";") + shape.extra;
    CView* root = view(shape.name, under, CRealRect{0.0, 0.0, shape.width, shape.height}, 0, extra.c_str());
    if (root == nullptr)
        return nullptr;
    CObject* created = nullptr;
    EXPECT_EQ(root->addChild(&created, CString("ui:window-renderer"), CString("window-renderer"), false), nullptr);
    auto* renderer = dynamic_cast<CWindowRenderer*>(created);
    if (renderer == nullptr)
        return nullptr;
    // These attributes are set between adding the renderer and calling init(), so that they are in
    // place when it initialises.
    EXPECT_EQ(renderer->setAttrText(CString("is-plugin-vst"), CString("true"), false), nullptr);
    EXPECT_EQ(renderer->setAttrText(CString("is-main-window"), CString(shape.main ? "true" : "false"), false), nullptr);
    EXPECT_EQ(renderer->setAttrText(CString("title"), CString(shape.name), false), nullptr);
    EXPECT_EQ(renderer->init(), nullptr);
    EXPECT_EQ(renderer->initContent(), nullptr);
    CAttrMap timerAttributes;
    timerAttributes.findOrInsertValue("fps").setText(CString("30"));
    // Only popups get a "deactivate-timer"; for other windows the slot is null and the loop passes
    // over it. The timers are created before initChilds() so that it finds them among the
    // children.
    const char* timers[] = {"render-timer", "auto-click-timer", shape.popup ? "deactivate-timer" : nullptr};
    for (const char* timer : timers) {
        if (timer == nullptr)
            continue;
        CObject* child = nullptr;
        EXPECT_EQ(renderer->createChild(&child, CString("core:timer"), CString(timer), false, nullptr, &timerAttributes),
                  nullptr);
    }
    EXPECT_EQ(renderer->initChilds(), nullptr);
    return renderer;
}

CWindowRenderer* RendererTree::openPopup(CObject* opener, const char* name, const char* extra)
{
    WindowShape shape;
    shape.name = name;
    shape.main = false;
    shape.popup = true;
    shape.parent = opener;
    // The shape keeps only a pointer to the text, so this string must live until open() returns.
    const std::string openerName = pwtest::str(opener->fullName);
    shape.opener = openerName.c_str();
    shape.extra = extra;
    return open(shape);
}

uint32_t pixelOf(CWindowRenderer* renderer, int32_t x, int32_t y)
{
    // Painting waits in the message queue, so without pumping first the pixel could still show the
    // previous frame.
    windowSystemPump();
    return headlessWindowPixel(renderer->window, x, y);
}

CErrorChain* runWith(CObject* target, const char* name, const std::map<std::string, int32_t>& ints)
{
    CAttrMap attributes;
    for (const auto& [key, value] : ints)
        attributes.findOrInsertValue(key.c_str()).setInt(value);
    // The error is handed back unchecked, which lets a test expect a failure as well as a success.
    return target->runEvent(CString(name), attributes);
}

} // namespace renderertest
