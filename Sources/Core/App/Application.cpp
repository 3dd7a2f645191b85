/*
 * Defines the process-wide start-up values, the holder whose deletion ends the application object,
 * and the reading of the stored interface scale. readUiScale fetches the text, parseUiScaleText
 * checks its form and computes a number, and readUiScale alone then applies the range. The holder
 * reaches the application object through the global pointer, not a member.
 */
#include "Core/App/Application.h"

#include "Core/Base/CAllocator.h"
#include "Core/Base/CDebugLog.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/CFpuGuard.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CString.h"

namespace brv {

const void* g_moduleHandle = nullptr;
CApplication* g_application = nullptr;
double g_uiScale = 1.0;
CStartupHolder* g_startupHolder = nullptr;

// ---------------------------------------------------------------------------------------
// The start-up holder

CStartupHolder::~CStartupHolder()
{
    CFpuGuard guard;
    if (g_application != nullptr) {
        CApplication::finalize(g_application);
        // The global outlives the object, so a later holder's destructor must find null here
        // rather than delete twice.
        g_application = nullptr;
    }
}

// Because this is noexcept, a null result makes the new expression skip the constructor and yield
// null.
void* CStartupHolder::operator new(size_t n) noexcept
{
    return allocateBlock(n);
}

void CStartupHolder::operator delete(void* block)
{
    freeBlock(block);
}

// ---------------------------------------------------------------------------------------
// The user-interface scale

void readUiScale(double* scale)
{
    const CString text = CLocalData::instance().loadString(CString("ui-scale"), CString("1.0"));
    // Parsed into a local, so an out-of-range number never reaches *scale.
    double value = 0.0;
    *scale = 1.0;
    if (!parseUiScaleText(text, &value))
        return;
    // The comparisons also refuse the infinities and NaN an absurdly long digit run gives.
    if (value >= kUiScaleMin && value <= kUiScaleMax) {
        *scale = value;
        return;
    }
    // One line, no location: a setting the user can mend, not a fault of the code.
    CString line("The stored interface scale \"");
    line.append(text);
    line.append("\" is outside 0.5 to 2.0; the editor is drawn at 1.0.");
    if (line.isWide())
        line.narrow();  // the log's lines are 8-bit
    debugLog(line);
}

bool parseUiScaleText(const CString& text, double* value)
{
    bool negative = false;
    bool separator = false;
    double integerPart = 0.0;
    double fractionDigits = 0.0;
    double divisor = 1.0;
    for (int32_t i = 0; i < text.length(); ++i) {
        uint32_t c = text.unitAt(i);
        if (c >= '0' && c <= '9') {
            double digit = static_cast<double>(c - '0');
            if (separator) {
                fractionDigits = fractionDigits * 10.0 + digit;
                divisor *= 10.0;
            } else {
                integerPart = integerPart * 10.0 + digit;
            }
        } else if (c == '-' && i == 0) {
            // Kept apart until the end: in "-0.5" the integer part is 0 and could not carry the
            // sign.
            negative = true;
        } else if ((c == '.' || c == ',') && !separator) {
            separator = true;
        } else {
            return false;
        }
    }
    // "1,25" gives 1 + 25 / 100 = 1.25; without fraction digits this adds 0 / 1.
    double result = integerPart + fractionDigits / divisor;
    *value = negative ? -result : result;
    return true;
}

} // namespace brv
