/*
 * Runs one channel through a chain of filter sections designed by the generator that "index"
 * picks. update() compares the inputs with a snapshot and, on a difference, designs anew and loads
 * the coefficients into each section's pooled state; a processing step reads only those sections.
 * processStep carries the signal from buffer to buffer through one chain, while processSteady
 * moves several modules' chains forward together so that related kernels share a call. An empty
 * section list means the input passes through, and dropChain is the way back to that.
 */
#include "Audio/Modules/CModFilterIIR.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Audio/FilterDesign/CAudioFilterGen.h"
#include "Audio/FilterDesign/CAudioFilterGenArray.h"
#include "Audio/FilterDesign/CAudioFilterSection.h"
#include "Audio/FilterDesign/QWELTFilterKernels.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Modules/ModuleLanes.h"
#include "Audio/Modules/ModuleParamValues.h"

namespace brv {

namespace {

constexpr const char* kOwnNames[] = {"count", "index", "points"};

// The sections whose processing kernel has a lanes form. The five biquad numerators' come
// first: their lanes kernels serve one another's lanes, so sections of any of them share a
// call, and a high-pass runs beside a low-pass as two of one kind do.
constexpr QWELTLanesForm kForms[] = {
    {&kQWELT_fltbiqcommon, &kQWELT_fltbiqcommonlanes}, {&kQWELT_fltbiqlp, &kQWELT_fltbiqlplanes},
    {&kQWELT_fltbiqhp, &kQWELT_fltbiqhplanes},         {&kQWELT_fltbiqbp, &kQWELT_fltbiqbplanes},
    {&kQWELT_fltbiqnotch, &kQWELT_fltbiqnotchlanes},   {&kQWELT_fltlp1, &kQWELT_fltlp1lanes},
    {&kQWELT_flthp1, &kQWELT_flthp1lanes},             {&kQWELT_flthp1g, &kQWELT_flthp1glanes},
    {&kQWELT_flthbf2, &kQWELT_flthbf2lanes},           {&kQWELT_flthbf4, &kQWELT_flthbf4lanes},
    {&kQWELT_flthbf6, &kQWELT_flthbf6lanes},           {&kQWELT_flthbf8, &kQWELT_flthbf8lanes},
    {&kQWELT_flthbf10, &kQWELT_flthbf10lanes},         {&kQWELT_flthbf12, &kQWELT_flthbf12lanes},
    {&kQWELT_flthbf14, &kQWELT_flthbf14lanes},         {&kQWELT_flthbf16, &kQWELT_flthbf16lanes},
};
constexpr int32_t kFormCount = static_cast<int32_t>(sizeof kForms / sizeof kForms[0]);
// Has to match the number of biquad entries at the head of kForms, since shareCalls tells them by
// position: entries 1 and 2 may share a call, entries 1 and 5 may not.
constexpr int32_t kBiquadForms = 5;

// True when sections of forms a and b (either may be null: no lanes form) can share a call.
bool shareCalls(const QWELTLanesForm* a, const QWELTLanesForm* b)
{
    if (a == nullptr || b == nullptr)
        return false;
    return a == b || (a - kForms < kBiquadForms && b - kForms < kBiquadForms);
}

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
        // Makes design() build without comparing. Unchanged inputs would equal the snapshot, and
        // the chain just dropped would not be built again.
        firstDesign = 1;
    }
    initInputs(kOwnNames, 3);
    design();
}

