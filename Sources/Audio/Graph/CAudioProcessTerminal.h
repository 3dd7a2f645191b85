#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <typeinfo>

#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioProcessTerminalBase.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Core/Base/SoftAssert.h"

namespace brv {

/// The terminal process of a module class T (derived from CAudioModule): a module type is
/// its definition (whose newProcess makes the terminal), a terminal class derived from
/// CAudioProcessTerminal<T> (often with nothing of its own) and T.
///
/// Life cycle. init binds one parameter slot per allocation of the definition. Items and
/// modules appear at the first reschedule (arrangeItems): one item per channel of the main
/// port, or one for all channels with "is-terminal-whole"; later reschedules follow the
/// port's channels, a channel that leaves gives its module to the spares and a new channel
/// takes a spare before a new module is made. A parameter change reaches the modules of the
/// groups it concerns: normally their update runs in place; a smooth change (the
/// definition's "is-smooth-update", or a parameter named in "smooth-update-params") gives
/// the item a fresh module updated with the new values and crossfades to it over
/// "xfade-length" seconds, after passing the outgoing output for as many frames as the new
/// module's latency exceeds the terminal's; a change of the output layout switches at once.
/// A change during a fade restarts the item when the fade ends. A reschedule or reset ends
/// every fade at once.
///
/// Hooks for a module type, besides T's own (see CAudioModule): newItemsArranged sees the
/// modules of the items a rebuild made; T::processSteady, where T declares it, runs the
/// steady modules of a step together (runModules), and then also the steps of consecutive
/// sibling terminals of one class (processJointly), and, where T declares kChainsLanes,
/// those of a terminal of the class and the terminals it feeds (chained steps); a terminal
/// class may extend reset or prepare and call the template's first. One that extends
/// process must also answer false in canStepWith, since a joint run does not call process.
/// A joint run interleaves its members' steps, so the order in which they make and update
/// modules changes: a module type with processSteady takes nothing shared across the graph
/// there whose order matters (as the instance's noise seeds would).
///
/// Modules are made only when no spare is left, and are destroyed only with the terminal:
/// steps and parameter changes allocate nothing once every module exists. Audio thread only
/// (init while the graph is built).
template <class T>
class CAudioProcessTerminal : public CAudioProcessTerminalBase
{
public:
    CAudioProcessTerminal() = default;
    /// Deletes the spare modules; the base deletes the items with their modules.
    ~CAudioProcessTerminal() override
    {
        for (T* module : spareModules)
            delete module;
        spareModules.destroy();
    }

    /// Binds the definition's parameters and reads "xfade-length". Does not fail.
    [[nodiscard]] CErrorChain* init() override
    {
        setUpTerminal();
        return nullptr;
    }

    /// The base's reset, then every crossfade ends at once and pending timed flags go.
    void reset() override
    {
        if (!notRunning())
            return;
        CAudioProcessBase::reset();
        timedFlags.dropAll();
        changesPending = !changeQueue.isEmpty();
        for (ModuleItem* item : retiringItems)
            spare(endCrossfade(item));
        retiringItems.resize(0);
        if (moduleListDirty) {
            moduleListDirty = 0;
            collectActiveItems();
        }
    }

