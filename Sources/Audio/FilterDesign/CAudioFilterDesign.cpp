#include "Audio/FilterDesign/CAudioFilterDesign.h"

#include "Audio/FilterDesign/CAudioFilterSection.h"

namespace brv {

CAudioFilterDesign::~CAudioFilterDesign()
{
    clear();
    for (int i = spares.count() - 1; i >= 0; --i)
        delete spares[i];
    spares.destroy();
    sections.destroy();
}

CAudioFilterSection* CAudioFilterDesign::appendSection()
{
    if (!sections.reserve(sections.count() + 1))
        return nullptr;
    if (spares.isEmpty()) {
        // The spare list keeps room for every section made, so that clear never grows it.
        if (!spares.reserve(made() + 1))
            return nullptr;
        return appendOwned(sections, new CAudioFilterSection());
    }
    CAudioFilterSection* section = spares[spares.count() - 1];
    spares.removeAt(spares.count() - 1);
    sections.append(section);
    return section;
}

void CAudioFilterDesign::clear()
{
    for (int i = sections.count() - 1; i >= 0; --i) {
        sections[i]->empty();
        // Never fails: appendSection gave the spare list room for every section.
        if (spares.append(sections[i]) == nullptr)
            delete sections[i];
    }
    sections.resize(0);
    delay = 0;
}

bool CAudioFilterDesign::reserveSections(int32_t count)
{
    if (!sections.reserve(count) || !spares.reserve(count))
        return false;
    while (made() < count) {
        auto* section = new CAudioFilterSection();
        if (section == nullptr)
            return false;
        spares.append(section);
    }
    return true;
}

} // namespace brv
