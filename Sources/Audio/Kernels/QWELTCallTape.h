#pragma once

#include <cstdint>

#include "Audio/Kernels/QWELTKernelCall.h"

namespace brv {

class QWELTTapeHook;

/// What one host block of a graph did, in order, as far as a block with nothing but audio
/// moving needs it done again: every kernel call with its arguments resolved to pointers,
/// every process time advanced (the field and the very double added), and the work a hook
/// recorded (QWELTTapeHook). A graph whose state after such a block equals its state before,
/// but for those times and the audio, can run its next block from the tape: the same calls
/// on the same buffers, the same additions, the same hooks, with no step set-up, span, queue,
/// reference count or handle resolution in between.
///
/// Room is made off the audio thread (reserve); a block that would need more, or that does
/// anything the tape cannot hold (a kernel call refused, a notice fired), spoils the tape,
/// which then never replays. Owned by the block replay of one instance (CAudioBlockReplay);
/// one thread at a time.
class QWELTCallTape
{
public:
    /// A record of the tape, in the order the block did it.
    struct Entry
    {
        enum Kind : int32_t { kCall, kHook };
        int32_t kind = kCall;
        int32_t first = 0;              // kCall: its first call record in records
        int32_t lanes = 0;              // kCall: lane records from first, chained through next
        int32_t a = 0, b = 0, c = 0;    // kHook: the hook's arguments
        QWELTKernelFn kernel = nullptr; // kCall: what the block called with the first record
        double* field = nullptr;        // kHook: the hook's pointer
        QWELTTapeHook* hook = nullptr;  // kHook
    };

    QWELTCallTape() = default;
    ~QWELTCallTape();

    /// Room for entries entries and records call records (every lane its own), made now and
    /// kept (what was recorded is dropped). Not on the audio thread. False, with no room at
    /// all, when the memory cannot be had.
    bool reserve(int32_t entries, int32_t records);

    /// Empties the tape for a new block: nothing recorded, not spoiled.
    void clear()
    {
        entryCount = 0;
        recordCount = 0;
        timeCount = 0;
        spoiled = false;
    }
    /// Copies the call chain from first (lanes records linked through next; kernel what runs
    /// them), its pointers as resolved. Spoils the tape when it is full.
    void recordCall(QWELTKernelFn kernel, const QWELTKernelCall* first, int32_t lanes);
    /// Keeps time += delta on field. Spoils the tape when it is full. The additions are
    /// kept apart from the calls and the hooks (no kernel and no hook reads a process's
    /// time), so that a replay runs them in one tight loop.
    void recordTime(double* field, double delta)
    {
        if (timeCount >= entryRoom) {
            spoiled = true;
            return;
        }
        timeFields[timeCount] = field;
        timeDeltas[timeCount] = delta;
        ++timeCount;
    }
    /// Keeps a call of hook with these arguments. Spoils the tape when it is full.
    void recordHook(QWELTTapeHook* hook, int32_t a, int32_t b, int32_t c, double* data);
    /// Marks the block as one the tape cannot stand for.
    void spoil() { spoiled = true; }

    /// Whether other recorded the same block: the same entries in the same order, each call
    /// with the same kernels, frame counts, scalars (to the bit) and pointers, each hook the
    /// same arguments, and the same time additions in the same order (fields and doubles to
    /// the bit). A spoiled tape is like none.
    bool sameAs(const QWELTCallTape& other) const;
    /// Runs the entries in order (the kernels on their records, the hooks), then the time
    /// additions.
    void replay() const;

    bool isSpoiled() const { return spoiled; }
    int32_t entriesRecorded() const { return entryCount; }
    int32_t timesRecorded() const { return timeCount; }
    const Entry& entryAt(int32_t index) const { return entries[index]; }

private:
    /// Frees the room.
    void release();
    Entry* nextEntry()
    {
        if (entryCount >= entryRoom) {
            spoiled = true;
            return nullptr;
        }
        return &entries[entryCount++];
    }

    Entry* entries = nullptr;           // entryRoom, owned
    QWELTKernelCall* records = nullptr; // recordRoom, owned
    double** timeFields = nullptr;      // entryRoom, owned
    double* timeDeltas = nullptr;       // entryRoom, owned
    int32_t entryRoom = 0;
    int32_t recordRoom = 0;
    int32_t entryCount = 0;
    int32_t recordCount = 0;
    int32_t timeCount = 0;
    bool spoiled = false;

    QWELTCallTape(const QWELTCallTape&) = delete;
    QWELTCallTape& operator=(const QWELTCallTape&) = delete;
};

} // namespace brv