    /// Rearranges the items at a reschedule, hands parameter changes to the modules (in
    /// place or by a crossfaded restart), retires finished fades and rebuilds the tables.
    void prepare() override
    {
        bool changed = false;
        bool smooth = false;
        if (rescheduled) {
            for (ModuleItem* item : retiringItems)
                spare(endCrossfade(item));
            retiringItems.resize(0);
            arrangeItems();
            timedFlags.dropAll();
            outputsDirty = 1;
            xfadeFrames = framesOf(xfadeSeconds);
            changesPending = !changeQueue.isEmpty();
            for (ModuleItem* item : items) {
                for (const CAudioModuleParamSlot& slot : paramSlots)
                    item->module->markChanged(slot.index);
                item->module->paramsChanged = 1;
                item->module->needsInit = 1;
            }
            changed = true;
        } else {
            for (const CAudioModuleParamSlot& slot : paramSlots) {
                if (slot.changeMask == 0)
                    continue;
                changed = true;
                smooth = smooth || slot.smooth;
                const bool everyModule = (slot.value != nullptr && slot.value->useGroup0)
                                         || (def != nullptr && def->isGroup0 && (slot.changeMask & 1) != 0)
                                         || useAllParamGroups;
                for (ModuleItem* item : items) {
                    CAudioModule* module = item->module;
                    if (everyModule || (slot.changeMask & static_cast<int32_t>(1u << (module->group & 31))) != 0)
                        module->markChanged(slot.index);
                }
            }
            smooth = changed && (smooth || (def != nullptr && def->isSmoothUpdate));
        }
        if (changed) {
            if (smooth) {
                for (ModuleItem* item : items) {
                    if (!item->module->paramsChanged)
                        continue;
                    if (item->crossfading) {
                        item->restartAgain = 1;
                        item->module->paramsChanged = 0;
                    } else if (restartItem(item)) {
                        retiringItems.append(item);
                    }
                }
            } else {
                for (ModuleItem* item : items) {
                    T* module = static_cast<T*>(item->module);
                    if (!module->paramsChanged)
                        continue;
                    module->update();
                    module->paramsChanged = 0;
                    module->needsInit = 0;
                }
            }
            for (ModuleItem* item : items) {
                item->module->clearChanged();
                if (item->oldModule != nullptr)
                    item->oldModule->clearChanged();
            }
        }
        for (int32_t i = 0; i < retiringItems.count();) {
            ModuleItem* item = retiringItems[i];
            if (!item->fadeDone) {
                ++i;
                continue;
            }
            if (item->restartAgain) {
                if (restartItem(item)) {
                    ++i;
                    continue;
                }
            } else {
                spare(endCrossfade(item));
            }
            retiringItems.removeAt(i);
        }
        if (outputsDirty) {
            outputsDirty = 0;
            outputListDirty = 0;
            rebuildOutputStreams();
        }
        if (outputListDirty) {
            outputListDirty = 0;
            refillFlatOutputs();
        }
        if (moduleListDirty) {
            moduleListDirty = 0;
            collectActiveItems();
        }
    }

    /// The step loop: each step runs every module, crossfades the retiring items and hands
    /// the outputs on.
    void process() override
    {
        while (nextStep()) {
            runModules();
            if (endStep())
                return;
        }
    }

    /// Terminals of one class whose module type declares processSteady step together.
    bool canStepWith(const CAudioProcessBase* other) const override
    {
        if constexpr (kHasSteady)
            return other != nullptr && typeid(*other) == typeid(*this);
        else
            return CAudioProcessTerminalBase::canStepWith(other);
    }

    /// Where the module type declares static constexpr bool kReplaysSteadily = true (its
    /// steps keep nothing beside their kernel calls): a step with no crossfade and nothing to
    /// rebuild changes nothing a replayed block would not.
    bool replaysSteadily() const override
    {
        if constexpr (kReplays)
            return retiringItems.isEmpty() && outputsDirty == 0 && outputListDirty == 0 && moduleListDirty == 0;
        else
            return false;
    }

    /// What the module type says: T declares static constexpr bool kTakesOrderedState = true
    /// when making or updating its modules takes process-wide state in order.
    bool takesOrderedState() const override { return kTakesOrdered; }

    /// Chaining: a terminal of a module type that declares kChainsLanes (with
    /// takeOutputsAhead and processChained, see runModules) joins a run with the terminal
    /// of its class that feeds it, where its only input comes from that terminal's output
    /// on port 0.
    bool canChainFrom(const CAudioProcessBase* feeder) const override
    {
        if constexpr (kChains) {
            if (feeder == nullptr || !canStepWith(feeder) || ports.count() != 1 || ports[0]->inputs.count() != 1)
                return false;
            for (const CAudioOutputLink& link : feeder->outputs)
                if (link.consumer == this && (link.consumerPort != 0 || link.input != ports[0]->inputs[0]))
                    return false;
            return true;
        } else {
            return CAudioProcessBase::canChainFrom(feeder);
        }
    }

