#pragma once

// Where pwuiview lays the main window's views out: the hosted-editor tests find a control's
// place in the window from it, as the editor itself lays it out at the same size.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "Support/TestSupport.h"
#include "Tools/ToolProcess.h"

namespace pwtest {

struct Area
{
    int x = 0, y = 0, width = 0, height = 0;
};

/// The main window's views as pwuiview lists them ("Area: NAME at X, Y, W x H"), by name.
inline const std::map<std::string, Area>& mainWindowAreas()
{
    static const std::map<std::string, Area> areas = [] {
        std::map<std::string, Area> found;
        ScratchFolder scratch;
        const ToolRun run = runTool(PW_PWUIVIEW_PATH, {"draw", scratch / "areas.png", "--signal", "none", "--areas"},
                                    scratch.path);
        std::istringstream lines(run.out);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("Area:", 0) != 0)
                continue;
            std::istringstream fields(line.substr(5));
            std::string name, at;
            Area area;
            char comma = 0, times = 0;
            if (fields >> name >> at >> area.x >> comma >> area.y >> comma >> area.width >> times >> area.height)
                found[name] = area;
        }
        return found;
    }();
    return areas;
}

/// The area of the view named, failing the test when pwuiview lists none.
inline Area areaOf(const std::string& name)
{
    const auto& areas = mainWindowAreas();
    auto found = areas.find(name);
    if (found == areas.end()) {
        ADD_FAILURE() << "pwuiview lists no view " << name;
        return Area{};
    }
    return found->second;
}

} // namespace pwtest
