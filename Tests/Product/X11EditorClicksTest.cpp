// The preset manager and the settings page driven as a user drives them on a real X server:
// the main window's buttons clicked through XTest at their places on screen, list rows
// clicked twice, the wheel turned (buttons 4 and 5) and names typed, and what follows read
// back from the objects and from the window's pixels. Runs only on a display named for it
// (PW_TEST_X11_DISPLAY, scripts/run-x11-tests.sh); otherwise skipped.

#include "X11ProductEditorTest.h"

#include "StoredBanks.h"

#include <X11/keysym.h>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "UI/Presets/CPresetManager.h"
#include "UI/Text/CTextParagraph.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CViewArea.h"

using namespace brv;

namespace {

/// The user's one bank, "Mine": twelve presets, more than the list shows at once.
const std::vector<std::string> kPresetNames = {"Punchy Kick", "Soft Snare", "Tight Hats", "Room Toms",
                                               "Smooth Bass", "Warm Vocals", "Hot Rap", "Bright Keys",
                                               "Wide Pads", "Crisp Guitar", "Deep Sub", "Last One"};
constexpr int kPresetCount = 12;

class X11EditorClicks : public producttest::X11ProductEditorTest
{
protected:
    void SetUp() override
    {
        X11ProductEditorTest::SetUp();
        oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    }
    void TearDown() override
    {
        X11ProductEditorTest::TearDown();
        setenv("PATH", oldPath.c_str(), 1);
    }

    /// The screen rectangle of view's window.
    void windowRect(CView* view, int& x, int& y, int& width, int& height)
    {
        auto* renderer =
            dynamic_cast<CWindowRenderer*>(view->findObject(view->rootAsView()->getAttrString(CString("window"))));
        ASSERT_NE(renderer, nullptr);
        int32_t wx = 0, wy = 0, wWidth = 0, wHeight = 0;
        ASSERT_TRUE(windowBounds(renderer->window, wx, wy, wWidth, wHeight));
        x = wx;
        y = wy;
        width = wWidth;
        height = wHeight;
    }
    /// The screen place of the top-left corner of view's window.
    void windowOrigin(CView* view, int& x, int& y)
    {
        int width = 0, height = 0;
        windowRect(view, x, y, width, height);
    }
    /// The screen place of the point (dx, dy) of view's visible rectangle.
    void screenPoint(CView* view, double dx, double dy, int& x, int& y)
    {
        windowOrigin(view, x, y);
        ASSERT_NE(view->area, nullptr);
        x += static_cast<int>(view->area->clipRect.x + dx);
        y += static_cast<int>(view->area->clipRect.y + dy);
    }
    void moveTo(int x, int y)
    {
        XTestFakeMotionEvent(host, DefaultScreen(host), x, y, CurrentTime);
        serveFor(120);
    }
    /// A click of button at (x, y) on the screen.
    void clickAt(int x, int y, unsigned button = 1)
    {
        moveTo(x, y);
        XTestFakeButtonEvent(host, button, True, CurrentTime);
        serveFor(40);
        XTestFakeButtonEvent(host, button, False, CurrentTime);
        serveFor(150);
    }
    /// A click in the middle of view.
    void click(CView* view)
    {
        int x = 0, y = 0;
        screenPoint(view, view->area->clipRect.width / 2, view->area->clipRect.height / 2, x, y);
        clickAt(x, y);
    }
    void tap(KeySym symbol)
    {
        const KeyCode key = XKeysymToKeycode(host, symbol);
        XTestFakeKeyEvent(host, key, True, CurrentTime);
        XTestFakeKeyEvent(host, key, False, CurrentTime);
        serveFor(40);
    }
    /// Where list's text starts in its window, as the list is scrolled now.
    static double textTop(CTextView* list)
    {
        return list->area->totalRect.y + list->area->value(CViewArea::kInnerBorderTop);
    }
    /// The screen place of the middle of row's line in list, as the list is scrolled now.
    void rowPoint(CTextView* list, int row, int& x, int& y)
    {
        list->wrapper->update();
        const CTextParagraph* paragraph = list->wrapper->getParagraph(row);
        ASSERT_FALSE(paragraph->lines.empty());
        windowOrigin(list, x, y);
        x += static_cast<int>(list->area->clipRect.x + 40);
        y += static_cast<int>(textTop(list) + paragraph->lines.front()->top + paragraph->height / 2);
    }

