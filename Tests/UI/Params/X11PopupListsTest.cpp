// The editor's popup lists on a real X server, followed to their end as a user meets them:
// every window opened by clicks, the pointer moved and pressed through XTest at the places
// the views are drawn, the pick read back from the audio side and from the screen's pixels.
// Runs only on a display named for it (scripts/run-x11-tests.sh); otherwise skipped.

#include "PointerEditor.h"
#include "ProductEditor.h"

// gtest first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Platform/UIPump.h"
#include "Support/X11TestConnection.h"
#include "UI/Controls/CControlArray.h"
#include "UI/Params/CDynList.h"
#include "UI/Text/CTextView.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"
#include "UI/Windows/CViewRole.h"
#include "UI/Windows/CWindowRenderer.h"

using namespace brv;
using producteditortest::ProductEditor;

namespace {

/// A window manager that reparents, played on a connection of its own in a thread of its
/// own: a mapped window goes into a frame of the manager's, and every request to map, move
/// or size a window is carried out only a while after it arrives, as a busy manager does.
/// Whatever the editor reads of a window right after asking for it is what was before.
class SlowReparentingManager
{
public:
    explicit SlowReparentingManager(const char* name)
    {
        display = XOpenDisplay(name);
        if (display == nullptr)
            return;
        XSelectInput(display, DefaultRootWindow(display), SubstructureRedirectMask | SubstructureNotifyMask);
        XSync(display, False);
        thread = std::thread([this] { run(); });
    }
    ~SlowReparentingManager()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
        if (display != nullptr)
            XCloseDisplay(display);
    }
    bool running() const { return display != nullptr; }

private:
    static constexpr auto kDelay = std::chrono::milliseconds(60);

    struct Pending
    {
        std::chrono::steady_clock::time_point due;
        std::function<void()> act;
    };

    void run()
    {
        while (!stop) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                handle(event);
            }
            const auto now = std::chrono::steady_clock::now();
            for (size_t i = 0; i < pending.size();) {
                if (pending[i].due <= now) {
                    Pending due = std::move(pending[i]);
                    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
                    due.act();
                    XSync(display, False);
                } else {
                    ++i;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    void later(std::function<void()> act)
    {
        pending.push_back(Pending{std::chrono::steady_clock::now() + kDelay, std::move(act)});
    }

    void handle(const XEvent& event)
    {
        if (event.type == MapRequest) {
            // Reparented at once, into a frame that stands where the manager likes until the
            // manager gets round to placing it where the client asked.
            const Window client = event.xmaprequest.window;
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, client, &attributes)) {
                const Window frame = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0,
                                                         static_cast<unsigned>(attributes.width),
                                                         static_cast<unsigned>(attributes.height), 0, 0, 0);
                frames[client] = frame;
                // The client's own requests come to the manager from inside the frame too.
                XSelectInput(display, frame, SubstructureRedirectMask | SubstructureNotifyMask);
                XReparentWindow(display, client, frame, 0, 0);
                XMapWindow(display, client);
                XMapWindow(display, frame);
                if (wanted.find(client) == wanted.end())
                    wanted[client] = {attributes.x, attributes.y};
                // Where the client last asked to be, by the time the frame gets there.
                XSync(display, False);
                later([this, frame, client] {
                    XMoveWindow(display, frame, wanted[client].first, wanted[client].second);
                });
            }
        } else if (event.type == ConfigureRequest) {
            const XConfigureRequestEvent request = event.xconfigurerequest;
            if ((request.value_mask & (CWX | CWY)) == (CWX | CWY))
                wanted[request.window] = {request.x, request.y};
            later([this, request] {
                XWindowChanges changes = {};
                changes.x = request.x;
                changes.y = request.y;
                changes.width = request.width;
                changes.height = request.height;
                const unsigned sizeMask = request.value_mask & (CWWidth | CWHeight);
                const unsigned placeMask = request.value_mask & (CWX | CWY);
                auto framed = frames.find(request.window);
                if (framed == frames.end()) {
                    XConfigureWindow(display, request.window, sizeMask | placeMask, &changes);
                    return;
                }
                if (placeMask != 0)
                    XConfigureWindow(display, framed->second, placeMask, &changes);
                if (sizeMask != 0) {
                    XConfigureWindow(display, framed->second, sizeMask, &changes);
                    XConfigureWindow(display, request.window, sizeMask, &changes);
                }
            });
        } else if (event.type == DestroyNotify) {
            auto framed = frames.find(event.xdestroywindow.window);
            if (framed != frames.end()) {
                XDestroyWindow(display, framed->second);
                frames.erase(framed);
            }
        }
    }

    Display* display = nullptr;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::vector<Pending> pending;           // the manager's thread only
    std::map<Window, Window> frames;        // client → frame; the manager's thread only
    std::map<Window, std::pair<int, int>> wanted;   // client → the place it last asked for
};