// Decides whether a new design is due. The first one takes index and inputs as they are; later
// ones redesign only when the rounded index or an input differs from what was kept. The snapshot
// is brought up to date before buildSections, which hands it to the generator.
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
        if (!storagePrepared)
            prepareStorage();
        changed = true;
    } else {
        const int32_t index = moduleMode(slotValue(indexSlot, 0, 0.0));
        if (index != currentIndex) {
            currentIndex = index;
            generator = genArray->getGenerator(index);
            // buildSections reuses the section at each position with the kernels it was made with,
            // so another generator's sections have to go before its design is loaded.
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

// Turns the snapshot into running sections. Position s either gets a new section, set by the init
// kernel, or keeps its state buffer and receives the coefficients through the update kernel. With
// two sections present and a design of three, the first two are updated and the third is appended.
void CModFilterIIRModule::buildSections()
{
    filterDesign.clear();
    generator->generate(filterDesign, inputRate, snapshot.data(), snapshot.count(), &inputMap, context, nullptr);
    const int32_t stages = filterDesign.sections.count();
    if (stages == 0)
        return;
    // Checked for the whole design before any section is touched, because the loop below reads
    // each stage's kernels without a test.
    for (const CAudioFilterSection* stage : filterDesign.sections) {
        if (stage->kernels == nullptr) {
            // A FIR coefficient set is not the IIR module's to run: it passes its input through.
            dropChain();
            return;
        }
    }
    for (int32_t s = 0; s < stages; ++s) {
        const CAudioFilterSection& stage = *filterDesign.sections[s];
        bool set = false;
        if (s == sections.count()) {
            const QWELTFilterSection fresh{context, context->acquireBuffer(stage.kernels->stateSize), stage.kernels,
                                           findLanesForm(stage.kernels->process, kForms, kFormCount)};
            if (sections.append(fresh) == nullptr) {
                // Until the append succeeds no section owns this state buffer, so it is given back
                // here.
                context->releaseBuffer(fresh.state);
                return;
            }
            set = runCoefficientKernel(*stage.kernels->init, fresh.state, stage);
        } else {
            set = runCoefficientKernel(*stage.kernels->update, sections[s].state, stage);
        }
        if (!set) {
            // A section whose coefficients never reached its state would run another filter
            // than the one designed: the input passes through instead.
            dropChain();
            return;
        }
    }
}

// Swaps each section's state for a newly acquired one and sets it from the design still held in
// filterDesign. That is why buildSections leaves the design in place after loading it.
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
    // The sections hold the handles of their states, so the buffers go back, each to the context
    // its section was made with, before the list is emptied.
    for (int32_t s = sections.count() - 1; s >= 0; --s)
        if (sections[s].state != kQWELTNoBuffer)
            sections[s].context->releaseBuffer(sections[s].state);
    sections.resize(0);
}

// Runs each generator of the array once on the current snapshot and reserves room for the longest
// chain: designs of 2, 4 and 1 sections reserve 4. It uses filterDesign as scratch space and
// leaves it empty, so it has to come after the snapshot is filled and before buildSections.
void CModFilterIIRModule::prepareStorage()
{
    storagePrepared = 1;
    int32_t largest = sections.count();
    for (int32_t i = 0; i < genArray->items.count(); ++i) {
        const CAudioFilterGen* candidate = genArray->getGenerator(i);
        if (candidate == nullptr)
            continue;
        filterDesign.clear();
        candidate->generate(filterDesign, inputRate, snapshot.data(), snapshot.count(), &inputMap, context, nullptr);
        largest = std::max(largest, filterDesign.sections.count());
    }
    filterDesign.clear();
    sections.reserve(largest);
}

// Runs an init or update kernel on a state with the stage's coefficients. A stage that brings a
// pooled buffer has it passed on directly; otherwise the coefficients are packed into a temporary
// one, forward first, then feedback. Three forward and two feedback values take 40 bytes, with
// feedback from index 3. False means the state did not get its coefficients.
bool CModFilterIIRModule::runCoefficientKernel(const QWELTKernelDesc& kernel, QWELTBufferHandle state,
                                               const CAudioFilterSection& stage)
{
    if (stage.buffer.handle != kQWELTNoBuffer)
        return context->run(kernel, stage.buffer.count, inputRate, state, stage.buffer.handle);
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
    const bool ran = data != nullptr && context->run(kernel, count, inputRate, state, values);
    if (values != kQWELTNoBuffer)
        context->releaseBuffer(values);
    return ran;
}

void CModFilterIIRModule::processStep()
{
    if (outputCount < 1 || inputCount < 1)
        return;
    if (sections.isEmpty()) {
        passInput(0, 0);
        return;
    }
    // The input is the first signal but is not held, so advanceChain does not release it.
    ChainStep at{inputBuffer(0), kQWELTNoBuffer};
    for (int32_t s = 0; s < sections.count(); ++s)
        if (!stepSection(s, at))
            return;
    // The last section's buffer passes to the output port, which is why it is not released here.
    outputs[0].buffer = at.held;
}

// Runs section s from at.signal into a new buffer. On false the chain has already been abandoned
// and the input passed through, so the caller must leave the output alone.
bool CModFilterIIRModule::stepSection(int32_t s, ChainStep& at)
{
    const QWELTFilterSection& section = sections[s];
    const QWELTBufferHandle out = context->acquireBuffer(stepFrames * 8);
    if (out == kQWELTNoBuffer || !context->run(*section.kernels->process, stepFrames, 0.0, out, section.state, at.signal)) {
        abandonChain(out, at);
        return false;
    }
    advanceChain(out, at);
    return true;
}

// Releases the previous section's output only now that the next section has read it. A chain
// therefore holds one buffer between sections, and two while a section runs.
void CModFilterIIRModule::advanceChain(QWELTBufferHandle out, ChainStep& at)
{
    if (at.held != kQWELTNoBuffer)
        context->releaseBuffer(at.held);
    at.held = out;
    at.signal = out;
}

// Gives back both the buffer meant for the failed section and the last finished one, then passes
// the module's input through, so a partly filtered signal does not reach the output.
void CModFilterIIRModule::abandonChain(QWELTBufferHandle out, ChainStep& at)
{
    if (out != kQWELTNoBuffer)
        context->releaseBuffer(out);
    if (at.held != kQWELTNoBuffer)
        context->releaseBuffer(at.held);
    at.held = kQWELTNoBuffer;
    passInput(0, 0);
}

void CModFilterIIRModule::processSteady(CModFilterIIRModule* const* modules, int32_t count)
{
    if (count > kMaxChannels)
        count = kMaxChannels;
    // The chains under way; a module leaves (null) when its chain is done or stopped.
    CModFilterIIRModule* chain[kMaxChannels];
    ChainStep at[kMaxChannels];
    int32_t chains = 0;
    int32_t longest = 0;
    for (int32_t i = 0; i < count; ++i) {
        CModFilterIIRModule* m = modules[i];
        if (m->outputCount < 1 || m->inputCount < 1 || m->sections.isEmpty()) {
            m->processStep();
            continue;
        }
        chain[chains] = m;
        at[chains++] = ChainStep{m->inputBuffer(0), kQWELTNoBuffer};
        longest = std::max(longest, m->sections.count());
    }
    // All chains finish section s before any starts s + 1, whose input is the output of s. Chains
    // of 3 and 1 sections can share a call at s = 0 only; the longer one then goes on by itself.
    for (int32_t s = 0; s < longest; ++s) {
        bool served[kMaxChannels] = {};
        for (int32_t c = 0; c < chains; ++c) {
            if (served[c] || chain[c] == nullptr || s >= chain[c]->sections.count())
                continue;
            // The form of chain d's section s, or null.
            auto formOf = [&](int32_t d) { return chain[d]->sections[s].lanes; };
            const QWELTLanesForm* form = formOf(c);
            // The chains from c on whose section s can share this one's call, every buffer at hand.
            auto ready = [&](int32_t d) {
                const CModFilterIIRModule* m = chain[d];
                return !served[d] && m != nullptr && s < m->sections.count() && m->sections[s].state != kQWELTNoBuffer
                       && at[d].signal != kQWELTNoBuffer && shareCalls(form, formOf(d));
            };
            int32_t picked[kMaxChannels];
            int32_t lanes = 0;
            // Chain c has to qualify itself. Otherwise the call could be made up of other chains
            // only, and c would miss this section.
            if (ready(c))
                for (int32_t d = c; d < chains; ++d)
                    if (ready(d))
                        picked[lanes++] = d;
            // One lane alone gains nothing from the lanes form: it runs as its own call, as
            // does a section whose kernel has none or whose buffers cannot be had.
            if (lanes < 2) {
                served[c] = true;
                if (!chain[c]->stepSection(s, at[c]))
                    chain[c] = nullptr;
                continue;
            }
            QWELTBufferHandle handles[kMaxChannels * 3];
            const QWELTKernelDesc* laneForms[kMaxChannels];
            const QWELTKernelDesc* laneKernels[kMaxChannels];
            int32_t running = 0;
            for (int32_t l = 0; l < lanes; ++l) {
                const int32_t d = picked[l];
                CModFilterIIRModule* m = chain[d];
                served[d] = true;
                const QWELTBufferHandle out = m->context->acquireBuffer(m->stepFrames * 8);
                if (out == kQWELTNoBuffer) {
                    m->abandonChain(out, at[d]);
                    chain[d] = nullptr;
                    continue;
                }
                // Three handles per lane, in the order output, state, input: lane 2 starts at
                // handles[6].
                QWELTBufferHandle* h = handles + 3 * running;
                h[0] = out;
                h[1] = m->sections[s].state;
                h[2] = at[d].signal;
                const QWELTLanesForm* own = formOf(d);
                laneForms[running] = own->lanes;
                laneKernels[running] = own->kernel;
                // Closes the gaps left by lanes without an output buffer, so that picked, handles
                // and the kernel arrays keep the same numbering. If chain 2 of {0, 2, 3} gets
                // none, picked begins {0, 3} and running is 2. Writing in place works because
                // running does not pass l.
                picked[running++] = d;
            }
            if (running == 0)
                continue;
            bool ran[kMaxChannels];
            CModFilterIIRModule* first = chain[picked[0]];
            // The first lane's context and frame count serve the whole call, so the modules handed
            // in must agree on both.
            runLanesOrEach(*first->context, laneForms, laneKernels, first->stepFrames, handles, running, ran);
            for (int32_t l = 0; l < running; ++l) {
                const int32_t d = picked[l];
                if (ran[l]) {
                    chain[d]->advanceChain(handles[3 * l], at[d]);
                } else {
                    // A failed lane ends its own chain only; the others go on to their next
                    // section.
                    chain[d]->abandonChain(handles[3 * l], at[d]);
                    chain[d] = nullptr;
                }
            }
        }
    }
    // Chains that were abandoned are null here, and their output, set by passInput, stays as it
    // is.
    for (int32_t c = 0; c < chains; ++c)
        if (chain[c] != nullptr)
            chain[c]->outputs[0].buffer = at[c].held;
}

// The base reset comes first, then each module's sections start again from fresh states with the
// coefficients they had.
void CModFilterIIR::reset()
{
    if (!notRunning())
        return;
    CAudioProcessTerminal<CModFilterIIRModule>::reset();
    for (ModuleItem* item : items)
        static_cast<CModFilterIIRModule*>(item->module)->restartSections();
}

// The first item's module answers for the whole terminal. Dividing by the rate turns a delay in
// frames into seconds: 441 frames at 44100 Hz give 0.01. The negated comparison also sends a NaN
// rate to the 0.0 result.
double CModFilterIIR::declaredDelay(double frequency) const
{
    if (items.isEmpty() || items[0]->module == nullptr)
        return 0.0;
    const auto* module = static_cast<const CModFilterIIRModule*>(items[0]->module);
    if (module->generator == nullptr || !(module->inputRate > 0.0))
        return 0.0;
    return module->generator->groupDelay(module->inputRate, frequency) / module->inputRate;
}

} // namespace brv