    /// Each member keeps its own step loop (nextStep, its modules, endStep), the loops
    /// advancing a step each in turn; the members whose steps have the same frame count hand
    /// their steady modules to shared processSteady calls. A module's output depends only on
    /// its own state and inputs, and a member's step bounds only on its own inputs and
    /// changes, so the output is that of the loops run one after another.
    ///
    /// A member fed by an earlier member (canChainFrom) steps on what its feeder has handed
    /// on. Where it has used up its input and could take its next step from spans alone
    /// (takesSpansAhead), its feeder takes the outputs of its coming step first and hands
    /// them on before it runs; the fed member then sets up its step on them (changes and all)
    /// and, when that step is as long and it crossfades nothing, its modules run in one
    /// processChained call with its feeder's, reading the outputs as they are written. In
    /// every other case it runs after its feeder's modules, as two passes would. It never
    /// looks at its input before its feeder has handed something on or finished: an input
    /// found empty would count events the loops one after another never see.
    void processJointly(CAudioProcessBase* const* members, int32_t count) override
    {
        if constexpr (kHasSteady) {
            JointRun run;
            run.count = std::min(count, kMaxJointRun);
            for (int32_t i = 0; i < run.count; ++i) {
                run.members[i] = static_cast<CAudioProcessTerminal*>(members[i]);
                run.source[i] = -1;
                run.state[i] = kWaiting;
                run.ahead[i] = false;
                if constexpr (kChains)
                    for (int32_t j = i - 1; j >= 0; --j)     // the latest feeder counts
                        if (run.members[j]->feeds(run.members[i])) {
                            run.source[i] = j;
                            break;
                        }
            }
            for (int32_t i = 0; i < run.count; ++i)
                if (run.source[i] < 0 && run.state[i] == kWaiting)
                    startMember(run, i);
            for (;;) {
                if constexpr (kChains)
                    takeStepsAhead(run);
                bool any = false;
                for (int32_t i = 0; i < run.count; ++i)
                    any = any || run.state[i] == kLive;
                if (!any)
                    break;
                runRound(run);
                endRound(run);
            }
            // The container never makes a longer run; what would not fit runs on its own, after
            // the members that may feed it.
            for (int32_t i = kMaxJointRun; i < count; ++i)
                members[i]->process();
        } else {
            CAudioProcessTerminalBase::processJointly(members, count);
        }
    }

    // --- the template's steps

    /// Runs every active module over the step. A module type whose modules can share one
    /// kernel call (a recursion per channel whose channels a vector runs side by side)
    /// declares static void processSteady(T* const* modules, int32_t count): it gets the
    /// modules of the items in no crossfade, in item order, each with the step's frame count,
    /// and runs every one of them, in shared calls where it can. The two modules of a
    /// crossfade always run one by one, through processStep.
    ///
    /// A module type whose shared call can also run a module on another's output of the same
    /// call declares static constexpr bool kChainsLanes = true and two more hooks:
    /// bool takeOutputsAhead(), which takes (takeOutputBuffer) every output its coming step
    /// writes and sets outputsAhead, or keeps none and answers false; and static bool
    /// processChained(T* const* modules, int32_t count), which gets modules each of which
    /// reads at most the output of an earlier one, taken ahead, and either runs them all with
    /// the bits of running them one after another, answering true, or runs none, answering
    /// false.
    void runModules()
    {
        if constexpr (kHasSteady) {
            T* steady[CAudioModule::kMaxChannels];
            int32_t count = 0;
            gatherModules(steady, count);
            if (count > 0)
                T::processSteady(steady, count);
        } else {
            for (int32_t m = 0; m < moduleCount; ++m) {
                T* module = static_cast<T*>(modules[m]);
                module->stepFrames = stepFrames;
                module->processStep();
            }
        }
    }

    /// The part of runModules a joint step shares: the modules of crossfading items run
    /// (processStep), the steady ones are appended to steady[count..] with the step's frame
    /// count; a full table (kMaxChannels) goes to processSteady first. Only where T declares
    /// processSteady.
    void gatherModules(T** steady, int32_t& count)
    {
        for (ModuleItem* item : items) {
            T* module = static_cast<T*>(item->module);
            module->stepFrames = stepFrames;
            if (item->crossfading && item->oldModule != nullptr) {
                module->processStep();
                T* old = static_cast<T*>(item->oldModule);
                old->stepFrames = stepFrames;
                old->processStep();
                continue;
            }
            steady[count++] = module;
            if (count == CAudioModule::kMaxChannels) {
                T::processSteady(steady, count);
                count = 0;
            }
        }
    }

    /// The end of a step once its modules ran: the retiring items crossfade, the outputs go
    /// on, time advances and the inputs are consumed. True when every input is used up.
    bool endStep()
    {
        for (ModuleItem* item : retiringItems)
            crossfadeItem(item);
        handOnOutputs();
        advanceTime();
        return stepDone();
    }