    /// The editor, with the user's bank stored, and its preset manager opened with a click.
    CPresetManager* openManagerOnUserBank()
    {
        producttest::storeUserBank("Mine", kPresetNames);
        openEditor();
        EXPECT_EQ(editor->built, nullptr) << pwtest::takeLines(editor->built).front();
        if (editor->built != nullptr)
            return nullptr;
        CPresetManager* manager = openManager();
        EXPECT_TRUE(manager == nullptr || manager->bankListView != nullptr);
        return manager != nullptr && manager->bankListView != nullptr ? manager : nullptr;
    }
    /// The preset manager as openManagerOnUserBank opens it, with the user's bank picked by a
    /// click and its presets shown; null with a failure.
    CPresetManager* openManagerShowingUserBank()
    {
        CPresetManager* manager = openManagerOnUserBank();
        if (manager == nullptr || manager->presetListView == nullptr)
            return nullptr;
        int x = 0, y = 0;
        rowPoint(manager->bankListView, 2, x, y);
        clickAt(x, y);
        EXPECT_TRUE(serveUntil([&] { return manager->presetListView->wrapper->paragraphCount() == kPresetCount; }))
            << "the user's bank is not shown";
        return manager->presetListView->wrapper->paragraphCount() == kPresetCount ? manager : nullptr;
    }
    /// Opens the preset manager with a click on the main window's "Presets" button.
    CPresetManager* openManager()
    {
        auto* presets = editor->find<CView>("ui.main-window.title-strip.presets");
        EXPECT_NE(presets, nullptr);
        if (presets == nullptr)
            return nullptr;
        EXPECT_TRUE(serveUntil([&] { return presets->area != nullptr && presets->area->clipRect.width > 0; }));
        click(presets);
        CPresetManager* manager = nullptr;
        EXPECT_TRUE(serveUntil([&] {
            manager = producttest::findPresetManager(editor->root);
            return manager != nullptr;
        })) << "the Presets button opens no preset manager";
        if (manager == nullptr)
            return nullptr;
        auto* renderer = dynamic_cast<CWindowRenderer*>(manager->findObject(CString(".window-renderer")));
        EXPECT_NE(renderer, nullptr);
        windows.push_back(renderer);
        EXPECT_TRUE(serveUntil([&] {
            XWindowAttributes attributes;
            return XGetWindowAttributes(host, static_cast<Window>(renderer->window), &attributes) &&
                   attributes.map_state == IsViewable && manager->presetListView != nullptr &&
                   manager->presetListView->area != nullptr && manager->presetListView->area->clipRect.height > 0;
        }));
        return manager;
    }

    /// Opens the settings window with a click on the main window's button, serves it, and
    /// returns its scrolling page once it is on screen and laid out; null with a failure.
    CView* openSettingsPage()
    {
        openEditor();
        EXPECT_EQ(editor->built, nullptr) << pwtest::takeLines(editor->built).front();
        if (editor->built != nullptr)
            return nullptr;
        auto* opener = editor->find<CView>("ui.main-window.title-strip.settings");
        EXPECT_NE(opener, nullptr);
        if (opener == nullptr)
            return nullptr;
        EXPECT_TRUE(serveUntil([&] { return opener->area != nullptr && opener->area->clipRect.width > 0; }));
        click(opener);
        EXPECT_TRUE(serveUntil([&] { return !opener->popupName.isEmpty(); })) << "the settings window does not open";
        auto* renderer = dynamic_cast<CWindowRenderer*>(opener->findObject(opener->popupName));
        EXPECT_NE(renderer, nullptr);
        if (renderer == nullptr)
            return nullptr;
        windows.push_back(renderer);
        auto* page = dynamic_cast<CView*>(renderer->parent->findObject(CString(".page")));
        EXPECT_NE(page, nullptr);
        if (page == nullptr)
            return nullptr;
        EXPECT_TRUE(serveUntil([&] {
            XWindowAttributes attributes;
            return XGetWindowAttributes(host, static_cast<Window>(renderer->window), &attributes) &&
                   attributes.map_state == IsViewable && page->area != nullptr && page->area->clipRect.height > 0;
        }));
        serveFor(300);
        return page;
    }
    /// The pixels of view's visible rectangle on the screen.
    std::vector<uint32_t> viewPixels(CView* view)
    {
        int left = 0, top = 0;
        windowOrigin(view, left, top);
        const CRealRect& shown = view->area->clipRect;
        return pixels(left + static_cast<int>(shown.x), top + static_cast<int>(shown.y),
                      static_cast<int>(shown.width), static_cast<int>(shown.height));
    }
    void wheel(unsigned button)
    {
        XTestFakeButtonEvent(host, button, True, CurrentTime);
        XTestFakeButtonEvent(host, button, False, CurrentTime);
    }