class X11PopupLists : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pwtest::openX11TestDisplay(host, pwtest::X11Needs::xtest);
        if (host == nullptr)
            return;
        name = pwtest::useX11TestDisplay();     // for the window manager's own connection
        hostWindow = pwtest::mapX11HostWindow(host);
        ASSERT_EQ(windowSystemConnect(), 0);
        park();
    }
    void TearDown() override
    {
        if (host == nullptr)
            return;
        XTestFakeButtonEvent(host, 1, False, CurrentTime);
        park();
        editor.reset();
        manager.reset();
        windowSystemDisconnect();
        XDestroyWindow(host, hostWindow);
        XCloseDisplay(host);
    }

    /// The editor, resumed as a host resumes it, in the host's window; its main window shown.
    void openEditor()
    {
        editor = std::make_unique<ProductEditor>(static_cast<PlatformWindow>(hostWindow));
        ASSERT_NE(editor->root, nullptr);
        editor->resume();
        ASSERT_TRUE(serveUntil([&] { return main() != nullptr && main()->window != kNoPlatformWindow; }));
        serveFor(200);
    }
    CWindowRenderer* main() const
    {
        return dynamic_cast<CWindowRenderer*>(editor->root->findObject(CString("ui.main-window.window-renderer")));
    }

    /// The pointer far from every window of the editor's.
    void park()
    {
        XTestFakeMotionEvent(host, DefaultScreen(host), 2, DisplayHeight(host, DefaultScreen(host)) - 2, CurrentTime);
        XSync(host, False);
    }

    /// One turn of what the host's idle calls serve: every window's frame, the window
    /// system's events, posted work and timers, the audio side's notices.
    void serveOnce()
    {
        XSync(host, False);
        producteditortest::updateWindows(*editor);
        (void)windowSystemPump();
        (void)pumpRun();
        clienttest::ClientEditor::pump();
    }
    bool serveUntil(const std::function<bool()>& done, int ms = 3000)
    {
        return pwtest::serveUntil([this] { serveOnce(); }, done, ms);
    }
    void serveFor(int ms)
    {
        (void)serveUntil([] { return false; }, ms);
    }

    static CWindowRenderer* windowOf(CObject* view) { return pointertest::PointerEditor::windowOf(view); }

    /// The first view below root (in tree order) whose attribute reads text; null when none
    /// does.
    static CObject* viewIn(CObject* root, const char* attribute, const char* text)
    {
        for (CObject* child : root->children) {
            if (dynamic_cast<CView*>(child) != nullptr && pwtest::str(child->getAttrString(CString(attribute))) == text)
                return child;
            if (CObject* found = viewIn(child, attribute, text))
                return found;
        }
        return nullptr;
    }
    /// The first view of the main window whose attribute reads text; null when none does.
    CObject* mainWindowView(const char* attribute, const char* text) const
    {
        CObject* main = editor->root->findObject(CString("ui.main-window"));
        return main != nullptr ? viewIn(main, attribute, text) : nullptr;
    }
    /// The routing window, opened by a click on the main window's "Routing"; null when none.
    CView* openRoutingWindow()
    {
        CObject* opener = mainWindowView("title", "Routing");
        if (opener == nullptr)
            return nullptr;
        click(opener);
        return popupOf(opener);
    }

    /// The screen position of the point (x, y) of view's window, as the server has it.
    void screenPoint(CWindowRenderer* window, double x, double y, int& screenX, int& screenY)
    {
        Window child = 0;
        ASSERT_TRUE(XTranslateCoordinates(host, static_cast<Window>(window->window), DefaultRootWindow(host),
                                          static_cast<int>(x), static_cast<int>(y), &screenX, &screenY, &child));
    }

    /// A click of the left button at (x, y) of the screen: move, press, release, each served.
    void clickAtScreen(int x, int y)
    {
        XTestFakeMotionEvent(host, DefaultScreen(host), x, y, CurrentTime);
        XSync(host, False);
        serveFor(60);
        XTestFakeButtonEvent(host, 1, True, CurrentTime);
        XSync(host, False);
        serveFor(60);
        XTestFakeButtonEvent(host, 1, False, CurrentTime);
        XSync(host, False);
        serveFor(60);
    }
    /// A click at the centre of what view's window shows of it.
    void click(CObject* view)
    {
        auto* placed = dynamic_cast<CView*>(view);
        ASSERT_NE(placed, nullptr);
        ASSERT_NE(placed->area, nullptr);
        CWindowRenderer* window = windowOf(view);
        ASSERT_NE(window, nullptr);
        const CRealRect& clip = placed->area->clipRect;
        ASSERT_GE(clip.width, 1.0) << pwtest::str(view->fullName) << " shows";
        int x = 0, y = 0;
        ASSERT_NO_FATAL_FAILURE(screenPoint(window, clip.x + clip.width / 2, clip.y + clip.height / 2, x, y));
        clickAtScreen(x, y);
    }

    /// The root view of the window opener opened, once it is shown; null when none came.
    CView* popupOf(CObject* opener)
    {
        auto* from = dynamic_cast<CView*>(opener);
        if (from == nullptr)
            return nullptr;
        auto renderer = [&]() -> CWindowRenderer* {
            return from->popupName.isEmpty() ? nullptr
                                             : dynamic_cast<CWindowRenderer*>(from->findObject(from->popupName));
        };
        if (!serveUntil([&] { return renderer() != nullptr && renderer()->window != kNoPlatformWindow; }))
            return nullptr;
        serveFor(150);
        return renderer() != nullptr ? dynamic_cast<CView*>(renderer()->parent) : nullptr;
    }
    /// Clicks opener and returns the popup list's text view that opens; null when none.
    CTextView* openList(CObject* opener)
    {
        click(opener);
        CView* popup = popupOf(opener);
        return popup != nullptr ? dynamic_cast<CTextView*>(popup->findObject(CString(".list"))) : nullptr;
    }

    /// openList, then the pointer away and the list drawn at rest.
    CTextView* openListAtRest(CObject* opener)
    {
        CTextView* list = openList(opener);
        park();
        serveFor(200);
        return list;
    }
    /// Closes the list opener opened, by a click on opener.
    void closeList(CObject* opener)
    {
        click(opener);
        park();
        serveFor(200);
    }
    /// Picks row index of list and lets the pick take its effect.
    void pickAndServe(CTextView* list, int32_t index)
    {
        ASSERT_NO_FATAL_FAILURE(pick(list, index));
        park();
        serveFor(300);
    }
    /// The band of an open list: on row index alone, its selected row too; none for -1.
    void expectBand(CTextView* list, int32_t index, const char* what)
    {
        EXPECT_EQ(list->wrapper->selectedParagraph, index) << what;
        EXPECT_EQ(bandedRows(list), index < 0 ? std::vector<int32_t>{} : std::vector<int32_t>{index}) << what;
    }
    /// Opens opener's list again, checks its band (expectBand) and closes it.
    void expectBandWhenReopened(CObject* opener, int32_t index, const char* what)
    {
        CTextView* list = openListAtRest(opener);
        ASSERT_NE(list, nullptr) << what;
        expectBand(list, index, what);
        closeList(opener);
    }

    /// Opens the list of the button at path in window, picks its row showing text and checks
    /// that the button shows the pick; button and row say which.
    void pickOnButton(CView* window, const char* path, const char* text, CObject*& button, int32_t& row)
    {
        button = window->findObject(CString(path));
        ASSERT_NE(button, nullptr) << path;
        CTextView* list = openList(button);
        ASSERT_NE(list, nullptr) << path;
        row = itemOf(list, text);
        ASSERT_GT(row, 0) << text;
        ASSERT_NO_FATAL_FAILURE(pickAndServe(list, row));
        ASSERT_EQ(pwtest::str(button->getAttrString(CString("title"))), text) << "the pick reached " << path;
    }

    /// The item of list whose text is text; -1 when there is none.
    static int32_t itemOf(CTextView* list, const char* text)
    {
        for (int32_t i = 0; i < list->sourceItems.count(); ++i)
            if (pwtest::str(list->itemParagraphText(list->sourceItems[i])) == text)
                return i;
        return -1;
    }
    /// The middle of row index of list, in its window's pixels.
    static void rowPoint(CTextView* list, int32_t index, double& x, double& y)
    {
        CTextParagraph* row = list->wrapper->getParagraph(index);
        const CRealRect& rect = list->area->totalRect;
        const CTextLine* line = row->lines.empty() ? nullptr : row->lines.front();
        x = rect.x + rect.width / 2;
        y = rect.y + (line != nullptr ? line->top + line->height / 2 : row->top + row->height / 2);
    }
    /// Clicks row index of list.
    void pick(CTextView* list, int32_t index)
    {
        ASSERT_GE(index, 0);
        ASSERT_LT(index, list->wrapper->paragraphCount());
        double x = 0.0, y = 0.0;
        rowPoint(list, index, x, y);
        int sx = 0, sy = 0;
        ASSERT_NO_FATAL_FAILURE(screenPoint(windowOf(list), x, y, sx, sy));
        clickAtScreen(sx, sy);
    }

    /// The pixels of window's top left width × height as the server shows them.
    std::vector<uint32_t> pixelsOf(CWindowRenderer* window, const CRealRect& rect)
    {
        std::vector<uint32_t> pixels;
        XImage* image = XGetImage(host, static_cast<Window>(window->window), static_cast<int>(rect.x),
                                  static_cast<int>(rect.y), static_cast<unsigned>(rect.width),
                                  static_cast<unsigned>(rect.height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return pixels;
        for (int y = 0; y < static_cast<int>(rect.height); ++y)
            for (int x = 0; x < static_cast<int>(rect.width); ++x)
                pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
        XDestroyImage(image);
        return pixels;
    }
    uint32_t pixelAt(CWindowRenderer* window, double x, double y)
    {
        const std::vector<uint32_t> one = pixelsOf(window, CRealRect{std::floor(x), std::floor(y), 1.0, 1.0});
        return one.empty() ? 0xFFFFFFFFu : one.front();
    }

    /// The rows of list drawn banded: the row's fill where no text is, against the fill most
    /// rows have, which is the list's own.
    std::vector<int32_t> bandedRows(CTextView* list)
    {
        CWindowRenderer* window = windowOf(list);
        std::vector<int32_t> banded;
        std::vector<uint32_t> fills;
        for (int32_t i = 0; i < list->wrapper->paragraphCount(); ++i) {
            const CTextParagraph* row = list->wrapper->getParagraph(i);
            const CRealRect& rect = list->area->totalRect;
            fills.push_back(pixelAt(window, rect.x + rect.width - 3, rect.y + row->top + row->height / 2));
        }
        std::map<uint32_t, int> count;
        for (uint32_t fill : fills)
            ++count[fill];
        uint32_t plain = fills.empty() ? 0 : fills.front();
        for (const auto& [fill, n] : count)
            if (n > count[plain])
                plain = fill;
        for (size_t i = 0; i < fills.size(); ++i)
            if (fills[i] != plain)
                banded.push_back(static_cast<int32_t>(i));
        return banded;
    }

    /// The values of group 0 of the instance's parameter named: the plug-in's routing, as its
    /// state holds it and its graph takes it.
    std::vector<double> paramValues(const char* param)
    {
        CAudioParam* found = editor->adapter->paramCollector->findExisting(CString(param));
        EXPECT_NE(found, nullptr) << param;
        std::vector<double> values;
        if (found == nullptr)
            return values;
        const CAudioParamStorage& storage = found->values;
        if (storage.groupCount < 1)
            return values;
        const int32_t n = storage.elementCounts[0] * storage.layout.elementSize;
        values.assign(storage.groupValues[0], storage.groupValues[0] + n);
        return values;
    }

    /// Blocks through the instance as a host processes them, a 1 kHz sine on the first
    /// input and silence on the others; the RMS of each output over the last block.
    std::vector<double> render()
    {
        brv::vst::AEffect* record = editor->adapter->getAeffect();
        constexpr int32_t kBlock = 256;
        const auto ins = static_cast<size_t>(record->numInputs);
        const auto outs = static_cast<size_t>(record->numOutputs);
        std::vector<std::vector<float>> in(ins, std::vector<float>(kBlock, 0.0f));
        std::vector<std::vector<float>> out(outs, std::vector<float>(kBlock, 0.0f));
        std::vector<float*> inPtr, outPtr;
        for (auto& channel : in)
            inPtr.push_back(channel.data());
        for (auto& channel : out)
            outPtr.push_back(channel.data());
        for (int block = 0; block < 40; ++block) {
            for (int32_t i = 0; i < kBlock; ++i)
                in[0][static_cast<size_t>(i)] = static_cast<float>(
                    0.5 * std::sin(2.0 * 3.14159265358979323846 * 1000.0 * static_cast<double>(rendered + i) / 48000.0));
            rendered += kBlock;
            record->processReplacing(record, inPtr.data(), outPtr.data(), kBlock);
            clienttest::ClientEditor::pump();
        }
        std::vector<double> rms;
        for (const auto& channel : out) {
            double sum = 0.0;
            for (float v : channel)
                sum += static_cast<double>(v) * v;
            rms.push_back(std::sqrt(sum / kBlock));
        }
        return rms;
    }

    const char* name = nullptr;
    Display* host = nullptr;
    Window hostWindow = 0;
    std::unique_ptr<ProductEditor> editor;
    std::unique_ptr<SlowReparentingManager> manager;
    int64_t rendered = 0;
};

// ---------------------------------------------------------------------------------------
// The routing window

// Routing by clicks, then in each of its four rows a row's button, and a pick in the list it
// opens: the list opens no second list, the pick closes it, the row's button shows the
// pick, and the audio side processes with the new routing. A sine on the first input plays
// on the first output; routed to channel B it plays on the second alone, and the first
// output playing channel B brings it back there.
TEST_F(X11PopupLists, APickInEachRowOfTheRoutingWindowChangesTheRoutingTheAudioPlays)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    ASSERT_GE(editor->adapter->getAeffect()->numOutputs, 2);
    std::vector<double> level = render();
    EXPECT_GT(level[0], 0.1) << "the first input plays on the first output";
    EXPECT_LT(level[1], 0.01);

    CView* routing = openRoutingWindow();
    ASSERT_NE(routing, nullptr) << "the routing window opened";
    CWindowRenderer* routingWindow = windowOf(routing);
    ASSERT_NE(routingWindow, nullptr);

    struct Row
    {
        const char* array;      // from the routing window
        int32_t object;
        const char* pick;       // the item's text
        const char* param;
        std::vector<int> after;                 // each output after the pick: 1 the sine, 0 quiet
    };
    const Row rows[] = {
        {".body.channels.inputs", 0, "B", "plugin.modMain.io-params.in-routing", {0, 1}},
        {".body.channels.outputs", 0, "B", "plugin.modMain.io-params.out-routing", {1, 1}},
        // The next item: a pair, a group.
        {".body.channels.ms-pairs", 0, nullptr, "plugin.modMain.io-params.ms-pairs", {}},
        {".body.channels.groups", 0, nullptr, "plugin.modMain.io-params.grouping", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.array);
        auto* array = dynamic_cast<CControlArray*>(routing->findObject(CString(row.array)));
        ASSERT_NE(array, nullptr);
        ASSERT_GT(array->clones.count(), row.object);
        CView* button = dynamic_cast<CView*>(array->clones[row.object]->findObject(CString(".button")));
        ASSERT_NE(button, nullptr);
        const std::vector<double> was = paramValues(row.param);
        ASSERT_GT(was.size(), static_cast<size_t>(row.object));
        const std::string shownBefore = pwtest::str(button->getAttrString(CString("title")));
        const std::vector<uint32_t> drawnBefore = pixelsOf(routingWindow, button->area->clipRect);

        CTextView* list = openList(button);
        ASSERT_NE(list, nullptr) << "the row's list opened";
        // Past the item shown: the pick is a change.
        int32_t index = row.pick != nullptr ? itemOf(list, row.pick)
                                            : (button->getAttrInt(CString("selected-item")) + 1) % list->sourceItems.count();
        ASSERT_GE(index, 0);
        const std::string picked = pwtest::str(list->itemParagraphText(list->sourceItems[index]));
        CDynList* items = list->dynListSource.find();
        ASSERT_NE(items, nullptr);
        std::vector<int32_t> opening;
        for (int32_t i = 0; i < list->sourceItems.count(); ++i)
            if (items->getChildListId(list->dynListNode, i) != -1)
                opening.push_back(i);
        EXPECT_TRUE(opening.empty()) << opening.size() << " items open a second list";
        const int32_t value = array->valueList.find() != nullptr ? array->valueList.find()->getItemValue(0, index) : -1;
        const double expected = value >= 0 ? value : index;
        ASSERT_NO_FATAL_FAILURE(pick(list, index));
        serveFor(200);
        park();
        serveFor(200);

        auto* listWindow = button->popupName.isEmpty()
                               ? nullptr
                               : dynamic_cast<CWindowRenderer*>(button->findObject(button->popupName));
        EXPECT_TRUE(listWindow == nullptr || listWindow->window == kNoPlatformWindow) << "the pick closed the list";
        EXPECT_EQ(pwtest::str(button->getAttrString(CString("title"))), picked) << "was " << shownBefore;
        level = render();
        const std::vector<double> processed = paramValues(row.param);
        ASSERT_GT(processed.size(), static_cast<size_t>(row.object));
        EXPECT_EQ(processed[static_cast<size_t>(row.object)], expected) << "the instance's routing";
        EXPECT_NE(processed, was);
        for (size_t c = 0; c < row.after.size(); ++c) {
            if (row.after[c] != 0)
                EXPECT_GT(level[c], 0.1) << "output " << c << " plays the sine";
            else
                EXPECT_LT(level[c], 0.01) << "output " << c << " is quiet";
        }
        // The button draws its new text.
        serveFor(100);
        EXPECT_NE(pixelsOf(routingWindow, button->area->clipRect), drawnBefore) << "the button draws " << picked;
    }
}

