#include "Audio/FilterDesign/CAudioFilterDesign.h"

#include "Audio/FilterDesign/CAudioFilterSection.h"

namespace brv {

CAudioFilterDesign::~CAudioFilterDesign()
{
    clear();
}

CAudioFilterSection* CAudioFilterDesign::appendSection()
{
    return appendOwned(sections, new CAudioFilterSection());
}

void CAudioFilterDesign::clear()
{
    for (int i = sections.count() - 1; i >= 0; --i)
        delete sections[i];
    sections.destroy();
    delay = 0;
}

} // namespace brv
