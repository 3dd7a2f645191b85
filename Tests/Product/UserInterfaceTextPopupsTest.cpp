// The user-interface document's text-view windows in the editor's tree as opening the editor
// builds it: the on-screen keyboard typing into a field, the in-place edit box, a popup list
// of the quick routing presets and the release notes.

#include <gtest/gtest.h>

#include <string>

#include "Core/Objects/CObject.h"
#include "FieldEditor.h"
#include "Support/TestSupport.h"
#include "UI/Text/CTextView.h"

using namespace brv;

namespace {

using Editor = producttest::FieldEditor;

} // namespace