    /// Makes the items follow the main port's channels (see the class comment); every
    /// module then reads its channel (all channels for a whole terminal) at the terminal's
    /// rate and latency.
    void arrangeItems()
    {
        newModules.resize(0);
        CAudioPort* port = mainPort;
        if (def != nullptr && def->isTerminalWhole) {
            if (items.isEmpty()) {
                ModuleItem* item = newItem();
                if (item != nullptr) {
                    item->module->group = groupIndex;
                    item->module->channelTag = -1;
                }
            }
            if (!items.isEmpty()) {
                CAudioModule* module = items[0]->module;
                module->inputCount = std::min(port->channelCount, CAudioModule::kMaxChannels);
                for (int32_t k = 0; k < module->inputCount; ++k)
                    module->inputs[k] = &port->channelSources[k];
            }
        } else {
            // Tags index the port's channels; a tag outside 0..31 reaches no module.
            int32_t positionOfTag[kMaxChannels];
            std::fill(positionOfTag, positionOfTag + kMaxChannels, -1);
            for (int32_t k = 0; k < port->channelCount; ++k) {
                const int32_t tag = port->channels[k].tag;
                if (tag >= 0 && tag < kMaxChannels)
                    positionOfTag[tag] = k;
            }
            bool served[kMaxChannels] = {};
            for (int32_t i = 0; i < items.count();) {
                ModuleItem* item = items[i];
                const int32_t tag = item->module->channelTag;
                const int32_t position = tag >= 0 && tag < kMaxChannels ? positionOfTag[tag] : -1;
                if (position < 0) {
                    spare(item->module);
                    item->module = nullptr;
                    destroyModuleItem(item);
                    items.removeAt(i);
                    moduleListDirty = 1;
                    continue;
                }
                item->module->group = port->channels[position].group;
                served[tag] = true;
                ++i;
            }
            for (int32_t tag = 0; tag < kMaxChannels; ++tag) {
                if (positionOfTag[tag] < 0 || served[tag])
                    continue;
                ModuleItem* item = newItem();
                if (item == nullptr)
                    break;
                item->module->group = port->channels[positionOfTag[tag]].group;
                item->module->channelTag = tag;
            }
            for (ModuleItem* item : items) {
                item->module->inputCount = 1;
                item->module->inputs[0] = &port->channelSources[positionOfTag[item->module->channelTag]];
            }
        }
        for (ModuleItem* item : items) {
            CAudioModule* module = item->module;
            module->inputRate = sampleRate;
            module->outputRate = sampleRate;
            module->latency = maxLatency;
            layOutOutputs(module, maxLatency);
        }
        if (!newModules.isEmpty())
            newItemsArranged(newModules.data(), newModules.count());
        reserveCrossfades();
    }

    /// Makes, while the items are arranged, what the first crossfade of every item takes on
    /// the audio thread later: a spare module to fade to, room among the retiring items,
    /// the active modules and the spares, a timed flag and a ramp per output. Out of memory
    /// less room is made, and a crossfade that finds none makes it then.
    void reserveCrossfades()
    {
        bool fades = def != nullptr && def->isSmoothUpdate;
        for (const CAudioModuleParamSlot& slot : paramSlots)
            fades = fades || slot.smooth;
        if (!fades)
            return;
        const int32_t n = items.count();
        (void)spareModules.reserve(2 * n);
        while (spareModules.count() < n) {
            T* module = makeModule();
            if (module == nullptr || spareModules.append(module) == nullptr) {
                delete module;
                break;
            }
        }
        (void)retiringItems.reserve(n);
        (void)modules.reserve(2 * n + 1);
        (void)timedFlags.reserveNodes(n);
        for (ModuleItem* item : items)
            (void)item->ramps.reserve(item->module->outputCount > 0 ? item->module->outputCount : 1);
    }