    /// The message window below object that reports a missing file dialog, or null.
    static CObject* findMessageWindow(CObject* object)
    {
        if (pwtest::str(object->getAttrString(CString("title-message"))).find("Unable to show a file dialog") !=
                std::string::npos &&
            object->findObject(CString(".window-renderer")) != nullptr)
            return object;
        for (CObject* child : object->children)
            if (CObject* found = findMessageWindow(child))
                return found;
        return nullptr;
    }

    /// The pixels of the screen rectangle (x, y, width, height).
    std::vector<uint32_t> pixels(int x, int y, int width, int height)
    {
        std::vector<uint32_t> out;
        XImage* image = XGetImage(host, DefaultRootWindow(host), x, y, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return out;
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i)
                out.push_back(static_cast<uint32_t>(XGetPixel(image, i, j) & 0xFFFFFF));
        XDestroyImage(image);
        return out;
    }

    std::string oldPath;
};

} // namespace

// Two clicks on a row of the list's lower half: the first selects it, the second renames it,
// without the list moving in between; the typed name reaches the stored bank.
TEST_F(X11EditorClicks, TheSecondClickOnALowerPresetRowRenamesIt)
{
    CPresetManager* manager = openManagerShowingUserBank();
    ASSERT_NE(manager, nullptr);
    CTextView* presets = manager->presetListView;
    int x = 0, y = 0;
    ASSERT_LT(presets->area->clipRect.height, presets->area->totalRect.height) << "the list does not scroll";
    const double offset = presets->getAttrReal(CString("offset-y"));

    // "Wide Pads", in the lower half of the visible rows: the first click selects it and the
    // list stays; the second, later than a double click, opens its name box.
    rowPoint(presets, 8, x, y);
    clickAt(x, y);
    EXPECT_EQ(presets->wrapper->selectedParagraph, 8);
    serveFor(600);
    EXPECT_EQ(presets->getAttrReal(CString("offset-y")), offset) << "a visible row's selection scrolled the list";
    clickAt(x, y);
    ASSERT_TRUE(serveUntil([&] { return !presets->editBoxName.isEmpty(); })) << "the second click opens no edit box";
    EXPECT_EQ(presets->wrapper->selectedParagraph, 8) << "the second click selected another row";
    EXPECT_EQ(presets->editingParagraph, 8);

    // A name typed and Return: the stored preset has it, its neighbour keeps its own.
    tap(XK_End);
    tap(XK_2);
    tap(XK_Return);
    EXPECT_TRUE(serveUntil([&] {
        return manager->userBanks.size() == 1 && manager->userBanks[0]->presets.count() == kPresetCount &&
               manager->userBanks[0]->presets[8]->name == CString("582k:Wide Pads2");
    })) << pwtest::str(manager->userBanks[0]->presets[8]->name);
    EXPECT_EQ(manager->userBanks[0]->presets[9]->name, CString("582k:Crisp Guitar"));
}

