#pragma once

#include <cstdint>

#include "Audio/Kernels/QWELTKernelCall.h"
#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CSmallArray.h"

namespace brv {

class QWELTContext;
class CModUtilDelay;

/// A buffer of a kernel context as a delay line holds it: the context to release it to and
/// the handle (kQWELTNoBuffer: none).
struct CModUtilDelayHolder
{
    QWELTContext* context = nullptr;
    QWELTBufferHandle handle = kQWELTNoBuffer;
};

/// One read position of a delay line. A change of delay never jumps: it crossfades, along a
/// raised cosine of the line's crossfadeFrames, from the signal at the old delay to the one
/// at the new delay; a request made during a fade waits and starts the next fade when this
/// one ends, so the output always moves by whole fades.
class CModUtilDelayTap
{
public:
    /// Asks for delay d (frames, >= 0) and gain g. At once on a fresh line; otherwise by a
    /// crossfade, or, while one runs, as the pending request (a request for the current
    /// delay cancels a pending one).
    void set(int32_t d, double g);
    /// Counts n frames processed under the running fade (n <= remaining); at its end starts
    /// the next fade towards a pending request, or ends fading and fits the ring.
    void advanceCrossfade(int32_t n);

    // --- fields, in this order

    CModUtilDelay* owner = nullptr;         // the line this tap reads; borrowed
    int32_t delay = 0;                      // frames; during a fade, the one faded in
    int32_t previousDelay = 0;              // frames; the one faded out
    int32_t pendingDelay = -1;              // asked for during a fade; -1 none
    double gain = 0.0;
    double previousGain = 0.0;
    double pendingGain = -1.0;              // negative: none
    bool crossfading = false;
    CModUtilDelayHolder state;              // 3 reals of QWELT_xfade
    int32_t remaining = 0;                  // frames of the running fade still to go
    QWELTBufferHandle readHandle = kQWELTNoBuffer;          // this chunk's read at delay
    QWELTBufferHandle previousReadHandle = kQWELTNoBuffer;  // and at previousDelay

private:
    /// Starts a fade of the owner's crossfadeFrames with a fresh state buffer.
    void startCrossfade();
};

/// A delay line of 64-bit frames: a ring of fixed-size blocks of the kernel context's pool,
/// written block by block and read back by the output tap a whole number of frames later; a
/// feedback tap can add a scaled, delayed copy of the ring back into what is written.
///
/// Owned by its user (the input delay compensation of a process, the latency uniformer, the
/// decimator), which configures it, resets it and sets the taps. No lock: one thread at a
/// time, the audio thread while a block runs, the thread that builds, resets or rebuilds
/// the graph otherwise. Blocks are taken lazily the first time a read or the write reaches
/// them; once the ring holds them, process() allocates nothing.
///
/// History that was never written reads as fillValue, or with fillFromHold as the frame in
/// the hold buffer, which primeHold() sets to the first input frame after a reset.
class CModUtilDelay : public CCheckedObject
{
public:
    /// The largest chunk process() handles at once; the ring keeps this much beyond the
    /// longest delay so that a chunk's write never overtakes its reads.
    static constexpr int32_t kChunkFrames = 256;

    CModUtilDelay();
    /// Releases every block, the taps' state buffers, the ring's storage and the hold buffer.
    ~CModUtilDelay() override;

    /// Sets the context, the block size (frames > 0), the fade length (frames > 0), the fill
    /// and whether the feedback tap works; takes the hold buffer with fillFromHold; puts the
    /// output tap at delay 0, gain 0.5; then reset() and fitRing(). Before any process().
    void configure(QWELTContext* context, int32_t blockFrames, int32_t crossfadeFrames,
                   double fillValue, bool fillFromHold, bool feedbackEnabled);
    /// Drops the history (every block released, the count kept), rewinds the write position
    /// and marks the line fresh; a running fade ends at once on the latest delay asked for.
    void reset();
    /// Sets the block count to what the taps need, when it differs.
    void fitRing();
    /// With a fresh line, fillFromHold and frames >= 1: copies the first frame at input into
    /// the hold buffer. Called before process().
    void primeHold(QWELTBufferHandle input, int32_t frames);
    /// Delays n frames of input into output (n < 1: nothing). Input and output may be the
    /// same handle. Output frame t is input frame t − delay of the output tap.
    void process(QWELTBufferHandle input, QWELTBufferHandle output, int32_t n);
    /// Sets the ring to m blocks (m >= 1). Every read at a delay both the old and the new
    /// ring can serve (up to min(old, new) × blockFrames − 256 frames) gives the same frame
    /// afterwards; blocks holding no reachable history are released or left unallocated.
    void setBlockCount(int32_t m);

    /// Slot 1: out = a × gain + b over n frames.
    virtual void mulAdd(double gain, QWELTBufferHandle out, QWELTBufferHandle a, QWELTBufferHandle b, int32_t n);
    /// Slot 2: out += a over n frames.
    virtual void addInPlace(QWELTBufferHandle out, QWELTBufferHandle a, int32_t n);

    int32_t blockCount() const { return blocks.count(); }

    // --- fields, in this order

    QWELTContext* context = nullptr;    // borrowed
    int32_t blockFrames = 1024;
    int32_t crossfadeFrames = 512;
    double fillValue = 0.0;
    CModUtilDelayHolder hold;           // one frame
    bool fillFromHold = false;
    bool feedbackEnabled = false;
    int32_t ringFrames = 0;             // blockCount × blockFrames
    bool fresh = true;                  // from a reset until the first chunk
    CSmallArray<QWELTBufferHandle, 8> blocks;   // -1: not yet allocated
    int32_t writeBlock = 0;
    int32_t writeOffset = 0;
    CModUtilDelayTap outputTap;
    CModUtilDelayTap feedbackTap;

private:
    /// The ring frames the taps need.
    int32_t requiredFrames() const;
    /// The handle where a read at delay d starts; allocates and fills a missing block. Sets
    /// offset to the frame offset inside its block.
    QWELTBufferHandle readAt(int32_t d, int32_t& offset);
    /// A block of blockFrames frames filled with the history fill.
    QWELTBufferHandle newFilledBlock();
    void releaseHolder(CModUtilDelayHolder& holder);

    CModUtilDelay(const CModUtilDelay&) = delete;
    CModUtilDelay& operator=(const CModUtilDelay&) = delete;
};

} // namespace brv
