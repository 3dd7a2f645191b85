#include "Audio/Modules/CModFilterIIR.h"

#include <cmath>
#include <cstring>

#include "Audio/FilterDesign/CAudioFilterGen.h"
#include "Audio/FilterDesign/CAudioFilterGenArray.h"
#include "Audio/FilterDesign/CAudioFilterSection.h"
#include "Audio/FilterDesign/QWELTFilterKernels.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Modules/ModuleParamValues.h"

namespace brv {

namespace {

constexpr const char* kOwnNames[] = {"count", "index", "points"};

} // namespace

CModFilterIIRModule::~CModFilterIIRModule()
{
    dropChain();
}

void CModFilterIIRModule::init(QWELTContext*, CAudioProcessDefBase*, CAudioProcessEnv*)
{
    bindParam(kFilterIIRIndex, &indexSlot, &indexChanged);
}

void CModFilterIIRModule::update()
{
    if (needsInit) {
        keepFirstChannelOnly(*this);
        dropChain();
        firstDesign = 1;
    }
    initInputs(kOwnNames, 3);
    design();
}

void CModFilterIIRModule::design()
{
    if (genArray == nullptr || !inputsReady())
        return;
    const int32_t inputs = inputSlots.count();
    bool changed = false;
    if (firstDesign) {
        firstDesign = 0;
        currentIndex = moduleMode(slotValue(indexSlot, 0, 0.0));
        generator = genArray->getGenerator(currentIndex);
        if (!snapshot.resize(inputs))
            return;
        for (int32_t k = 0; k < inputs; ++k)
            snapshot[k] = inputValue(k);
        changed = true;
    } else {
        const int32_t index = moduleMode(slotValue(indexSlot, 0, 0.0));
        if (index != currentIndex) {
            currentIndex = index;
            generator = genArray->getGenerator(index);
            dropChain();
            changed = true;
        }
        for (int32_t k = 0; k < inputs && k < snapshot.count(); ++k) {
            const double value = inputValue(k);
            // NaN differs from everything, itself included: such an input redesigns each time.
            if (!(value == snapshot[k])) {
                snapshot[k] = value;
                changed = true;
            }
        }
    }
    if (generator == nullptr)
        dropChain();
    else if (changed)
        buildSections();
}

void CModFilterIIRModule::buildSections()
{
    filterDesign.clear();
    generator->generate(filterDesign, inputRate, snapshot.data(), snapshot.count(), &inputMap, context, nullptr);
    const int32_t stages = filterDesign.sections.count();
    if (stages == 0)
        return;
    for (const CAudioFilterSection* stage : filterDesign.sections) {
        if (stage->kernels == nullptr) {
            // A FIR coefficient set is not the IIR module's to run: it passes its input through.
            dropChain();
            return;
        }
    }
    for (int32_t s = 0; s < stages; ++s) {
        const CAudioFilterSection& stage = *filterDesign.sections[s];
        if (s == sections.count()) {
            const QWELTFilterSection fresh{context, context->acquireBuffer(stage.kernels->stateSize), stage.kernels};
            if (sections.append(fresh) == nullptr) {
                context->releaseBuffer(fresh.state);
                return;
            }
            runCoefficientKernel(*stage.kernels->init, fresh.state, stage);
        } else {
            runCoefficientKernel(*stage.kernels->update, sections[s].state, stage);
        }
    }
}

void CModFilterIIRModule::restartSections()
{
    const int32_t count = std::min(filterDesign.sections.count(), sections.count());
    for (int32_t s = 0; s < count; ++s) {
        QWELTFilterSection& section = sections[s];
        if (section.state != kQWELTNoBuffer)
            context->releaseBuffer(section.state);
        section.state = context->acquireBuffer(section.kernels->stateSize);
        runCoefficientKernel(*section.kernels->init, section.state, *filterDesign.sections[s]);
    }
}

void CModFilterIIRModule::dropChain()
{
    filterDesign.clear();
    for (int32_t s = sections.count() - 1; s >= 0; --s)
        if (sections[s].state != kQWELTNoBuffer)
            sections[s].context->releaseBuffer(sections[s].state);
    sections.resize(0);
}

void CModFilterIIRModule::runCoefficientKernel(const QWELTKernelDesc& kernel, QWELTBufferHandle state,
                                               const CAudioFilterSection& stage)
{
    if (stage.buffer.handle != kQWELTNoBuffer) {
        context->run(kernel, stage.buffer.count, inputRate, state, stage.buffer.handle);
        return;
    }
    const int32_t forward = stage.forward.count();
    const int32_t count = forward + stage.feedback.count();
    const QWELTBufferHandle values = context->acquireBuffer(count * 8);
    double* data = context->resolve(values);
    if (data != nullptr) {
        if (forward > 0)
            std::memcpy(data, stage.forward.data(), static_cast<size_t>(forward) * sizeof(double));
        if (count > forward)
            std::memcpy(data + forward, stage.feedback.data(), static_cast<size_t>(count - forward) * sizeof(double));
    }
    context->run(kernel, count, inputRate, state, values);
    if (values != kQWELTNoBuffer)
        context->releaseBuffer(values);
}

void CModFilterIIRModule::processStep()
{
    if (outputCount < 1 || inputCount < 1)
        return;
    if (sections.isEmpty()) {
        passInput(0, 0);
        return;
    }
    QWELTBufferHandle signal = inputBuffer(0);
    QWELTBufferHandle previous = kQWELTNoBuffer;
    for (const QWELTFilterSection& section : sections) {
        const QWELTBufferHandle out = context->acquireBuffer(stepFrames * 8);
        if (out == kQWELTNoBuffer || !context->run(*section.kernels->process, stepFrames, 0.0, out, section.state,
                                                   signal)) {
            // A pool that gives no buffer, or a section without state, must not hand on what
            // a slot held before: the chain stops and the input passes through.
            if (out != kQWELTNoBuffer)
                context->releaseBuffer(out);
            if (previous != kQWELTNoBuffer)
                context->releaseBuffer(previous);
            passInput(0, 0);
            return;
        }
        if (previous != kQWELTNoBuffer)
            context->releaseBuffer(previous);
        previous = out;
        signal = out;
    }
    outputs[0].buffer = previous;
}

void CModFilterIIR::reset()
{
    if (!notRunning())
        return;
    CAudioProcessTerminal<CModFilterIIRModule>::reset();
    for (ModuleItem* item : items)
        static_cast<CModFilterIIRModule*>(item->module)->restartSections();
}

} // namespace brv