// ---------------------------------------------------------------------------------------
// The current item's band

// A list opened again bands the item its button shows: 2x after 2x was picked in the
// oversampling list, A on the routing window's first input; never the first row by default.
TEST_F(X11PopupLists, AReopenedListBandsTheItemItsButtonShows)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    auto* selector = dynamic_cast<CControlArray*>(mainWindowView("hint", "Oversampling factor."));
    ASSERT_NE(selector, nullptr) << "the main window's oversampling selector";
    ASSERT_GT(selector->clones.count(), 0);
    CObject* oversampling = selector->clones[0]->findObject(CString(".button"));
    ASSERT_NE(oversampling, nullptr);

    CTextView* list = openList(oversampling);
    ASSERT_NE(list, nullptr);
    const int32_t twice = itemOf(list, "2x");
    ASSERT_GT(twice, 0) << "2x is not the first item";
    ASSERT_NO_FATAL_FAILURE(pickAndServe(list, twice));
    ASSERT_EQ(oversampling->getAttrInt(CString("selected-item")), twice) << "the pick reached the selector";
    ASSERT_NO_FATAL_FAILURE(expectBandWhenReopened(oversampling, twice, "the band on 2x alone"));

    CView* routing = openRoutingWindow();
    ASSERT_NE(routing, nullptr);
    CObject* inputL = routing->findObject(CString(".body.channels.inputs.object0.button"));
    ASSERT_NE(inputL, nullptr);
    ASSERT_EQ(pwtest::str(inputL->getAttrString(CString("title"))), "A");
    list = openListAtRest(inputL);
    ASSERT_NE(list, nullptr);
    const int32_t a = itemOf(list, "A");
    ASSERT_GT(a, 0);
    expectBand(list, a, "the band on A alone");
}