    /// Gives item a fresh module updated with the current values. True when a crossfade
    /// started (the caller lists the item as retiring); false when the item switched at once
    /// because the output layout changed.
    bool restartItem(ModuleItem* item)
    {
        if (item->oldModule != nullptr)
            spare(item->oldModule);
        CAudioModule* old = item->module;
        T* fresh = takeModule();
        if (fresh == nullptr) {
            // No module to fade to: any fade ends and the item's module takes the change at
            // once, as in a terminal without smooth updates.
            releaseRamps(item);
            item->oldModule = nullptr;
            item->crossfading = 0;
            item->restartAgain = 0;
            static_cast<T*>(old)->update();
            old->paramsChanged = 0;
            old->needsInit = 0;
            return false;
        }
        item->oldModule = old;
        item->module = fresh;
        outputListDirty = 1;
        moduleListDirty = 1;
        fresh->inputCount = old->inputCount;
        fresh->channelTag = old->channelTag;
        fresh->group = old->group;
        fresh->inputRate = old->inputRate;
        fresh->latency = old->latency;
        for (int32_t k = 0; k < old->inputCount; ++k)
            fresh->inputs[k] = old->inputs[k];
        layOutOutputs(fresh, old->latency);
        fresh->outputRate = sampleRate;
        fresh->setUp();
        for (const CAudioModuleParamSlot& slot : paramSlots)
            fresh->markChanged(slot.index);
        fresh->needsInit = 1;
        fresh->update();
        fresh->paramsChanged = 0;
        fresh->needsInit = 0;
        fresh->clearChanged();
        old->paramsChanged = 0;

        bool differ = fresh->outputCount != old->outputCount;
        for (int32_t k = 0; k < fresh->outputCount && !differ; ++k) {
            differ = fresh->outputs[k].tag != old->outputs[k].tag || fresh->outputs[k].group != old->outputs[k].group;
            if (fresh->outputs[k].latency != old->outputs[k].latency)
                outputsDirty = 1;
        }
        releaseRamps(item);
        if (differ) {
            // The consumers must see the new channels: the output streams are laid out anew.
            outputsDirty = 1;
            spare(item->oldModule);
            item->oldModule = nullptr;
            item->crossfading = 0;
            return false;
        }
        item->crossfading = 1;
        item->fadeDone = 0;
        item->restartAgain = 0;
        int32_t hold = 0;
        for (int32_t k = 0; k < fresh->outputCount; ++k) {
            const QWELTBufferHandle ramp = context->acquireBuffer(3 * 8);
            item->ramps.append(CAudioModuleRamp{context, ramp});
            context->run(kQWELT_xfadei, xfadeFrames, 0.0, ramp);
            hold = std::max(hold, fresh->outputs[k].latency);
        }
        // A new module no later than the terminal holds nothing: the flag then still comes
        // when the fade's last frame has run.
        item->holdFrames = std::max(0, hold - maxLatency);
        item->fadeFrames = xfadeFrames;
        timedFlags.add(time + (item->holdFrames + xfadeFrames) / sampleRate, &item->fadeDone);
        changesPending = true;
        return true;
    }

    /// One step of a retiring item: its module's outputs become the outgoing output held,
    /// the fade, then the incoming output, in segments over the step.
    void crossfadeItem(ModuleItem* item)
    {
        CAudioModule* incoming = item->module;
        CAudioModule* outgoing = item->oldModule;
        if (outgoing == nullptr)
            return;
        const int32_t n = stepFrames;
        const int32_t channels = std::min(incoming->outputCount, outgoing->outputCount);
        QWELTBufferHandle fresh[CAudioModule::kMaxChannels];
        for (int32_t k = 0; k < channels; ++k)
            fresh[k] = context->acquireBuffer(n * 8);
        for (int32_t done = 0; done < n;) {
            int32_t m = n - done;
            if (item->holdFrames > 0) {
                m = std::min(item->holdFrames, m);
                for (int32_t k = 0; k < channels; ++k)
                    context->run(kQWELT_copy, m, 0.0, advanceHandle(fresh[k], done),
                                 advanceHandle(outgoing->outputs[k].buffer, done));
                item->holdFrames -= m;
            } else if (item->fadeFrames > 0) {
                m = std::min(item->fadeFrames, m);
                for (int32_t k = 0; k < channels; ++k) {
                    const QWELTBufferHandle ramp = k < item->ramps.count() ? item->ramps[k].handle : kQWELTNoBuffer;
                    // A channel whose ramp the pool could not give switches to the new output
                    // rather than leave its frames unwritten.
                    if (ramp == kQWELTNoBuffer)
                        context->run(kQWELT_copy, m, 0.0, advanceHandle(fresh[k], done),
                                     advanceHandle(incoming->outputs[k].buffer, done));
                    else
                        context->run(kQWELT_xfade, m, 0.0, advanceHandle(fresh[k], done), ramp,
                                     advanceHandle(incoming->outputs[k].buffer, done),
                                     advanceHandle(outgoing->outputs[k].buffer, done));
                }
                item->fadeFrames -= m;
            } else {
                for (int32_t k = 0; k < channels; ++k)
                    context->run(kQWELT_copy, m, 0.0, advanceHandle(fresh[k], done),
                                 advanceHandle(incoming->outputs[k].buffer, done));
            }
            done += m;
        }
        for (int32_t k = 0; k < channels; ++k) {
            releaseOutput(incoming->outputs[k]);
            releaseOutput(outgoing->outputs[k]);
            incoming->outputs[k].buffer = fresh[k];
        }
        for (int32_t k = channels; k < outgoing->outputCount; ++k)
            releaseOutput(outgoing->outputs[k]);
    }

