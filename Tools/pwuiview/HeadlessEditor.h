#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pwuiview/Picture.h"

namespace brv {
class CObject;
class CPumpManualClock;
class CWindowRenderer;
} // namespace brv

namespace pwhost {
class HostedPlugin;
} // namespace pwhost

namespace pwuiview {

/// The editor of a plug-in instance whose code is linked into the program, opened as a host
/// opens it (effEditOpen) in a stand-in for the host's window, on the headless window
/// system: its windows lay themselves out and draw into their tiles, and "paint" copies the
/// tiles into the windows' in-memory pixels, which draw() reads back.
///
/// The editor's time is the run's own clock, which only passTime moves: its animations,
/// timers and meters, and the signal the instance plays meanwhile, follow that clock and not
/// the time the run takes, so that two runs of one command line draw the same picture.
///
/// Made after the plug-in's start-up, with the process's DISPLAY cleared; closes the editor
/// (effEditClose) when destroyed. Borrows the plug-in and the clock, which lives from before
/// the start-up. The program's main thread, which is the editor's user-interface thread.
class HeadlessEditor
{
public:
    /// Throws Failure when the plug-in gives no editor rectangle or does not open.
    HeadlessEditor(pwhost::HostedPlugin& plugin, brv::CPumpManualClock& clock);
    ~HeadlessEditor();

    /// The editor rectangle the plug-in gives hosts (effEditGetRect), in pixels.
    int32_t hostRectWidth() const { return rectWidth; }
    int32_t hostRectHeight() const { return rectHeight; }

    /// The windows standing in the editor's tree, by their names below "ui" ("main-window"),
    /// the plug-in's main window first, then in tree order.
    std::vector<std::string> windowNames();

    /// A view of a window as the layout placed it: its name below the window, its depth
    /// below the window's root view (1 for the root's children) and its total rectangle in
    /// whole window pixels.
    struct Area
    {
        std::string name;
        int32_t depth = 0;
        int32_t x = 0, y = 0, width = 0, height = 0;
    };

    /// One line of a shown text view as it is drawn: where its glyphs put ink (the union of
    /// their covered pixels, in whole window pixels, whatever clips it, but for the pixels
    /// under a panel drawn over the view, as the ALT overlay of a knob: what lies under one
    /// is not shown), the view's own rectangle, and what the check of the ink needs to know.
    struct Ink
    {
        std::string name;       // the text view's name below the window
        int32_t line = 0;       // from 0, in the view's order of lines
        int32_t x = 0, y = 0, width = 0, height = 0;
        Area view;              // the text view's total rectangle (name and depth unset)
        bool disabled = false;  // the view, or the line's paragraph, is disabled
        bool scrolls = false;   // the view, or one around it, scrolls: lines may lie part-way out
        bool covered = false;   // some of its ink lies under a panel drawn over it, and is left out
        std::string text;       // the paragraph's text, mark-up included
        /// The characters its runs come from: [firstChar, endChar) of the text the paragraph
        /// shows (its text but for a password or an active prefix), drawnChars of them drawn
        /// as letters; a line that lost no character of a plain text draws endChar − firstChar.
        int32_t firstChar = 0, endChar = 0, drawnChars = 0;
    };

    /// Sets the editor's setting name (a "core:shared-attribute" of "ui.global-data" or
    /// "ui.local-data") to text as the settings window would: the text goes to the setting's
    /// store, which is the run's own settings folder, and every view linked to it follows
    /// at once. Throws Failure for a name no setting has (naming the settings) and for a
    /// text the store refuses.
    void applySetting(const std::string& name, const std::string& text);

    /// Makes the blank-separated state names of the view at path (below "ui", as
    /// "main-window.title") active at once, without morphing, as its pointer handlers or
    /// commands would. Throws Failure for a path that names no view, and when a state fails.
    /// Opens the popup window of run-time template tag from the main window's root view, as
    /// a control's "popup-toggle" would, with the extra attributes given ("popup-text-source"
    /// and the like); its window name (for draw). Throws Failure when nothing opened.
    std::string openPopup(const std::string& tag, const std::vector<std::pair<std::string, std::string>>& extra);
    void setViewStates(const std::string& path, const std::string& names);

