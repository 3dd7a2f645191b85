#include "Audio/Modules/CModFilterFIR.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Audio/FFT/QWELTConvolution.h"
#include "Audio/FFT/QWELTImpulseChain.h"
#include "Audio/FilterDesign/CAudioFilterGen.h"
#include "Audio/FilterDesign/CAudioFilterGenArray.h"
#include "Audio/FilterDesign/CAudioFilterSection.h"
#include "Audio/Graph/CAudioParamValue.h"
#include "Audio/Graph/CAudioProcessTerminalBase.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Modules/ModuleParamValues.h"
#include "Audio/Modules/QWELTConvolutionHolder.h"
#include "Core/Base/CDebugLog.h"

namespace brv {

namespace {

constexpr const char* kOwnNames[] = {"count", "index", "latency", "fixsr"};
constexpr const char* kPointNames[] = {"points", "points2", "points3"};
constexpr const char* kElementCountNames[] = {"element-count", "element-count2", "element-count3"};

// A FIR coefficient set: a stage without kernels and without feedback; its taps are forward.
bool isCoefficientSet(const CAudioFilterSection* stage)
{
    return stage != nullptr && stage->kernels == nullptr && stage->feedback.isEmpty();
}

} // namespace

CModFilterFIRModule::~CModFilterFIRModule()
{
    dropHolder();
}

void CModFilterFIRModule::init(QWELTContext*, CAudioProcessDefBase*, CAudioProcessEnv*)
{
    bindParam(kFilterFIRCount, &countSlot, &countChanged);
    bindParam(kFilterFIRIndex, &indexSlot, &indexChanged);
    bindParam(kFilterFIRLatency, &latencySlot, &latencyChanged);
    bindParam(kFilterFIRFixSR, &fixsrSlot, &fixsrChanged);
}

int32_t CModFilterFIRModule::blockOrderOf(double latency)
{
    if (std::isnan(latency))
        return kDefaultOrder;
    return std::clamp(moduleMode(latency), kLowestOrder, kHighestOrder);
}

void CModFilterFIRModule::update()
{
    if (needsInit)
        keepFirstChannelOnly(*this);
    if (inputsPending) {
        initInputs(kOwnNames, 4);
        addPointEntries();
    }
    design();
}

void CModFilterFIRModule::addPointEntries()
{
    for (int32_t p = 0; p < 3; ++p) {
        const auto* found = inputMap.find(CString(kPointNames[p]));
        pointInputs[p] = found != nullptr ? found->value : -1;
    }
    if (pointInputs[0] < 0)
        return;
    const int32_t inputs = inputSlots.count();
    // Each entry is added only when no allocation has its name: the allocation's value wins.
    auto addEntry = [&](const char* entryName) -> int32_t {
        const CString key(entryName);
        if (inputMap.find(key) != nullptr)
            return -1;
        auto* node = inputMap.findOrInsert(key);
        if (node == nullptr)
            return -1;
        node->value = inputs + extraCount;
        return inputs + extraCount++;
    };
    elementSizeEntry = addEntry("element-size");
    elementCountEntries[0] = addEntry(kElementCountNames[0]);
    if (pointInputs[1] >= 0)
        elementCountEntries[1] = addEntry(kElementCountNames[1]);
    if (pointInputs[2] >= 0)
        elementCountEntries[2] = addEntry(kElementCountNames[2]);
}

double* CModFilterFIRModule::gatherPoints(double* out)
{
    double* points = nullptr;
    int64_t pointValues = 0;    // reals behind points
    int32_t k = 0;              // point inputs seen
    int32_t total = 0;          // their elements so far (E)
    joinedPoints.resize(0);
    for (int32_t p = 0; p < 3; ++p) {
        if (pointInputs[p] < 0)
            continue;
        const CAudioParamValue* slot = inputSlots[pointInputs[p]];
        const int32_t g = slot != nullptr && slot->useGroup0 ? 0 : group;
        const int32_t c = slot != nullptr ? std::max(slot->storage.layout.elementSize, 0) : 0;
        int32_t a = 0;
        double* data = nullptr;
        // Point data always starts at the group's first element: the element offset is not
        // applied.
        if (moduleParamHasValues(slot) && g >= 0 && g < slot->storage.groupCount) {
            data = slot->storage.groupValues[g];
            a = data != nullptr ? std::max(slot->storage.elementCounts[g], 0) : 0;
        }
        if (k == 0) {
            if (elementSizeEntry >= 0)
                out[elementSizeEntry] = c;
            points = a == 0 ? nullptr : data;
            pointValues = int64_t{c} * a;
        } else {
            const int64_t head = int64_t{c} * total;
            const int64_t size = head + int64_t{c} * a;
            if (size > 0x3FFFFFFF)
                break;
            if (k == 1) {
                // The earlier data may be a slot's values of another element size: only what
                // it holds is copied, the rest of the head stays zero.
                if (!joinedPoints.resize(static_cast<int>(size)))
                    break;
                const int64_t kept = std::min(head, pointValues);
                if (kept > 0 && points != nullptr)
                    std::memmove(joinedPoints.data(), points, sizeof(double) * static_cast<size_t>(kept));
                std::fill(joinedPoints.data() + kept, joinedPoints.data() + head, 0.0);
            } else if (!joinedPoints.resize(static_cast<int>(size))) {
                break;
            }
            if (a > 0)
                std::memcpy(joinedPoints.data() + head, data, sizeof(double) * static_cast<size_t>(int64_t{c} * a));
            points = total + a == 0 ? nullptr : joinedPoints.data();
            pointValues = size;
        }
        if (elementCountEntries[k] >= 0)
            out[elementCountEntries[k]] = a;
        ++k;
        total += a;
    }
    return points;
}

void CModFilterFIRModule::setOutputLatency(int32_t frames)
{
    if (outputCount < 1)
        return;
    if (outputs[0].latency != frames && terminal != nullptr)
        terminal->outputsDirty = 1;
    outputs[0].latency = frames;
}

void CModFilterFIRModule::dropHolder()
{
    delete holder;
    holder = nullptr;
}

void CModFilterFIRModule::design()
{
    dropHolder();
    setOutputLatency(latency);
    if (genArray == nullptr || !inputsReady())
        return;

    const int32_t inputs = inputSlots.count();
    if (!values.resize(inputs + extraCount))
        return;
    std::fill(values.begin(), values.end(), 0.0);
    filterDesign.clear();
    double* points = gatherPoints(values.data());

    const int32_t filters = moduleMode(slotValue(countSlot, 0, 1.0));
    for (int32_t i = 0; i < filters; ++i) {
        const CAudioFilterGen* generator = genArray->getGenerator(moduleMode(slotValue(indexSlot, i, 0.0)));
        if (generator == nullptr)
            continue;
        for (int32_t j = 0; j < inputs; ++j)
            values[j] = slotValue(inputSlots[j], i, 0.0);
        const double rate = moduleSwitchOn(slotValue(fixsrSlot, i, 0.0)) ? kFixedDesignRate : inputRate;
        generator->generate(filterDesign, rate, values.data(), values.count(), &inputMap, context, points);
    }

    CAudioFilterSection* set = nullptr;
    int32_t sets = 0;
    for (CAudioFilterSection* stage : filterDesign.sections) {
        if (isCoefficientSet(stage)) {
            set = stage;
            ++sets;
        }
    }
    if (sets > 1) {
        // The sets would have to be convolved into one; rather than run one of them as if it
        // were the whole filter, the module passes its input through.
        debugLogFormat("FIR filter combining was not implemented yet!");
        set = nullptr;
    }
    const int32_t delay = filterDesign.delay;
    if (set == nullptr) {
        filterDesign.clear();
        return;
    }

    const int32_t order = blockOrderOf(slotValue(latencySlot, 0, kDefaultOrder));
    const int32_t baseBlock = int32_t{1} << order;
    const int32_t taps = set->forward.count();

    auto* made = new QWELTConvolutionHolder(context, baseBlock);
    auto* built = new QWELTConvolution();
    bool usable = made != nullptr && made->isUsable() && built != nullptr;
    if (usable) {
        // A buffer's handles reach 65,535 taps: a longer set goes to the build as a chain of
        // buffers.
        QWELTImpulseChain chain;
        usable = chain.fill(context, set->forward.data(), taps) && built->build(context, baseBlock, taps, chain.first());
    }
    // The taps' pooled copies went with the chain; the convolution keeps its own spectra.
    filterDesign.clear();
    if (!usable) {
        // Half a filter must not be heard as the filter: the input passes through.
        delete built;
        delete made;
        return;
    }
    made->offer(built);
    holder = made;
    setOutputLatency(latency + delay + baseBlock);
}

void CModFilterFIRModule::restartConvolution()
{
    if (holder != nullptr)
        holder->requestReset();
}

void CModFilterFIRModule::processStep()
{
    if (outputCount < 1 || inputCount < 1)
        return;
    if (holder == nullptr) {
        passInput(0, 0);
        return;
    }
    const QWELTBufferHandle out = takeOutputBuffer(0);
    if (out == kQWELTNoBuffer) {
        // A pool that gives no buffer must not hand on what a slot held before.
        passInput(0, 0);
        return;
    }
    holder->process(inputBuffer(0), out, stepFrames);
}

void CModFilterFIR::reset()
{
    if (!notRunning())
        return;
    CAudioProcessTerminal<CModFilterFIRModule>::reset();
    for (ModuleItem* item : items) {
        auto* module = static_cast<CModFilterFIRModule*>(item->module);
        module->restartConvolution();
    }
}

} // namespace brv