    // --- fields, in this order

    CSmallArray<T*, 4> spareModules;    // owned; taken last first

protected:
    /// The modules of the items the latest arrangeItems made, for a module type to finish
    /// setting up (after setUp, before their first update). Nothing here.
    virtual void newItemsArranged(T* const* made, int32_t count)
    {
        (void)made;
        (void)count;
    }

    /// seconds in frames at the current rate, halves away from zero; at least one frame (a
    /// fade of none is no fade) and at most kMaxXfadeFrames.
    int32_t framesOf(double seconds) const
    {
        const double frames = std::floor(seconds * sampleRate + 0.5);
        if (!(frames >= 1.0))
            return 1;
        return frames < kMaxXfadeFrames ? static_cast<int32_t>(frames) : kMaxXfadeFrames;
    }

private:
    static constexpr bool kHasSteady = requires(T* const* list, int32_t count) { T::processSteady(list, count); };
    static constexpr bool kTakesOrdered = requires { requires T::kTakesOrderedState; };
    static constexpr bool kReplays = requires { requires T::kReplaysSteadily; };
    static constexpr bool kChains = kHasSteady && requires { requires T::kChainsLanes; };

    /// The last spare module, else a new T set up and initialised; setUp runs on either.
    /// Null when no module can be had.
    T* takeModule()
    {
        T* module = nullptr;
        if (!spareModules.isEmpty()) {
            module = spareModules[spareModules.count() - 1];
            spareModules.removeAt(spareModules.count() - 1);
        } else {
            module = makeModule();
            if (module == nullptr)
                return nullptr;
        }
        module->setUp();
        return module;
    }

    /// A new T of this terminal, initialised; null when none can be had.
    T* makeModule()
    {
        T* module = new T();
        if (module == nullptr)
            return nullptr;
        module->terminal = this;
        module->name = name;
        module->context = context;
        module->def = def;
        module->env = env;
        module->elementIndex = elementIndex;
        module->init(context, def, env);
        return module;
    }

    /// Appends an item serving a module from takeModule; null (soft assert) when no item
    /// can be had.
    ModuleItem* newItem()
    {
        ModuleItem* item = new ModuleItem();
        BRV_RT_SOFT_ASSERT_RETURN(item != nullptr, nullptr);
        T* module = takeModule();
        // Out of memory the channel goes without an item (nothing reads it) rather than with
        // half of one; the lists get their room before the item joins them.
        if (module == nullptr || !newModules.reserve(newModules.count() + 1) || items.append(item) == nullptr) {
            spare(module);
            destroyModuleItem(item);
            return nullptr;
        }
        item->module = module;
        newModules.append(module);
        moduleListDirty = 1;
        return item;
    }

    /// Puts module (when any) among the spares, its outputs released.
    void spare(CAudioModule* module)
    {
        if (module == nullptr)
            return;
        for (int32_t k = 0; k < module->outputCount; ++k)
            releaseOutput(module->outputs[k]);
        // A spare that no list can hold is no use: it goes now instead of leaking.
        if (spareModules.append(static_cast<T*>(module)) == nullptr)
            delete module;
    }

    /// One output per input, each with its input's tag and group and the given latency.
    static void layOutOutputs(CAudioModule* module, int32_t latency)
    {
        module->outputCount = module->inputCount;
        for (int32_t k = 0; k < module->inputCount; ++k) {
            const CAudioChannelHead* source = *module->inputs[k];
            module->outputs[k].tag = source != nullptr ? source->tag : -1;
            module->outputs[k].group = source != nullptr ? source->group : 0;
            module->outputs[k].latency = latency;
        }
    }

    void releaseOutput(CAudioSpan& output)
    {
        if (output.buffer != kQWELTNoBuffer)
            context->releaseBuffer(output.buffer);
        output.buffer = kQWELTNoBuffer;
    }