// The quick routing preset list bands the routing preset the plug-in processes with: the
// first whose every value the routing in use holds. At the start that is Default Stereo;
// after Dual Mono is picked from the list, Dual Mono; after a row of the routing window is
// set by hand to a routing no preset holds, none; after Mid-Side Stereo is activated in the
// routing presets window, Mid-Side Stereo.
TEST_F(X11PopupLists, TheRoutingPresetListBandsThePresetWhoseRoutingIsInUse)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    CObject* opener = mainWindowView("hint", "Quick routing preset selector.");
    ASSERT_NE(opener, nullptr);

    CTextView* list = openListAtRest(opener);
    ASSERT_NE(list, nullptr);
    const int32_t stereo = itemOf(list, "Default Stereo");
    const int32_t dual = itemOf(list, "Dual Mono");
    ASSERT_GE(stereo, 0);
    ASSERT_GT(dual, 0);
    expectBand(list, stereo, "at the start the routing is Default Stereo's");

    auto routingInUse = [&] {
        std::vector<std::vector<double>> values;
        for (const char* param : {"plugin.modMain.io-params.in-routing", "plugin.modMain.io-params.out-routing",
                                  "plugin.modMain.io-params.grouping", "plugin.modMain.io-params.ms-pairs"})
            values.push_back(paramValues(param));
        return values;
    };
    const std::vector<std::vector<double>> before = routingInUse();
    ASSERT_NO_FATAL_FAILURE(pickAndServe(list, dual));
    ASSERT_NE(routingInUse(), before) << "Dual Mono reached the plug-in";
    ASSERT_NO_FATAL_FAILURE(expectBandWhenReopened(opener, dual, "the band on Dual Mono alone"));

    // Output 1 set by hand to a channel no preset sends it to.
    CView* routing = openRoutingWindow();
    ASSERT_NE(routing, nullptr);
    CObject* output = nullptr;
    int32_t h = -1;
    ASSERT_NO_FATAL_FAILURE(pickOnButton(routing, ".body.channels.outputs.object0.button", "H", output, h));

    ASSERT_NO_FATAL_FAILURE(expectBandWhenReopened(opener, -1, "no preset holds this routing: no band"));

    // Mid-Side Stereo activated in the routing presets window: a row, then "Activate".
    CObject* presetsOpener = viewIn(routing, "title", "Routing Presets");
    ASSERT_NE(presetsOpener, nullptr);
    click(presetsOpener);
    CView* presets = popupOf(presetsOpener);
    ASSERT_NE(presets, nullptr) << "the routing presets window opened";
    auto* rows = dynamic_cast<CTextView*>(presets->findObject(CString(".c.presets.frame.list")));
    ASSERT_NE(rows, nullptr);
    const int32_t midSide = itemOf(rows, "Mid-Side Stereo");
    ASSERT_GE(midSide, 0);
    ASSERT_NO_FATAL_FAILURE(pick(rows, midSide));
    CObject* activate = presets->findObject(CString(".c.presets.buttons.activate"));
    ASSERT_NE(activate, nullptr);
    click(activate);
    park();
    serveFor(300);
    ASSERT_EQ(paramValues("plugin.modMain.io-params.ms-pairs").front(), 1.0) << "Mid-Side Stereo reached the plug-in";

    ASSERT_NO_FATAL_FAILURE(expectBandWhenReopened(opener, midSide, "the band on Mid-Side Stereo alone"));
}

