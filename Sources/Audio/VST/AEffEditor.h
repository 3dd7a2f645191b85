#pragma once

#include <cstdint>

#include "Audio/VST/VstAbi.h"
#include "Core/Base/CAllocator.h"

namespace brv {

class AudioEffect;

/// A key the host passes to an open editor: the character, the host's virtual key code and
/// its modifier bits, as the dispatcher receives them (index, value, opt).
struct CEditorKey
{
    int32_t character = 0;
    uint8_t virtualKey = 0;
    uint8_t modifiers = 0;
};

/// The editor side of a VST 2.4 effect: the object the host's editor opcodes reach.
/// Owned by its effect (AudioEffect deletes the editor it holds); made with new from the
/// framework allocator. Every call comes on the
/// host's user-interface thread. This base answers as an effect without a user interface:
/// no rectangle, nothing opens, keys, wheel and knob mode are not taken.
class AEffEditor : public CPooled
{
public:
    /// effect: borrowed; the effect owns this editor.
    explicit AEffEditor(AudioEffect* effect) : effect(effect) {}
    virtual ~AEffEditor() = default;

    /// The effect this editor belongs to.
    virtual AudioEffect* getEffect() { return effect; }
    /// Hands the host the editor's rectangle in pixels; the pointer stays valid while the
    /// editor lives. False (and *rect untouched) when there is none.
    virtual bool getRect(vst::ERect** rect);
    /// The host's parent window (an X11 window id on Linux): stored as the system window.
    /// True when the editor is now open.
    virtual bool open(void* window);
    /// The host closes the editor window.
    virtual void close();
    /// Whether an editor window is open.
    virtual bool isOpen() { return systemWindow != nullptr; }
    /// The host's idle call: time for the editor's own work.
    virtual void idle() {}
    /// A key the host forwards; true when the editor took it.
    virtual bool onKeyDown(CEditorKey& key);
    virtual bool onKeyUp(CEditorKey& key);
    /// A wheel turn the host forwards (negative: towards the user); true when taken.
    virtual bool onWheel(float distance);
    /// The host's knob mode (0 circular, 1 relative circular, 2 linear); true when taken.
    virtual bool setKnobMode(int32_t mode);

protected:
    AudioEffect* effect = nullptr; // borrowed: the owner
    void* systemWindow = nullptr;  // the host's parent window while open

private:
    AEffEditor(const AEffEditor&) = delete;
    AEffEditor& operator=(const AEffEditor&) = delete;
};

} // namespace brv