    /// Each output record's buffer goes to the output streams' queues of its tag (one
    /// reference each), or is released when nothing reads the terminal. Outputs handed on
    /// ahead (handOnOutputsAhead) are already there: the records give their references back.
    void handOnOutputs()
    {
        if (outputsHandedOn) {
            outputsHandedOn = 0;
            for (int32_t k = 0; k < flatOutputCount; ++k)
                releaseOutput(*flatOutputs[k]);
            for (ModuleItem* item : items)
                item->module->outputsAhead = 0;
            return;
        }
        for (int32_t k = 0; k < flatOutputCount; ++k) {
            CAudioSpan* output = flatOutputs[k];
            if (output->buffer == kQWELTNoBuffer)
                continue;
            if (outputCount == 0)
                context->releaseBuffer(output->buffer);
            else
                appendOutput(output->tag, output->buffer, stepFrames);
            output->buffer = kQWELTNoBuffer;
        }
    }

    CSmallArray<T*, 4> newModules;      // scratch of arrangeItems
    uint8_t outputsHandedOn = 0;        // this step's outputs went on before its modules ran

    // --- joint runs

    enum : uint8_t
    {
        kWaiting,   // fed by a member still stepping, nothing to step on yet
        kLive,      // a step is set up
        kDone       // no step left in this call
    };

    /// The members of one joint run, in run order, and where each stands.
    struct JointRun
    {
        CAudioProcessTerminal* members[kMaxJointRun];
        int32_t source[kMaxJointRun];   // the earlier member feeding it, -1 none
        uint8_t state[kMaxJointRun];
        bool ahead[kMaxJointRun];       // its step reads its feeder's outputs taken ahead
        int32_t count;
    };

    /// Member i's first step, or its end when it has none.
    static void startMember(JointRun& run, int32_t i)
    {
        if (run.members[i]->nextStep())
            run.state[i] = kLive;
        else
            finishMember(run, i);
    }

    /// Member i is done: the members it feeds that wait take up what it handed on.
    static void finishMember(JointRun& run, int32_t i)
    {
        run.state[i] = kDone;
        for (int32_t c = i + 1; c < run.count; ++c)
            if (run.source[c] == i && run.state[c] == kWaiting)
                startMember(run, c);
    }

    /// Each stepping feeder with a waiting member that can step on spans alone takes its
    /// outputs ahead and hands them on; those members set up their steps on them.
    static void takeStepsAhead(JointRun& run)
    {
        for (int32_t i = 0; i < run.count; ++i)
            run.ahead[i] = false;
        for (int32_t f = 0; f < run.count; ++f) {
            if (run.state[f] != kLive)
                continue;
            bool fed[kMaxJointRun] = {};
            bool any = false;
            for (int32_t c = f + 1; c < run.count; ++c) {
                fed[c] = run.source[c] == f && run.state[c] == kWaiting && run.members[c]->takesSpansAhead();
                any = any || fed[c];
            }
            CAudioProcessTerminal* feeder = run.members[f];
            if (!any || !feeder->retiringItems.isEmpty() || !feeder->takeOutputsAhead())
                continue;
            feeder->handOnOutputsAhead();
            for (int32_t c = f + 1; c < run.count; ++c)
                if (fed[c] && run.members[c]->nextStep()) {
                    run.state[c] = kLive;
                    run.ahead[c] = true;
                }
        }
    }