    /// Puts a row of buttons made from the document's standard button on the main window's
    /// knob panel, one in each look a user meets: "Normal", "Hovered" (the pointer over it),
    /// "Pushed" (pressed), "Active" (switched on) and "Disabled". Throws Failure when the
    /// panel is missing or a button cannot be made or shown so.
    void addSampleButtons();

    /// Shows text in the error-message window that the main window opens for a failed
    /// operation, as a view does (CView::showErrorPopup, copying allowed); returns the
    /// window's name (as windowNames gives it). Throws Failure when no window opens.
    std::string showError(const std::string& text);

    /// Lays the window named out and moves the pointer to (x, y) of its pixels, as the
    /// window system reports a move, then lets the window's animations run their course: the
    /// view under it is hovered and its hint shown.
    /// Throws Failure for a name no window has and for a move that fails.
    void movePointer(const std::string& name, int32_t x, int32_t y);

    /// Makes host input i (from 0) feed the editor's internal channel channels[i] (from 1;
    /// 0 feeds none), as the routing window sets it; inputs beyond the list keep theirs.
    /// Throws Failure when the editor has no input routing or the plug-in has fewer inputs.
    void setInputRouting(const std::vector<int32_t>& channels);

    /// The pointer moved to (x, y) of the window named and the left button pressed there with
    /// ALT held, then moved 6 pixels up with both held, through the window's own pointer
    /// input as the window system reports it; the window's animations then run their course
    /// (a knob so dragged shows its overlay of the active groups) while kAnimationsMs pass.
    /// The button stays held.
    /// Throws Failure for a name no window has and for an event the window refuses.
    void altDrag(const std::string& name, int32_t x, int32_t y);

    /// One idle call as a host's editor thread makes it (effEditIdle): the window events and
    /// the due timers run (the meters' exchange among them), and a frame may be drawn.
    void pump();

    /// What plays while time passes: called with the clock's time (ms) each step is about to
    /// reach, it has the instance process its audio up to that time, and returns once done.
    /// None unless set.
    void setPlayer(std::function<void(uint32_t untilMs)> player);

    /// Lets ms of the editor's time pass, in steps of kStepMs as a host's idle calls come:
    /// at each step the player (when set) plays up to the step's time, the clock moves on
    /// and one idle call follows (pump); the window named also, when given, is laid out
    /// and drawn. Throws Failure for a frame that fails.
    void passTime(int32_t ms, const std::string& also = std::string());

    /// Runs frames of the window named (as windowNames gives it) until one paints nothing
    /// new, and returns the window's pixels; areas, when given, receive its shown views,
    /// each before its children; inks, when given, the lines of its shown text views that
    /// put ink where the view can show it and no panel drawn over it hides it all. Throws Failure for a name no window has and for a frame
    /// that fails.
    Picture draw(const std::string& name, std::vector<Area>* areas, std::vector<Ink>* inks = nullptr);

    /// Frames a window is given to settle: layout, the first drawing and its paint take two.
    static constexpr int kMostFrames = 16;
    /// How far altDrag moves the pointer up, in window pixels: the start of a drag.
    static constexpr int32_t kAltDragRise = 6;
    /// What altDrag and movePointer let pass for the window's animations (the longest takes
    /// 0.3 s), in ms.
    static constexpr int kAnimationsMs = 400;
    /// The time between two idle calls of passTime, in ms: a host calls about 200 times a
    /// second, more often than any timer of the editor ticks.
    static constexpr int32_t kStepMs = 5;

private:
    brv::CObject* editorRoot();
    /// The open window name after a frame has laid it out, with its place on the screen
    /// (left, top); a Failure when it is not open.
    brv::CWindowRenderer* laidOutWindow(const std::string& name, int32_t& left, int32_t& top);
    brv::CWindowRenderer* rendererOf(const std::string& name);

    pwhost::HostedPlugin& plugin;
    brv::CPumpManualClock& clock;
    std::function<void(uint32_t)> player;
    int32_t rectWidth = 0;
    int32_t rectHeight = 0;

    HeadlessEditor(const HeadlessEditor&) = delete;
    HeadlessEditor& operator=(const HeadlessEditor&) = delete;
};

} // namespace pwuiview
