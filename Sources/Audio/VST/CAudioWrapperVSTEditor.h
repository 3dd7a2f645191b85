#pragma once

#include <cstdint>

#include "Audio/VST/AEffEditor.h"
#include "Core/Base/CLiveCount.h"

namespace brv {

class AudioEffect;
class CObject;

/// How the editor drives the main window's renderer, a class of the user-interface layer
/// above this one: the product fills the table once, before it creates instances
/// (setRendererAccess). Without a table the editor opens nothing.
struct CEditorRendererAccess
{
    /// object when it is a window renderer, else null.
    CObject* (*asRenderer)(CObject* object) = nullptr;
    /// The host's idle call: one frame of the renderer's window.
    void (*idle)(CObject* renderer) = nullptr;
    /// The host's wheel call (negative: a turn towards the user); the renderer's answer.
    bool (*wheel)(CObject* renderer, bool negative) = nullptr;
};

/// The plug-in's editor as the host sees it: reports the editor's rectangle and, when the
/// host opens the editor inside its window, builds the editor's own object tree from
/// "UserInterface.xml" under a root of its own; passes idle and wheel calls to the main
/// window's renderer; destroys the tree when the host closes the editor.
///
/// While a tree stands the editor holds the process's one X11 display connection (the first
/// open editor opens it, the last close closes it); without a display (tests) its windows
/// are the headless window system's. Each host call runs under the floating-point guard.
///
/// A host may call the editor again from inside the editor's own call to it (a drag's begin,
/// automate and end edit, an update of the display, all made from the host's idle call):
/// such a nested idle or wheel call does nothing, and a nested close waits until the
/// outermost editor call of the thread returns, so that no tree is destroyed under the
/// handler that is still running in it.
///
/// Owned by its effect (the adapter hands it over with setEditor, which tells hosts there is
/// an editor). Every call comes on the host's user-interface thread, as do the windows and
/// timers of the tree. The tree talks to the instance only through the parameter interface,
/// whose connector it finds through the root attribute "BaseConnectorRootPtr" (rootObject
/// below, the instance's root).
class CAudioWrapperVSTEditor : public AEffEditor
{
public:
    /// effect: the owner. width, height: the editor's size in pixels (held within ERect's
    /// 16 bits). instanceRoot: the instance's root object, borrowed.
    CAudioWrapperVSTEditor(AudioEffect* effect, int32_t width, int32_t height, CObject* instanceRoot);
    /// Destroys the editor tree when one is open.
    ~CAudioWrapperVSTEditor() override;

    /// The product's renderer access, process-wide; table is borrowed for the process's life.
    static void setRendererAccess(const CEditorRendererAccess* table);

    /// Hands the host `rect`; true.
    bool getRect(vst::ERect** out) override;
    /// window: the host's parent window (an X11 window id). Builds the editor tree; true
    /// when it stands with a main-window renderer. False, with nothing left behind, when an
    /// editor is open already, window is no window (one log line), the tree cannot be built
    /// (error window) or has no renderer.
    bool open(void* window) override;
    /// Destroys the tree; the stored system window stays.
    void close() override;
    /// While open: the window system's events, the user-interface thread's messages and
    /// timers (render timers tick here, so frames follow the host's idle rate), then the
    /// main window's own idle step, then the paints the frames queued. Nothing while closed
    /// and nothing when nested in an editor call.
    void idle() override;
    /// The host's wheel value; the renderer's answer while open, else false.
    bool onWheel(float distance) override;
    /// Sets the rectangle's right and bottom edges (pixels, held within 16 bits).
    void setSize(int32_t width, int32_t height);

    /// Whether an editor tree stands (between a successful open and close).
    bool hasTree() const { return uiRoot != nullptr; }

    vst::ERect rect{};                   // top 0, left 0, bottom = height, right = width
    CObject* rootObject = nullptr;       // the instance's root, borrowed
    CObject* uiRoot = nullptr;           // owned while open
    CObject* renderer = nullptr;         // inside uiRoot while open

private:
    /// One editor call (open, close, idle, wheel) in progress on the user-interface thread;
    /// the outermost one runs the closes asked for meanwhile when it ends.
    class CCallScope
    {
    public:
        CCallScope();
        ~CCallScope();
        CCallScope(const CCallScope&) = delete;
        CCallScope& operator=(const CCallScope&) = delete;
    };

    /// Whether the thread is inside an editor call (of any instance's editor).
    static bool insideEditorCall();
    /// The close itself: destroys the tree and gives back the display.
    void closeNow();
    /// Removes this editor from the closes that wait.
    void dropPendingClose();

    void destroyTree();
    /// Gives back this editor's hold on the display connection, when it has one.
    void releaseDisplay();

    bool holdsDisplay = false;           // one of the process's holds on the X11 connection
    bool closePending = false;           // a nested close waits for the outermost call
    CAudioWrapperVSTEditor* nextPendingClose = nullptr;  // the closes that wait, a list

    BRV_COUNT_LIVE(CAudioWrapperVSTEditor);
};

} // namespace brv