// ---------------------------------------------------------------------------------------
// Bands on their rows

namespace {

/// Rows of a list's pixels: first and one past the last.
struct Rows
{
    int first = 0;
    int end = 0;
    bool empty() const { return end <= first; }
    int middle() const { return (first + end) / 2; }
};

std::string rowsText(const Rows& rows)
{
    return std::to_string(rows.first) + "-" + std::to_string(rows.end - 1);
}

/// A list as the screen shows it, read back: per pixel row the fill at its left edge (a
/// band's colour or the list's own) and whether the text columns hold ink there.
struct ShownList
{
    std::vector<uint32_t> fill;
    std::vector<bool> ink;

    /// The run of rows filled with fill's colour at row that holds row; empty when row is
    /// outside.
    Rows bandAt(int row) const
    {
        Rows band;
        if (row < 0 || row >= static_cast<int>(fill.size()))
            return band;
        band.first = band.end = row;
        while (band.first > 0 && fill[static_cast<size_t>(band.first - 1)] == fill[static_cast<size_t>(row)])
            --band.first;
        while (band.end < static_cast<int>(fill.size()) && fill[static_cast<size_t>(band.end)] == fill[static_cast<size_t>(row)])
            ++band.end;
        return band;
    }
    /// Every run of rows with ink: a text line's ink each.
    std::vector<Rows> inkRuns() const
    {
        std::vector<Rows> runs;
        for (int y = 0; y < static_cast<int>(ink.size()); ++y) {
            if (!ink[static_cast<size_t>(y)])
                continue;
            if (!runs.empty() && runs.back().end == y)
                runs.back().end = y + 1;
            else
                runs.push_back({y, y + 1});
        }
        return runs;
    }
    /// The most common fill: the list's own.
    uint32_t plain() const
    {
        std::map<uint32_t, int> count;
        for (uint32_t colour : fill)
            ++count[colour];
        uint32_t most = 0;
        int seen = 0;
        for (const auto& [colour, n] : count)
            if (n > seen) {
                most = colour;
                seen = n;
            }
        return most;
    }
};

} // namespace

