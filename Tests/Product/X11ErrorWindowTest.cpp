// The editor's error-message window on a real X server: opened from the main window, it is
// dragged by its panel through XTest and follows the pointer, comes back inside the screen
// when released past its edge, and its "Copy to clipboard" hands the error's exact text to
// another program. Runs only on a display named for it (PW_TEST_X11_DISPLAY,
// scripts/run-x11-tests.sh); otherwise skipped.

#include "UI/Windows/CWindowRenderer.h"

// gtest first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "EditorTree.h"
#include "X11ProductEditorTest.h"
#include "Platform/WindowSystem.h"
#include "Support/TestSupport.h"
#include "Support/X11TestConnection.h"
#include "UI/Controls/CWinErrorMessage.h"
#include "UI/Views/CViewArea.h"

using namespace brv;
using producttest::EditorTree;

namespace {

// The product X11 tests' fixture; its own serving loop runs no timers.
class X11ErrorWindow : public producttest::X11ProductEditorTest
{
protected:
    /// Serves both windows (frames and X events) until done says so, for at most ms.
    bool serveUntil(const std::function<bool()>& done, int ms = 3000)
    {
        return pwtest::serveUntil(
            [this] {
                XSync(host, False);
                for (CWindowRenderer* renderer : {editor->renderer(), errorRenderer})
                    if (renderer != nullptr)
                        if (CErrorChain* error = renderer->update())
                            ADD_FAILURE() << pwtest::takeLines(error).front();
                (void)windowSystemPump();
            },
            done, ms);
    }

    /// Serves a moment, for what the server has to deliver.
    void settle() { (void)serveUntil([] { return false; }, 150); }

    /// The error window's bounds on the screen.
    bool bounds(int32_t& x, int32_t& y, int32_t& width, int32_t& height)
    {
        return errorRenderer != nullptr && windowBounds(errorRenderer->window, x, y, width, height);
    }

    /// What the server says of the error window's place, from the other program's side.
    void serverPlace(int& x, int& y)
    {
        Window child = 0;
        XTranslateCoordinates(host, static_cast<Window>(errorRenderer->window), DefaultRootWindow(host), 0, 0, &x,
                              &y, &child);
    }

    CWinErrorMessage* errorWindow = nullptr;
    CWindowRenderer* errorRenderer = nullptr;
};

// Asks for the CLIPBOARD as UTF-8 as another program does, serving the editor meanwhile.
bool readClipboard(Display* other, Window window, const std::function<void()>& serve, std::string& text)
{
    const Atom clipboard = XInternAtom(other, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(other, "UTF8_STRING", False);
    const Atom property = XInternAtom(other, "PW_TEST_PASTE", False);
    XConvertSelection(other, clipboard, utf8, property, window, CurrentTime);
    XFlush(other);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    XEvent event;
    while (!XCheckTypedWindowEvent(other, window, SelectionNotify, &event)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        serve();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (event.xselection.property == 0)
        return false;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(other, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items, &after,
                       &data);
    text.assign(reinterpret_cast<const char*>(data), items);
    XFree(data);
    return true;
}

} // namespace

TEST_F(X11ErrorWindow, ItsPanelDragsItConstrainedAtTheReleaseAndItsCopyReachesAnotherProgram)
{
    editor = std::make_unique<EditorTree>(static_cast<int32_t>(hostWindow));
    ASSERT_EQ(editor->built, nullptr) << pwtest::takeLines(editor->built).front();
    auto* mainWindow = editor->find<CView>("ui.main-window");
    ASSERT_NE(mainWindow, nullptr);
    settle();

    const std::string message = "Unable to read 'preset.cpf' [b](damaged)[/b]";
    ASSERT_TRUE(mainWindow->showErrorPopup(BRV_ERROR(mainWindow->fullName, message.c_str()), CString::emptyString,
                                           true));
    for (CObject* child : mainWindow->children)
        if (auto* window = dynamic_cast<CWinErrorMessage*>(child))
            errorWindow = window;
    ASSERT_NE(errorWindow, nullptr);
    errorRenderer = dynamic_cast<CWindowRenderer*>(errorWindow->findObject(CString(".window-renderer")));
    ASSERT_NE(errorRenderer, nullptr);
    int32_t x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(serveUntil([&] { return bounds(x, y, width, height) && width > 0; }));
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(host, static_cast<Window>(errorRenderer->window), &attributes));
    ASSERT_EQ(attributes.map_state, IsViewable);

    // Pressed on the message (the panel), moved 40 right and 10 up: the window follows.
    const int startX = x + 30;
    const int startY = y + height / 2;
    XTestFakeMotionEvent(host, DefaultScreen(host), startX, startY, CurrentTime);
    settle();
    XTestFakeButtonEvent(host, 1, True, CurrentTime);
    ASSERT_TRUE(serveUntil([&] { return errorWindow->isDragging; })) << "the press starts a window drag";
    XTestFakeMotionEvent(host, DefaultScreen(host), startX + 20, startY - 5, CurrentTime);
    settle();
    XTestFakeMotionEvent(host, DefaultScreen(host), startX + 40, startY - 10, CurrentTime);
    int placedX = 0, placedY = 0;
    EXPECT_TRUE(serveUntil([&] {
        serverPlace(placedX, placedY);
        return placedX == x + 40 && placedY == y - 10;
    })) << "at " << placedX << ", " << placedY << " instead of " << x + 40 << ", " << y - 10 << ", the drag at "
        << errorWindow->dragInfo.posX << ", " << errorWindow->dragInfo.posY;

    // Dragged past the screen's right edge and released there: it comes back inside.
    const int screenWidth = DisplayWidth(host, DefaultScreen(host));
    XTestFakeMotionEvent(host, DefaultScreen(host), screenWidth - 5, startY - 10, CurrentTime);
    serveUntil([&] {
        serverPlace(placedX, placedY);
        return placedX + width > screenWidth;
    });
    XTestFakeButtonEvent(host, 1, False, CurrentTime);
    EXPECT_TRUE(serveUntil([&] {
        serverPlace(placedX, placedY);
        return !errorWindow->isDragging && placedX + width <= screenWidth && placedX >= 0;
    })) << "released at x " << placedX << " with the screen " << screenWidth << " wide";

    // "Copy to clipboard" clicked: another program reads the error's text, tags and all.
    auto* copy = dynamic_cast<CView*>(errorWindow->findObject(CString(".panel.buttons.copy-to-clipboard")));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->area, nullptr);
    ASSERT_TRUE(bounds(x, y, width, height));
    const CRealRect& button = copy->area->totalRect;
    XTestFakeMotionEvent(host, DefaultScreen(host), x + static_cast<int>(button.x + button.width / 2),
                         y + static_cast<int>(button.y + button.height / 2), CurrentTime);
    settle();
    XTestFakeButtonEvent(host, 1, True, CurrentTime);
    XTestFakeButtonEvent(host, 1, False, CurrentTime);
    settle();

    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const Window otherWindow = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
    std::string pasted;
    const bool read = readClipboard(other, otherWindow, [&] { (void)windowSystemPump(); }, pasted);
    XDestroyWindow(other, otherWindow);
    XCloseDisplay(other);
    ASSERT_TRUE(read) << "the editor answers for the CLIPBOARD";
    EXPECT_EQ(pasted, message + "\r\n");
}
