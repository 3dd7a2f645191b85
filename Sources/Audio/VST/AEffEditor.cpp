/*
 * Gives the answers of an editor with no interface of its own: open only remembers the host's
 * window and close forgets it, which isOpen tests, while the rest refuse.
 */
#include "Audio/VST/AEffEditor.h"

namespace brv {

bool AEffEditor::getRect(vst::ERect** rect)
{
    (void)rect;
    return false;
}

bool AEffEditor::open(void* window)
{
    systemWindow = window;
    return false;
}

void AEffEditor::close()
{
    systemWindow = nullptr;
}

bool AEffEditor::onKeyDown(CEditorKey& key)
{
    (void)key;
    return false;
}

bool AEffEditor::onKeyUp(CEditorKey& key)
{
    (void)key;
    return false;
}

bool AEffEditor::onWheel(float distance)
{
    (void)distance;
    return false;
}

bool AEffEditor::setKnobMode(int32_t mode)
{
    (void)mode;
    return false;
}

} // namespace brv
