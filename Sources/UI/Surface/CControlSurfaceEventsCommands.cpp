// The control surface's commands: group copy, reset, stepping the current point, the freeform
// mode, and the point files.

#include "UI/Surface/CControlSurfaceEvents.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Core/Base/CDebugLog.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/CStringList.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Streams/CFileWriter.h"
#include "Core/Streams/CTextReaderLine.h"
#include "Other/Interface/CAudioInterfaceClient.h"
#include "UI/Controls/EventAttributes.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Windows/CFileDialog.h"
#include "UI/Windows/CFileDialogRequest.h"

namespace brv {
namespace {

using Slot = CControlSurfaceLayerRecord::Slot;

// Carries out the commands sent to a control surface: it copies parameter groups, resets
// parameters under one undo entry, steps the current point, switches freeform drawing, and
// exchanges curves with CSV files. Choosing a file and using it are separate: one handler only
// opens the dialog, another reads the path and filename from its attributes. A load collects and
// checks its points before it touches a parameter, so a rejected file leaves the curve as it was.
// File errors are freed here and end in a command of their own, while other errors go up the chain
// with fullName.
constexpr double kLowestX = 19.99;          // point files span 20 Hz …
// The bounds lie 0.01 outside 20 and 20000 and the test is strict, so both end values themselves
// pass.
constexpr double kHighestX = 20000.01;      // … 20 kHz; lines outside are skipped
constexpr double kSameX = 0.01;             // nearer x values are one point
constexpr int32_t kFileDecimals = 3;

// A missing attribute reads as an empty string, so callers can append or test the result without a
// lookup of their own.
CString attributeText(CAttrMap& attributes, const char* name)
{
    auto* node = attributes.find(CString(name));
    return node != attributes.end() ? node->value.getText() : CString();
}

/// A plain decimal number: optional leading "-", digits, at most one "." or "," and digits.
bool parsePlainNumber(const CString& text, double& out)
{
    // The fraction is gathered as a whole number with its own power of ten and divided once:
    // "12.5" gives whole 12, numerator 5 and scale 10. One division rounds less than adding tenths
    // and hundredths digit by digit.
    double whole = 0.0;
    double numerator = 0.0;
    double scale = 1.0;
    bool negative = false;
    bool inFraction = false;
    for (int32_t i = 0; i < text.length(); ++i) {
        const uint32_t c = text.unitAt(i);
        // The sign counts at index 0 only. A later "-" is rejected, as are "+", spaces, exponents
        // and a second separator.
        if (c == '-' && i == 0) {
            negative = true;
        } else if ((c == '.' || c == ',') && !inFraction) {
            inFraction = true;
        } else if (c >= '0' && c <= '9') {
            if (inFraction) {
                numerator = numerator * 10.0 + (c - '0');
                scale *= 10.0;
            } else {
                whole = whole * 10.0 + (c - '0');
            }
        } else {
            return false;
        }
    }
    // No digit is required: an empty text or a lone "-" passes as zero, which the CSV load then
    // drops by its range test. out is written only on success.
    out = whole + numerator / scale;
    if (negative)
        out = -out;
    return true;
}

// A point as read, before conversion. x is a plain number for sorting and comparing; y stays text
// until the parameter's bridge parses it.
struct FilePoint
{
    double x;
    int32_t text;   // index into the y texts
};

} // namespace

// Finds the active layer for a command and logs the command's name when there is none. Callers
// answer a null by returning without an error, so the command then has no effect.
CControlSurfaceLayerRecord* CControlSurfaceEvents::commandLayer(const char* command)
{
    CControlSurfaceLayerRecord* record = layerAt(activeLayer);
    if (record == nullptr) {
        CString line("Control surface command '");
        line.append(command);
        line.append("' without a layer // ");
        line.append(fullName);
        debugLog(line);
    }
    return record;
}

CErrorChain* CControlSurfaceEvents::onCopyGroup(CAttrMap& attributes)
{
    int32_t number = 0;
    eventInt(attributes, "text", number);
    // The attribute counts groups from 1 and the target from 0, so a value of 3 gives target 2.
    const int32_t target = number - 1;
    for (const auto& record : layers) {
        if (!record->isEditable || record->isInactive)
            continue;
        // Each layer copies through the first slot that holds a parameter, and the break keeps the
        // other slots from repeating the copy. A layer with a count parameter therefore uses that
        // one.
        for (Slot slot : {Slot::kCount, Slot::kXY, Slot::kX, Slot::kY, Slot::kBW, Slot::kDyn, Slot::kFilterMode,
                          Slot::kPrevFilterMode}) {
            if (CUIParam* param = record->params[slot]) {
                param->copyGroupTo(target);
                break;
            }
        }
    }
    return nullptr;
}

// answer travels in the request as the event name, which is what tells a load dialog's answer from
// a save dialog's.
CErrorChain* CControlSurfaceEvents::openPointFileDialog(int32_t mode, const char* answer)
{
    CFileDialogRequest request;
    request.mode = mode;
    request.initialFolder = CString(".");
    request.filters.findOrInsert(CString("csv"))->value = CString("Comma-separated values file");
    request.multiple = false;
    request.eventName = CString(answer);
    if (CErrorChain* error = CFileDialog::createDialog(this, request))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CControlSurfaceEvents::onCsvLoad()
{
    return openPointFileDialog(CFileDialogRequest::kOpen, "on-csv-load");
}

CErrorChain* CControlSurfaceEvents::onCsvSave()
{
    return openPointFileDialog(CFileDialogRequest::kSave, "on-csv-save");
}

CErrorChain* CControlSurfaceEvents::onDisableFreeformDrawing()
{
    if (commandLayer("disable-freeform-drawing") == nullptr)
        return nullptr;
    if (CErrorChain* error = setFreeformDrawing(activeLayer, false))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CControlSurfaceEvents::onToggleFreeformDrawing(CAttrMap&)
{
    CControlSurfaceLayerRecord* record = commandLayer("toggle-freeform-drawing");
    if (record == nullptr)
        return nullptr;
    if (CErrorChain* error = setFreeformDrawing(activeLayer, !record->isFreeformDrawing))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CControlSurfaceEvents::onSelNext()
{
    if (isSimpleXyParamMode)
        return nullptr;
    if (CErrorChain* error = selectNextPoint(1))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CControlSurfaceEvents::onSelPrev()
{
    if (isSimpleXyParamMode)
        return nullptr;
    if (CErrorChain* error = selectNextPoint(-1))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CControlSurfaceEvents::onReset(CAttrMap& attributes)
{
    // The client supplies the undo data, so without one nothing is reset, rather than reset with
    // no way back.
    CAudioInterfaceClient* client = interfaceClient.find();
    if (client == nullptr) {
        CString line("Control surface command 'reset' without an interface client // ");
        line.append(fullName);
        debugLog(line);
        return nullptr;
    }
    const CString title = attributeText(attributes, "title");
    int32_t group = 0;
    eventInt(attributes, "group", group);
    // A title gives the entry a fuller name: "EQ" with a group called "A" becomes "EQ (A) reset".
    CString name("Control surface reset");
    if (!title.isEmpty()) {
        CString groupName;
        client->getGroupName(groupName, group);
        name = title;
        name.append(" (");
        name.append(groupName);
        name.append(") reset");
    }
    // Has to exist before the first reset, because each resetValues call takes its id. All layers
    // share this entry, which is submitted once after the loop.
    const uint32_t undo = client->createUndoData(name, false, 0xFFFFFFFFu);
    const int32_t undoId = static_cast<int32_t>(undo);
    for (const auto& record : layers) {
        if (record->isInactive)
            continue;
        if (CUIParam* freeform = record->params[Slot::kFreeformDrawing])
            freeform->resetValues(0, true, false, freeform->currentGroup, undoId);
        // These slots pass -1 - element, a negative number for any element from 0 up: element 0
        // gives -1, element 3 gives -4.
        for (Slot slot : {Slot::kXY, Slot::kX, Slot::kY, Slot::kBW, Slot::kDyn, Slot::kFilterMode,
                          Slot::kPrevFilterMode, Slot::kCount})
            if (CUIParam* param = record->params[slot])
                param->resetValues(-1 - param->element, true, false, param->currentGroup, undoId);
    }
    client->submitUndoData(undo, CString());
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Point files

CErrorChain* CControlSurfaceEvents::onPerformCsvLoad(CAttrMap& attributes)
{
    CControlSurfaceLayerRecord* record = commandLayer("perform-csv-load");
    if (record == nullptr)
        return nullptr;
    // The conversion at the end needs the bridge, so this is settled before the file is opened.
    CUIParam* xy = record->params[Slot::kXY];
    if (xy == nullptr || xy->bridge == nullptr)
        return nullptr;
    // The two parts are joined with nothing between them, so path must bring its own trailing
    // separator.
    CString path = attributeText(attributes, "path");
    path.append(attributeText(attributes, "filename"));

    CTextReaderLine reader;
    if (CErrorChain* error = reader.open(path, CTextReaderLine::kUtf8)) {
        delete error;
        if (CErrorChain* failed = runCommand(CString("error-csv-load"), nullptr))
            return BRV_PASS(failed, fullName);
        return nullptr;
    }
    CStringList texts;
    // Text 0 is the default y of the two end points. The curve thus has points at 20 and 20000
    // even when the file names neither.
    texts.append(CString("0.0"));
    std::vector<FilePoint> points = {{20.0, 0}, {20000.0, 0}};
    // A nonzero start lets the loop run once. readLine then sets last, and a zero ends the loop
    // only after the body has handled that line.
    int32_t last = 10;
    while (last != 0) {
        CString line;
        if (CErrorChain* error = reader.readLine(line, &last)) {
            // Nothing changes on a file that could not be read whole.
            delete error;
            if (CErrorChain* failed = runCommand(CString("error-csv-load"), nullptr))
                return BRV_PASS(failed, fullName);
            return nullptr;
        }
        // The comment is cut before the trim, so "100,3 # note" becomes "100,3", and a line with
        // only a comment is empty and skipped.
        const int32_t comment = line.find('#', 0);
        if (comment >= 0)
            line = line.mid(0, comment);
        line = line.trim();
        if (line.isEmpty())
            continue;
        CStringList fields;
        line.split(fields, ',', false);
        if (fields.count() < 2)
            continue;
        double x = 0.0;
        // A header such as "freq,gain" fails here and is skipped without an error. The range test
        // is negated so that a NaN, for which both comparisons are false, is dropped too.
        if (!parsePlainNumber(fields[0], x) || !(x > kLowestX && x < kHighestX))
            continue;
        texts.append(fields[1]);
        const int32_t text = texts.count() - 1;
        // The last line for an x wins, but the stored x stays: "20.005,3" only gives the point at
        // 20 a new y. This also keeps points from lying closer than kSameX.
        auto same = std::find_if(points.begin(), points.end(),
                                 [x](const FilePoint& point) { return std::fabs(point.x - x) < kSameX; });
        if (same != points.end())
            same->text = text;
        else
            points.push_back(FilePoint{x, text});
    }
    std::stable_sort(points.begin(), points.end(), [](const FilePoint& a, const FilePoint& b) { return a.x < b.x; });

    int32_t count = 0;
    int32_t maximum = 0;
    if (CErrorChain* error = getPointCount(activeLayer, count, maximum, -1)) {
        // A layer that cannot say how many points it takes takes the simple-xy limit.
        CErrorChain::logAndFree(BRV_PASS(error, fullName));
        maximum = kSimpleXyMaxPoints;
    }
    // The two end points count as well: with a maximum of 16, a file may add 14 others. The check
    // stands ahead of the first change to the surface.
    if (static_cast<int32_t>(points.size()) > maximum) {
        if (CErrorChain* failed = runCommand(CString("error-csv-load"), nullptr))
            return BRV_PASS(failed, fullName);
        return nullptr;
    }

    if (CErrorChain* error = setFreeformDrawing(activeLayer, false))
        return BRV_PASS(error, fullName);
    changeGroup.add(xy);
    const int32_t n = static_cast<int32_t>(points.size());
    if (CUIParam* countParam = record->params[Slot::kCount]) {
        CElementValue value;
        value.v[0] = n;
        countParam->setValue(0, value, countParam->currentGroup);
    }
    std::vector<CElementValue> values(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        // x is already a number, while y goes through parseValue first. Only y is clamped here,
        // since x was limited when it was read.
        values[i].v[0] = xy->bridge->plainToNormalized(points[i].x, 0);
        double y = xy->bridge->plainToNormalized(xy->bridge->parseValue(texts[points[i].text], 1), 1);
        clampValue(y, 0.0, 1.0);
        values[i].v[1] = y;
    }
    xy->setNormalizedValues(0, n, values.data(), true, xy->currentGroup);
    changeGroup.commit(CString("CSV file load"));
    return nullptr;
}

CErrorChain* CControlSurfaceEvents::onPerformCsvSave(CAttrMap& attributes)
{
    CControlSurfaceLayerRecord* record = commandLayer("perform-csv-save");
    if (record == nullptr)
        return nullptr;
    CString path = attributeText(attributes, "path");
    path.append(attributeText(attributes, "filename"));
    CUIParam* xy = record->params[Slot::kXY];
    if (record->minMaxX.find() == nullptr || record->minMaxY.find() == nullptr || xy == nullptr)
        return nullptr;

    CString text;
    // Writes one "x,y" line per point, the form the load reads. With no points the file is written
    // empty.
    for (int32_t i = 0; i < record->pointCount; ++i) {
        // x as a plain number: the converter's "1.00k" would not read back.
        text.append(CString::fromReal(xy->getValue(i, xy->currentGroup).v[0], kFileDecimals));
        text.append(",");
        CString y;
        xy->getValueText(i, y, kFileDecimals, xy->currentGroup, 1);
        text.append(y);
        text.append("\r\n");
    }
    CString utf8;
    text.toUtf8(utf8);
    CFileWriter writer;
    // Each step runs only if the one before succeeded, and the first error is kept. After a failed
    // open or write close is not called, so a partly written file does not replace the old one.
    CErrorChain* failure = writer.open(path, 0, false);
    if (failure == nullptr)
        failure = writer.write(utf8.text8(), utf8.length());
    if (failure == nullptr)
        failure = writer.close();   // the rename over the old file happens here
    else
        writer.discard();
    if (failure != nullptr) {
        delete failure;
        if (CErrorChain* failed = runCommand(CString("error-csv-save"), nullptr))
            return BRV_PASS(failed, fullName);
    }
    return nullptr;
}

} // namespace brv