// The bank "+" adds a bank and opens its name box on the new row, not on the "Session Bank".
TEST_F(X11EditorClicks, ANewBanksNameBoxLiesOnItsOwnRow)
{
    CPresetManager* manager = openManagerOnUserBank();
    ASSERT_NE(manager, nullptr);
    CTextView* banks = manager->bankListView;
    ASSERT_NE(banks, nullptr);
    serveFor(1300);
    auto* add = dynamic_cast<CView*>(manager->findObject(CString(".c.banks.buttons.add")));
    ASSERT_NE(add, nullptr);

    // The "Session Bank" row as it looks unselected.
    int x = 0, y = 0;
    rowPoint(banks, 2, x, y);
    clickAt(x, y);
    banks->wrapper->update();
    const CTextParagraph* first = banks->wrapper->getParagraph(0);
    int left = 0, top = 0;
    windowOrigin(banks, left, top);
    const int bandX = left + static_cast<int>(banks->area->clipRect.x) + 2;
    const int bandY = top + static_cast<int>(textTop(banks) + first->top);
    const int bandWidth = static_cast<int>(banks->area->clipRect.width) - 30;
    const int bandHeight = static_cast<int>(first->height);
    ASSERT_GT(bandHeight, 4);
    const std::vector<uint32_t> before = pixels(bandX, bandY, bandWidth, bandHeight);

    click(add);
    ASSERT_TRUE(serveUntil([&] { return !banks->editBoxName.isEmpty(); })) << "no name box for the new bank";
    ASSERT_EQ(manager->userBanks.size(), 2u);
    EXPECT_EQ(banks->wrapper->selectedParagraph, 3);
    EXPECT_EQ(banks->editingParagraph, 3);
    auto* box = dynamic_cast<CView*>(banks->findObject(banks->editBoxName));
    ASSERT_NE(box, nullptr);
    serveFor(300);
    banks->wrapper->update();
    const CTextParagraph* row = banks->wrapper->getParagraph(3);
    ASSERT_FALSE(row->lines.empty());
    const double rowTop = textTop(banks) + row->lines.front()->top;
    const double rowBottom = rowTop + row->height;
    const CRealRect& boxRect = box->area->clipRect;
    EXPECT_GE(boxRect.y, rowTop - 1) << "the name box starts above the new row";
    EXPECT_LE(boxRect.y + boxRect.height, rowBottom + 1) << "the name box reaches below the new row";
    EXPECT_EQ(pixels(bandX, bandY, bandWidth, bandHeight), before) << "the name box is drawn over the Session Bank";

    // The typed name goes to the new bank.
    tap(XK_End);
    tap(XK_2);
    tap(XK_Return);
    EXPECT_TRUE(serveUntil([&] {
        return manager->userBanks.size() == 2 && manager->userBanks[1]->name == CString("Bank2");
    }));
    EXPECT_EQ(manager->userBanks[0]->name, CString("Mine"));
}