    /// The modules of every stepping member over its step: members of one frame count share
    /// processSteady calls; a member reading outputs taken ahead goes into its feeder's call
    /// (processChained) or runs once its feeder's modules have.
    static void runRound(JointRun& run)
    {
        const int32_t n = run.count;
        bool served[kMaxJointRun];
        for (int32_t i = 0; i < n; ++i)
            served[i] = run.state[i] != kLive;
        auto waits = [&](int32_t j) { return run.ahead[j] && !served[run.source[j]]; };
        for (bool left = true; left;) {
            left = false;
            for (int32_t i = 0; i < n; ++i) {
                if (served[i])
                    continue;
                if (waits(i)) {
                    left = true;
                    continue;
                }
                const int32_t frames = run.members[i]->stepFrames;
                bool inGroup[kMaxJointRun] = {};
                bool chained[kMaxJointRun] = {};
                bool anyChained = false;
                int32_t lanes = 0;
                for (int32_t j = i; j < n; ++j) {
                    if (served[j] || run.members[j]->stepFrames != frames)
                        continue;
                    if (waits(j)) {
                        if (!inGroup[run.source[j]] || !run.members[j]->retiringItems.isEmpty()) {
                            left = true;
                            continue;
                        }
                        chained[j] = true;
                        anyChained = true;
                    }
                    inGroup[j] = true;
                    lanes += run.members[j]->steadyModuleCount();
                }
                // A chained call holds every lane at once (gatherModules passes on a full table).
                if (anyChained && lanes >= CAudioModule::kMaxChannels) {
                    for (int32_t j = i; j < n; ++j)
                        if (chained[j])
                            inGroup[j] = chained[j] = false;
                    anyChained = false;
                    left = true;
                }
                T* steady[CAudioModule::kMaxChannels];
                int32_t steadyCount = 0;
                int32_t firstLane[kMaxJointRun + 1];
                for (int32_t j = i; j < n; ++j) {
                    firstLane[j] = steadyCount;
                    if (inGroup[j])
                        run.members[j]->gatherModules(steady, steadyCount);
                }
                firstLane[n] = steadyCount;
                bool ranChained = false;
                if constexpr (kChains)
                    ranChained = anyChained && T::processChained(steady, steadyCount);
                if (ranChained) {
                    steadyCount = 0;
                } else if (anyChained) {
                    // The members reading outputs taken ahead run once their feeders' did.
                    int32_t kept = 0;
                    for (int32_t j = i; j < n; ++j) {
                        if (!inGroup[j])
                            continue;
                        if (chained[j]) {
                            inGroup[j] = false;
                            left = true;
                            continue;
                        }
                        for (int32_t l = firstLane[j]; l < firstLane[j + 1]; ++l)
                            steady[kept++] = steady[l];
                    }
                    steadyCount = kept;
                }
                if (steadyCount > 0)
                    T::processSteady(steady, steadyCount);
                for (int32_t j = i; j < n; ++j)
                    served[j] = served[j] || inGroup[j];
            }
        }
    }

    /// The end of every step of the round; a member whose input is used up while its feeder
    /// still steps waits for what its feeder hands on next.
    static void endRound(JointRun& run)
    {
        bool stepped[kMaxJointRun];
        for (int32_t i = 0; i < run.count; ++i)
            stepped[i] = run.state[i] == kLive;
        for (int32_t i = 0; i < run.count; ++i) {
            if (!stepped[i])
                continue;
            CAudioProcessTerminal* member = run.members[i];
            const bool usedUp = member->endStep();
            const int32_t f = run.source[i];
            if (f >= 0 && run.state[f] != kDone)
                run.state[i] = !usedUp && member->takesOneInput() && member->nextStep() ? kLive : kWaiting;
            else if (!usedUp && member->nextStep())
                run.state[i] = kLive;
            else
                finishMember(run, i);
        }
    }

    /// The modules gatherModules hands on: those of the items in no crossfade.
    int32_t steadyModuleCount() const
    {
        int32_t count = 0;
        for (const ModuleItem* item : items)
            count += item->crossfading && item->oldModule != nullptr ? 0 : 1;
        return count;
    }

    /// Whether the step's frame count comes from one input alone (a fed member that has
    /// frames left steps on at once).
    bool takesOneInput() const { return flatReady && flatInputs.count() == 2; }

    /// Every module of the step takes ahead the outputs it writes (T::takeOutputsAhead);
    /// false, with none kept, when one could not.
    bool takeOutputsAhead()
    {
        for (int32_t i = 0; i < items.count(); ++i) {
            T* module = static_cast<T*>(items[i]->module);
            module->stepFrames = stepFrames;
            if (module->takeOutputsAhead())
                continue;
            for (int32_t j = 0; j <= i; ++j) {
                CAudioModule* taken = items[j]->module;
                for (int32_t k = 0; k < taken->outputCount; ++k)
                    if (taken->outputsAhead)
                        releaseOutput(taken->outputs[k]);
                taken->outputsAhead = 0;
            }
            return false;
        }
        return true;
    }

    /// Hands the outputs taken ahead on as handOnOutputs would, each record keeping a
    /// reference until endStep.
    void handOnOutputsAhead()
    {
        for (int32_t k = 0; k < flatOutputCount; ++k) {
            const CAudioSpan* output = flatOutputs[k];
            if (output->buffer == kQWELTNoBuffer)
                continue;
            context->addRef(output->buffer);
            appendOutput(output->tag, output->buffer, stepFrames);
        }
        outputsHandedOn = 1;
    }

    CAudioProcessTerminal(const CAudioProcessTerminal&) = delete;
    CAudioProcessTerminal& operator=(const CAudioProcessTerminal&) = delete;
};

} // namespace brv