// The band of a list's current row and the hover band lie on that row's text, and the
// pointer picks the row it is on, as the screen shows them: the band's pixel rows hold
// the whole ink of the row's text with room above and below it, and hold no other text.
// In the routing window's Input 3 list after C was picked, the Oversampling list after its
// last item was picked, the quick preset list's session presets, the last one current, and
// the preset manager's presets scrolled to the last, selected; at 0.8, 1.0 and 1.25.
TEST_F(X11PopupLists, TheBandsOfAListLieOnTheirRowsTextAtEveryScale)
{
    // The list's pixels as the screen shows them.
    auto shownList = [&](CTextView* list) {
        ShownList shown;
        CWindowRenderer* window = windowOf(list);
        const CRealRect& clip = list->area->clipRect;
        const std::vector<uint32_t> pixels = pixelsOf(window, clip);
        const auto width = static_cast<int>(clip.width);
        const auto height = static_cast<int>(clip.height);
        if (pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
            return shown;
        // The band's fill where no text is: the list's inner border at its left; the text
        // from there to the scroller, if it shows one, or the right border.
        const int fillColumn = 2;
        const int textLeft = static_cast<int>(std::ceil(list->wrapper->borderLeft));
        double scroller = 0.0;
        if (auto* bar = dynamic_cast<CView*>(list->findObject(CString(".scroller-v"))); bar != nullptr && bar->area != nullptr)
            scroller = bar->area->totalRect.width;
        const int textRight = width - static_cast<int>(std::ceil(std::max(scroller, list->wrapper->borderRight)));
        for (int y = 0; y < height; ++y) {
            const uint32_t fill = pixels[static_cast<size_t>(y * width + fillColumn)];
            bool ink = false;
            for (int x = textLeft; x < textRight && !ink; ++x)
                ink = pixels[static_cast<size_t>(y * width + x)] != fill;
            shown.fill.push_back(fill);
            shown.ink.push_back(ink);
        }
        return shown;
    };
    // The band holding row's text: the ink run nearest row's middle, by the model; the
    // band at it. Checks that it holds that ink whole, with room, and no other ink.
    auto expectBandOnInk = [&](const ShownList& shown, const Rows& band, const Rows& ink, const std::string& what) {
        ASSERT_FALSE(band.empty()) << what << ": no band";
        ASSERT_FALSE(ink.empty()) << what << ": no ink";
        EXPECT_GE(ink.first, band.first + 1) << what << ": band " << rowsText(band) << ", text " << rowsText(ink);
        EXPECT_LE(ink.end, band.end - 1) << what << ": band " << rowsText(band) << ", text " << rowsText(ink);
        for (const Rows& other : shown.inkRuns()) {
            if (other.first != ink.first) {
                EXPECT_TRUE(other.end <= band.first || other.first >= band.end)
                    << what << ": band " << rowsText(band) << " over the text at " << rowsText(other);
            }
        }
    };
    // The current row's band, and the hover band of each other row the pointer is put on
    // (at the middle of its text's ink, as the screen shows it): each on its text.
    auto checkList = [&](CTextView* list, const std::string& what) {
        ASSERT_NE(list, nullptr) << what;
        park();
        serveFor(200);
        const int32_t current = list->wrapper->selectedParagraph;
        ASSERT_GE(current, 0) << what << ": no current row";
        ShownList shown = shownList(list);
        ASSERT_FALSE(shown.fill.empty()) << what;
        const uint32_t plain = shown.plain();
        // The popup's frame shades the list's top and bottom edges, each row of pixels a
        // colour of its own: no band, which is a line of text high.
        constexpr int kLeastBand = 4;
        const int rows = static_cast<int>(shown.fill.size());
        std::vector<Rows> bands;
        for (int y = 0; y < rows; ++y)
            if (shown.fill[static_cast<size_t>(y)] != plain && (bands.empty() || bands.back().end <= y))
                bands.push_back(shown.bandAt(y));
        bands.erase(std::remove_if(bands.begin(), bands.end(),
                                   [&](const Rows& band) { return band.end - band.first < kLeastBand; }),
                    bands.end());
        ASSERT_EQ(bands.size(), 1u) << what << ": one band at rest";
        const std::vector<Rows> inks = shown.inkRuns();
        ASSERT_GE(inks.size(), 2u) << what << ": text lines found";
        // The ink whose middle the band's middle is nearest: the text the band is meant for,
        // whatever the band's place.
        const Rows band = bands.front();
        Rows text;
        for (const Rows& ink : inks)
            if (text.empty() || std::abs(ink.middle() - band.middle()) < std::abs(text.middle() - band.middle()))
                text = ink;
        expectBandOnInk(shown, band, text, what + ", current row");

        // The pointer on each text line of the list in turn: the line's row is hovered, and
        // its band, the hover band or the current band, holds that line.
        CWindowRenderer* window = windowOf(list);
        const CRealRect& clip = list->area->clipRect;
        int hoveredLines = 0;
        for (const Rows& ink : inks) {
            // Lines cut by the list's edges are not the pointer's to pick.
            if (ink.first == 0 || ink.end == rows)
                continue;
            int sx = 0, sy = 0;
            ASSERT_NO_FATAL_FAILURE(screenPoint(window, clip.x + 8, clip.y + ink.middle(), sx, sy));
            XTestFakeMotionEvent(host, DefaultScreen(host), sx, sy, CurrentTime);
            XSync(host, False);
            serveFor(80);
            const ShownList hovered = shownList(list);
            const Rows under = hovered.bandAt(ink.middle());
            ASSERT_FALSE(under.empty());
            EXPECT_NE(hovered.fill[static_cast<size_t>(ink.middle())], plain)
                << what << ": no band under the pointer on the text at " << rowsText(ink);
            expectBandOnInk(hovered, under, ink, what + ", pointer on the text at " + rowsText(ink));
            ++hoveredLines;
        }
        EXPECT_GE(hoveredLines, 2) << what;
        park();
        serveFor(100);
    };

    // Routing, Input 3, C picked, Input 3 again.
    auto input3 = [&] {
        CView* routing = openRoutingWindow();
        ASSERT_NE(routing, nullptr);
        CObject* opener = nullptr;
        int32_t c = -1;
        ASSERT_NO_FATAL_FAILURE(pickOnButton(routing, ".body.channels.inputs.object2.button", "C", opener, c));
        CTextView* list = openListAtRest(opener);
        ASSERT_NO_FATAL_FAILURE(checkList(list, "Input 3"));
        EXPECT_EQ(list->wrapper->selectedParagraph, c);

    };
    // The preset manager's presets of the session bank: the wheel takes the list to its end,
    // where a click selects the last preset.
    auto presetManager = [&] {
        CObject* opener = mainWindowView("hint", "Open the preset manager: the session, factory and your own banks.");
        ASSERT_NE(opener, nullptr);
        click(opener);
        CView* manager = popupOf(opener);
        ASSERT_NE(manager, nullptr) << "the preset manager opened";
        auto* list = dynamic_cast<CTextView*>(manager->findObject(CString(".c.presets.frame.list")));
        ASSERT_NE(list, nullptr);
        const int32_t last = list->wrapper->paragraphCount() - 1;
        ASSERT_GT(last, 2);
        int sx = 0, sy = 0;
        ASSERT_NO_FATAL_FAILURE(screenPoint(windowOf(list), list->area->clipRect.x + 8,
                                            list->area->clipRect.y + list->area->clipRect.height / 2, sx, sy));
        XTestFakeMotionEvent(host, DefaultScreen(host), sx, sy, CurrentTime);
        for (int turn = 0; turn < 40; ++turn) {
            XTestFakeButtonEvent(host, 5, True, CurrentTime);
            XTestFakeButtonEvent(host, 5, False, CurrentTime);
        }
        XSync(host, False);
        serveFor(300);
        ASSERT_GT(list->area->clipRect.y, list->area->totalRect.y) << "the wheel scrolled the presets";
        ASSERT_NO_FATAL_FAILURE(pick(list, last));
        ASSERT_EQ(list->wrapper->selectedParagraph, last);
        ASSERT_NO_FATAL_FAILURE(checkList(list, "Preset manager, scrolled"));
    };
    // Oversampling: its last item picked, the list opened again.
    auto oversampling = [&] {
        auto* selector = dynamic_cast<CControlArray*>(mainWindowView("hint", "Oversampling factor."));
        ASSERT_NE(selector, nullptr);
        ASSERT_GT(selector->clones.count(), 0);
        CObject* opener = selector->clones[0]->findObject(CString(".button"));
        ASSERT_NE(opener, nullptr);
        CTextView* list = openList(opener);
        ASSERT_NE(list, nullptr);
        const int32_t last = list->wrapper->paragraphCount() - 1;
        ASSERT_GT(last, 0);
        ASSERT_NO_FATAL_FAILURE(pickAndServe(list, last));
        list = openListAtRest(opener);
        ASSERT_NO_FATAL_FAILURE(checkList(list, "Oversampling"));
    };
    // The quick preset list: the session bank's presets, the last one current.
    auto sessionPresets = [&] {
        CObject* opener = mainWindowView("hint", "Quick preset selector.");
        ASSERT_NE(opener, nullptr);
        auto openBank = [&]() -> CTextView* {
            CTextView* banks = openListAtRest(opener);
            EXPECT_NE(banks, nullptr);
            if (banks == nullptr)
                return nullptr;
            std::string names;
            int32_t session = -1;
            for (int32_t i = 0; i < banks->sourceItems.count(); ++i) {
                const std::string item = pwtest::str(banks->itemParagraphText(banks->sourceItems[i]));
                names += " \"" + item + "\"";
                if (session < 0 && item == "Session Bank")
                    session = i;
            }
            EXPECT_GE(session, 0) << "no session bank in the quick preset list:" << names;
            if (session < 0)
                return nullptr;
            pick(banks, session);
            serveFor(200);
            CView* popup = popupOf(banks);
            EXPECT_NE(popup, nullptr) << "the session bank opens no list of its presets";
            return popup != nullptr ? dynamic_cast<CTextView*>(popup->findObject(CString(".list"))) : nullptr;
        };
        CTextView* bank = openBank();
        ASSERT_NE(bank, nullptr);
        const int32_t last = bank->wrapper->paragraphCount() - 1;
        ASSERT_GT(last, 2);
        ASSERT_NO_FATAL_FAILURE(pickAndServe(bank, last));
        bank = openBank();
        ASSERT_NE(bank, nullptr);
        EXPECT_EQ(bank->wrapper->selectedParagraph, last);
        ASSERT_NO_FATAL_FAILURE(checkList(bank, "Session presets"));
    };

    struct Case
    {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {{"Input 3", input3},
                          {"Oversampling", oversampling},
                          {"Session presets", sessionPresets},
                          {"Preset manager", presetManager}};
    for (const double scale : {0.8, 1.0, 1.25}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(scale));
            producteditortest::useUiScale(scale);
            ASSERT_NO_FATAL_FAILURE(openEditor());
            c.run();
            park();
            serveFor(100);
            editor.reset();
        }
    }
    producteditortest::useUiScale(1.0);
}

