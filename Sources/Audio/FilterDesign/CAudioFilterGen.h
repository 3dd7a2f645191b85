#pragma once

#include <cstdint>

#include "Core/Objects/CObject.h"

namespace brv {

class CAudioFilterDesign;
class CAudioFilterSection;
class QWELTContext;
struct QWELTFilterKernels;

/// A document object that designs a filter on request: given a sample rate and named real
/// values it appends the filter's sections to a design and adds the latency they introduce.
/// Generators hold no signal state; the filter modules that call them do.
///
/// Generators belong to the shared document and serve every plug-in instance: after init
/// and initChilds nothing changes them, and generate reads them only, takes no lock and
/// writes only into the caller's design and the filter workspace of the caller's context.
/// So any number of threads may design with one generator, each with its own design and
/// context. generate runs on the audio thread when a filter value changes; it allocates only
/// sections the design has no spare for, lists longer than a spare's room, and a kernel-set
/// record the first time a kind is used in a context (the filter modules make all of these
/// at their first design, off the changes).
class CAudioFilterGen : public CObject
{
public:
    CAudioFilterGen() = default;
    ~CAudioFilterGen() override = default;

    /// Appends this generator's sections to design and adds their latency to design.delay.
    /// sampleRate in Hz. values[0 .. valueCount) are the caller's parameter values, found by
    /// name through valueNames (name -> index; borrowed, may be null: no values). context
    /// (borrowed, may be null) receives the kernel sets the sections point at; without one
    /// sections carry none. extra is the caller's and is passed on unread. Reports nothing:
    /// a generator that lacks a value it needs, or whose values give no usable filter,
    /// appends nothing.
    virtual void generate(CAudioFilterDesign& design, double sampleRate, const double* values, int32_t valueCount,
                          const CStringMap<int32_t>* valueNames, QWELTContext* context, void* extra) const = 0;

    /// The delay, in frames at sampleRate, that the filter this generator designs gives a
    /// signal of frequency Hz, where the generator declares one; 0 where it does not. Only the
    /// oversampling's half-band filters declare theirs: the host hears their delay as
    /// latency, while that of a band split or a detector filter is part of the sound.
    virtual double groupDelay(double sampleRate, double frequency) const;

    /// The generator's "type" attribute as an integer into *type (0 when absent or not an
    /// integer); false when it lies outside 0 .. highest. For init, which reports the text.
    bool readType(int32_t highest, int32_t* type);

    /// The named value lookup every generator uses: true and *value when name is in
    /// valueNames with an index in 0 .. valueCount − 1; false (missing) otherwise.
    static bool findValue(const double* values, int32_t valueCount, const CStringMap<int32_t>* valueNames,
                          const char* name, double* value);
    /// A new section appended to design whose kernels are the set of kind key in context's
    /// filter workspace (kernels registered when the key is new there); no kernel set without
    /// a context. Null when memory runs out (design unchanged).
    static CAudioFilterSection* appendSection(CAudioFilterDesign& design, QWELTContext* context, int32_t kindKey,
                                              const QWELTFilterKernels& kernels);
    /// Appends a normalised biquad b0/a0, b1/a0, b2/a0 | a1/a0, a2/a0 with the kernel set of
    /// kindKey, unless one of the five is not finite or a0 is 0: then nothing is appended and
    /// the result is false.
    static bool appendBiquad(CAudioFilterDesign& design, QWELTContext* context, int32_t kindKey,
                             const QWELTFilterKernels& kernels, const double (&b)[3], const double (&a)[3]);

private:
    CAudioFilterGen(const CAudioFilterGen&) = delete;
    CAudioFilterGen& operator=(const CAudioFilterGen&) = delete;
};

} // namespace brv