// A name box that has closed leaves the list's clicks as they were: a single click on the
// renamed row, still selected, opens its name box again, and one on another row selects it.
// Only a click beside the box, which ends the edit, is the edit's own: it opens no box.
TEST_F(X11EditorClicks, TheFirstClickAfterANameBoxClosesIsTheLists)
{
    CPresetManager* manager = openManagerShowingUserBank();
    ASSERT_NE(manager, nullptr);
    CTextView* presets = manager->presetListView;
    int x = 0, y = 0;

    // The screen pixels of row's band, as the list is scrolled now.
    auto rowBand = [&](int row) {
        presets->wrapper->update();
        const CTextParagraph* paragraph = presets->wrapper->getParagraph(row);
        int left = 0, top = 0;
        windowOrigin(presets, left, top);
        return pixels(left + static_cast<int>(presets->area->clipRect.x) + 2,
                      top + static_cast<int>(textTop(presets) + paragraph->top),
                      static_cast<int>(presets->area->clipRect.width) - 30, static_cast<int>(paragraph->height));
    };

    // The rows lie in the list's upper half, shown without scrolling. NoSymbol: the box is
    // closed by a click on its row, in the list's left border beside the box.
    struct Case { const char* what; KeySym key; int edited; const char* storedName; int other; };
    const Case cases[] = {
        {"Return accepts the name", XK_Return, 1, "582k:Soft Snare2", 3},
        {"Escape cancels the edit", XK_Escape, 2, "582k:Tight Hats", 4},
        {"a click beside the box accepts the name", NoSymbol, 3, "582k:Room Toms2", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rowPoint(presets, c.edited, x, y);
        clickAt(x, y);
        ASSERT_EQ(presets->wrapper->selectedParagraph, c.edited);
        // Later than a double click: the second click on the selected row opens its name box.
        serveFor(600);
        clickAt(x, y);
        ASSERT_TRUE(serveUntil([&] { return !presets->editBoxName.isEmpty(); })) << "no name box";
        tap(XK_End);
        tap(XK_2);
        if (c.key != NoSymbol) {
            tap(c.key);
        } else {
            int edgeX = 0, edgeY = 0;
            windowOrigin(presets, edgeX, edgeY);
            clickAt(edgeX + static_cast<int>(presets->area->clipRect.x) + 2, y);
        }
        ASSERT_TRUE(serveUntil([&] { return presets->editBoxName.isEmpty(); })) << "the name box stays open";
        EXPECT_TRUE(serveUntil([&] {
            return manager->userBanks.size() == 1 &&
                   manager->userBanks[0]->presets[c.edited]->name == CString(c.storedName);
        })) << pwtest::str(manager->userBanks[0]->presets[c.edited]->name);
        // Past the box's delay: what closed it opened no other.
        serveFor(900);
        ASSERT_TRUE(presets->editBoxName.isEmpty()) << "the edit's end opened a name box";
        ASSERT_EQ(presets->wrapper->selectedParagraph, c.edited);

        // One click on the renamed row: its name box, drawn over it.
        moveTo(x, y);
        serveFor(200);
        const std::vector<uint32_t> beforeBox = rowBand(c.edited);
        clickAt(x, y);
        EXPECT_TRUE(serveUntil([&] { return !presets->editBoxName.isEmpty(); }, 1500))
            << "the first click on the row was swallowed";
        EXPECT_EQ(presets->editingParagraph, c.edited);
        serveFor(200);
        EXPECT_TRUE(rowBand(c.edited) != beforeBox) << "no name box is drawn over the row";
        tap(XK_Escape);
        ASSERT_TRUE(serveUntil([&] { return presets->editBoxName.isEmpty(); })) << "Escape leaves the box open";

        // One click on another row, hovered before: it is selected and drawn so.
        rowPoint(presets, c.other, x, y);
        moveTo(x, y);
        serveFor(200);
        const std::vector<uint32_t> hovered = rowBand(c.other);
        clickAt(x, y);
        EXPECT_EQ(presets->wrapper->selectedParagraph, c.other) << "the first click on another row was swallowed";
        EXPECT_EQ(manager->selectedPresetRow(), c.other);
        serveFor(200);
        EXPECT_TRUE(rowBand(c.other) != hovered) << "the row is not drawn selected";
    }
}

// A press beside a bank's name box, dragged off the window, ends the rename there: the next
// click on the renamed bank, still selected, opens its name box again.
TEST_F(X11EditorClicks, ARenameEndedByAPressDraggedOffTheListLeavesTheNextClickToIt)
{
    CPresetManager* manager = openManagerOnUserBank();
    ASSERT_NE(manager, nullptr);
    CTextView* banks = manager->bankListView;
    ASSERT_NE(banks, nullptr);
    serveFor(1300);
    int x = 0, y = 0;
    rowPoint(banks, 2, x, y);
    clickAt(x, y);
    ASSERT_EQ(banks->wrapper->selectedParagraph, 2);
    int left = 0, top = 0;
    windowOrigin(banks, left, top);
    int wx = 0, wy = 0, width = 0, height = 0;
    windowRect(banks, wx, wy, width, height);
    const int offX = wx + width + 20 < DisplayWidth(host, DefaultScreen(host)) ? wx + width + 20 : wx - 20;
    ASSERT_GE(offX, 0) << "no room beside the window";

    // Later than a double click: the second click on the selected row opens its name box.
    serveFor(600);
    clickAt(x, y);
    ASSERT_TRUE(serveUntil([&] { return !banks->editBoxName.isEmpty(); })) << "no name box";
    tap(XK_End);
    tap(XK_2);
    moveTo(left + static_cast<int>(banks->area->clipRect.x) + 2, y);
    XTestFakeButtonEvent(host, 1, True, CurrentTime);
    serveFor(40);
    moveTo(offX, y);
    XTestFakeButtonEvent(host, 1, False, CurrentTime);
    ASSERT_TRUE(serveUntil([&] { return banks->editBoxName.isEmpty(); })) << "the name box stays open";
    EXPECT_TRUE(serveUntil([&] {
        return manager->userBanks.size() == 1 && manager->userBanks[0]->name == CString("Mine2");
    })) << pwtest::str(manager->userBanks[0]->name);
    // Past the box's delay: the press that ended the edit opened no other.
    serveFor(900);
    ASSERT_TRUE(banks->editBoxName.isEmpty()) << "the edit's end opened a name box";
    ASSERT_EQ(banks->wrapper->selectedParagraph, 2);

    clickAt(x, y);
    EXPECT_TRUE(serveUntil([&] { return !banks->editBoxName.isEmpty(); }, 1500))
        << "the first click on the bank was swallowed";
    EXPECT_EQ(banks->editingParagraph, 2);
    tap(XK_Escape);
    EXPECT_TRUE(serveUntil([&] { return banks->editBoxName.isEmpty(); })) << "Escape leaves the box open";
}

// Load and Save without a dialog program: a message window names what to install.
TEST_F(X11EditorClicks, LoadAndSaveWithoutADialogProgramShowTheMessageWindow)
{
    CPresetManager* manager = openManagerOnUserBank();
    ASSERT_NE(manager, nullptr);
    // A PATH without folders: neither zenity nor kdialog can be found.
    setenv("PATH", "", 1);
    int x = 0, y = 0;
    rowPoint(manager->bankListView, 2, x, y);
    clickAt(x, y);

    for (const char* button : {".c.presets.buttons.load", ".c.presets.buttons.save", ".c.banks.buttons.load",
                               ".c.banks.buttons.save"}) {
        SCOPED_TRACE(button);
        auto* view = dynamic_cast<CView*>(manager->findObject(CString(button)));
        ASSERT_NE(view, nullptr);
        ASSERT_FALSE(view->isDisabled());
        click(view);
        CObject* message = nullptr;
        ASSERT_TRUE(serveUntil([&] {
            message = findMessageWindow(editor->root);
            return message != nullptr;
        })) << "no message window";
        const std::string text = pwtest::str(message->getAttrString(CString("title-message")));
        EXPECT_NE(text.find("zenity"), std::string::npos) << text;
        EXPECT_NE(text.find("Install"), std::string::npos) << text;
        // The window is on screen.
        auto* renderer = dynamic_cast<CWindowRenderer*>(message->findObject(CString(".window-renderer")));
        ASSERT_NE(renderer, nullptr);
        windows.push_back(renderer);
        XWindowAttributes attributes{};
        EXPECT_TRUE(serveUntil([&] {
            return XGetWindowAttributes(host, static_cast<Window>(renderer->window), &attributes) &&
                   attributes.map_state == IsViewable;
        }));
        // Closed with its button, as a user closes it; its renderer is served no more from the
        // release on.
        auto* close = dynamic_cast<CView*>(message->findObject(CString(".panel.buttons.close")));
        ASSERT_NE(close, nullptr);
        int cx = 0, cy = 0;
        screenPoint(close, close->area->clipRect.width / 2, close->area->clipRect.height / 2, cx, cy);
        moveTo(cx, cy);
        XTestFakeButtonEvent(host, 1, True, CurrentTime);
        serveFor(40);
        windows.pop_back();
        XTestFakeButtonEvent(host, 1, False, CurrentTime);
        EXPECT_TRUE(serveUntil([&] { return findMessageWindow(editor->root) == nullptr; }));
        serveFor(200);
    }
}

// The settings page scrolls with the wheel wherever the pointer is on it, over its texts and
// its buttons as over the bar beside them.
TEST_F(X11EditorClicks, TheWheelScrollsTheSettingsPageFromAnywhereOnIt)
{
    CView* page = openSettingsPage();
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(HasFailure());
    ASSERT_LT(page->getAttrReal(CString("ratio-y")), 1.0) << "the page fits: nothing to scroll";
    ASSERT_EQ(page->getAttrReal(CString("offset-y")), 0.0);

    auto pagePixels = [&] { return viewPixels(page); };
    for (const char* over : {".credits.about", ".credits.button-vendor"}) {
        SCOPED_TRACE(over);
        auto* view = dynamic_cast<CView*>(page->findObject(CString(over)));
        ASSERT_NE(view, nullptr);
        int x = 0, y = 0;
        screenPoint(view, view->area->clipRect.width / 2, view->area->clipRect.height / 2, x, y);
        moveTo(x, y);
        const std::vector<uint32_t> before = pagePixels();
        // A notch toward the user: the page moves up a tenth of its content.
        wheel(5);
        EXPECT_TRUE(serveUntil([&] { return page->getAttrReal(CString("offset-y")) > 0.05; }))
            << "offset " << page->getAttrReal(CString("offset-y"));
        serveFor(200);
        EXPECT_NE(pagePixels(), before) << "the page is drawn where it was";
        // A notch away from the user: back at the start.
        wheel(4);
        EXPECT_TRUE(serveUntil([&] { return page->getAttrReal(CString("offset-y")) < 1e-6; }))
            << "offset " << page->getAttrReal(CString("offset-y"));
        serveFor(200);
        // The pointer moved a little, so that the hover follows the content back.
        moveTo(x + 1, y);
        EXPECT_EQ(pagePixels(), before);
    }
}

// A notch of the wheel scrolls the settings page under a pointer that stays still: the button
// the content brings under the pointer takes the hover, and the one that was there gives it
// up, each drawn as it is when the pointer moves onto it or away from it. Down a notch, then
// back up, so that the hover moves to another button and then back to the first.
TEST_F(X11EditorClicks, TheHoverFollowsTheSettingsPageScrolledUnderAStillPointer)
{
    CView* page = openSettingsPage();
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(HasFailure());
    ASSERT_LT(page->getAttrReal(CString("ratio-y")), 1.0) << "the page fits: nothing to scroll";
    ASSERT_EQ(page->getAttrReal(CString("offset-y")), 0.0);
    // Buttons of the credits, 30 pixels apart: a notch moves the page by a tenth of its
    // content, more than that, so the pointer lands on another of them.
    std::vector<CView*> buttons;
    for (const char* name : {".credits.button-vendor", ".credits.button-productsurvey", ".credits.button-check",
                             ".credits.button-whatsnew", ".credits.button-global-settings"}) {
        buttons.push_back(dynamic_cast<CView*>(page->findObject(CString(name))));
        ASSERT_NE(buttons.back(), nullptr) << name;
    }
    const CString hover("hover");
    int left = 0, top = 0;
    windowOrigin(page, left, top);
    // The button whose whole rectangle is shown and holds the screen point, from the layout.
    auto buttonAt = [&](int x, int y) -> CView* {
        for (CView* button : buttons) {
            const CRealRect& r = button->area->clipRect;
            if (r.height == button->area->totalRect.height && x >= left + r.x && x < left + r.x + r.width &&
                y >= top + r.y && y < top + r.y + r.height)
                return button;
        }
        return nullptr;
    };
    // Away from the page: over the window's caption.
    auto* caption = dynamic_cast<CView*>(page->parentView->findObject(CString(".caption")));
    ASSERT_NE(caption, nullptr);
    int awayX = 0, awayY = 0;
    screenPoint(caption, caption->area->clipRect.width / 2, caption->area->clipRect.height / 2, awayX, awayY);

    // The pointer on the third button, which stays in view a notch further down.
    int x = 0, y = 0;
    screenPoint(buttons[2], buttons[2]->area->clipRect.width / 2, buttons[2]->area->clipRect.height / 2, x, y);
    moveTo(x, y);
    ASSERT_TRUE(serveUntil([&] { return buttons[2]->isStateActive(hover); })) << "the button shows no hover";

    struct Step { const char* what; unsigned button; };
    const Step steps[] = {
        {"a notch toward the user: the page moves up", 5},
        {"a notch away from the user: the page moves back", 4},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        CView* old = buttonAt(x, y);
        ASSERT_NE(old, nullptr);
        ASSERT_TRUE(old->isStateActive(hover));
        const double offset = page->getAttrReal(CString("offset-y"));
        wheel(step.button);
        ASSERT_TRUE(serveUntil([&] { return std::abs(page->getAttrReal(CString("offset-y")) - offset) > 0.05; }))
            << "the page does not scroll";
        serveFor(200);
        CView* now = buttonAt(x, y);
        ASSERT_NE(now, nullptr) << "no whole button under the pointer";
        ASSERT_NE(now, old) << "the same button under the pointer";
        ASSERT_EQ(old->area->clipRect.height, old->area->totalRect.height) << "the old button is not in view";

        EXPECT_TRUE(now->isStateActive(hover)) << "the button under the pointer shows no hover";
        EXPECT_FALSE(old->isStateActive(hover)) << "the button the pointer left keeps its hover";
        const std::vector<uint32_t> oldDrawn = viewPixels(old);
        const std::vector<uint32_t> nowDrawn = viewPixels(now);
        // Each drawn as a pointer that moves draws it, the page where it is now.
        moveTo(awayX, awayY);
        ASSERT_TRUE(serveUntil([&] { return !now->isStateActive(hover); }));
        serveFor(200);
        EXPECT_EQ(oldDrawn, viewPixels(old)) << "the button the pointer left is drawn hovered";
        EXPECT_NE(nowDrawn, viewPixels(now)) << "the button under the pointer is drawn plain";
        moveTo(x, y);
        ASSERT_TRUE(serveUntil([&] { return now->isStateActive(hover); }));
        serveFor(200);
        EXPECT_EQ(nowDrawn, viewPixels(now)) << "the button under the pointer is drawn otherwise than on a move";
    }
}