// ---------------------------------------------------------------------------------------
// Popups near the screen's right edge

// The editor 10 pixels from the screen's right edge, under a window manager that reparents
// and carries out each request a while after it came: every list opened from the main
// window's right side lies inside the screen once the manager has placed it, every time.
TEST_F(X11PopupLists, AListNearTheScreensRightEdgeOpensInsideTheScreenEveryTime)
{
    const int screenWidth = DisplayWidth(host, DefaultScreen(host));
    XMoveResizeWindow(host, hostWindow, screenWidth - 540 - 59, 40, 540, 338);
    XSync(host, False);
    manager = std::make_unique<SlowReparentingManager>(name);
    ASSERT_TRUE(manager->running());
    ASSERT_NO_FATAL_FAILURE(openEditor());

    CObject* opener = mainWindowView("hint", "Quick routing preset selector.");
    ASSERT_NE(opener, nullptr);

    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        click(opener);
        CView* popup = popupOf(opener);
        ASSERT_NE(popup, nullptr) << "the list opened";
        CWindowRenderer* window = windowOf(popup);
        ASSERT_NE(window, nullptr);
        // Whatever the manager still has to do is done.
        serveFor(400);
        int x = 0, y = 0;
        ASSERT_NO_FATAL_FAILURE(screenPoint(window, 0, 0, x, y));
        XWindowAttributes attributes;
        ASSERT_TRUE(XGetWindowAttributes(host, static_cast<Window>(window->window), &attributes));
        EXPECT_GE(x, 0);
        EXPECT_LE(x + attributes.width, screenWidth) << "the list's right edge at " << x + attributes.width;
        // Pulled in no further than it must: its right edge on the screen's, its top under
        // the selector.
        EXPECT_EQ(x + attributes.width, screenWidth) << "the list at " << x << ", " << y;
        int openerX = 0, openerY = 0;
        auto* selector = dynamic_cast<CView*>(opener);
        ASSERT_NO_FATAL_FAILURE(screenPoint(main(), selector->area->totalRect.x, selector->area->totalRect.y, openerX,
                                            openerY));
        EXPECT_GE(y, openerY) << "the list at " << x << ", " << y;
        EXPECT_LE(y, openerY + static_cast<int>(selector->area->totalRect.height) + 2) << "the list at " << x << ", " << y;
        park();
        click(opener);      // closes it
        serveFor(200);
    }
}

} // namespace
