#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Core/Base/CAllocator.h"

namespace brv {

/// The framework's small vector: room for N elements inside the array, a block of the
/// framework allocator beyond that. Capacity grows 0, 1, 3, 7, 15 ... (twice plus one), so
/// a pointer array keeps its first three elements inline; elements never move back inline.
/// Elements are plain values (numbers, pointers, small records) and move by copying bytes.
/// The array does not own what its pointers point to; owning holders (CStringList,
/// CErrorChain, an object's children) delete their elements before the array goes.
/// No lock: the holder guards it where several threads reach it.
template <typename T, int N>
class CSmallArray
{
    static_assert(std::is_trivially_copyable_v<T>, "elements move by copying bytes");
    static_assert(N > 0, "inline room needs at least one element");

public:
    CSmallArray() = default;
    ~CSmallArray() { destroy(); }

    int count() const { return itemCount; }
    int capacity() const { return itemCapacity; }
    bool isEmpty() const { return itemCount == 0; }
    /// True while the elements live inside the array (also before the first append).
    bool isInline() const { return items == nullptr || items == inlineItems; }

    T& operator[](int index) { return items[index]; }
    const T& operator[](int index) const { return items[index]; }
    T* data() { return items; }
    const T* data() const { return items; }
    T* begin() { return items; }
    T* end() { return items + itemCount; }
    const T* begin() const { return items; }
    const T* end() const { return items + itemCount; }

    /// Appends value, growing first when the array is full; returns the stored element, or
    /// null (nothing stored, the array unchanged) when growing failed.
    T* append(const T& value)
    {
        if (itemCount == itemCapacity && !reserve(itemCapacity + 1))
            return nullptr;
        items[itemCount] = value;
        return &items[itemCount++];
    }

    /// Raises the capacity in steps of twice plus one until it holds at least n elements.
    /// False when the block cannot be had (or n cannot be counted in bytes): the array then
    /// keeps its old block, elements and capacity.
    bool reserve(int n)
    {
        if (n <= itemCapacity)
            return true;
        // Twice plus one of anything below 2^30 still fits an int.
        constexpr int kMostElements = 0x3FFFFFFF;
        if (n > kMostElements)
            return false;
        int grown = itemCapacity;
        while (grown < n)
            grown = 2 * grown + 1;
        if (grown > kMostElements)
            grown = kMostElements;
        if (grown <= N) {
            items = inlineItems;
        } else if (items == nullptr || items == inlineItems) {
            T* block = static_cast<T*>(allocateBlock(sizeof(T) * static_cast<size_t>(grown)));
            if (block == nullptr)
                return false;
            if (itemCount > 0)
                std::memcpy(static_cast<void*>(block), inlineItems, sizeof(T) * static_cast<size_t>(itemCount));
            items = block;
        } else {
            T* block = static_cast<T*>(reallocateBlock(items, sizeof(T) * static_cast<size_t>(grown)));
            if (block == nullptr)
                return false;
            items = block;
        }
        itemCapacity = grown;
        return true;
    }

    /// Sets the count to n: new elements are zero (null pointers); dropped ones are not
    /// freed. The capacity never falls. False, with nothing changed, when growing failed.
    bool resize(int n)
    {
        if (n == itemCount)
            return true;
        if (!reserve(n))
            return false;
        if (n > itemCount)
            std::memset(static_cast<void*>(items + itemCount), 0, sizeof(T) * static_cast<size_t>(n - itemCount));
        itemCount = n;
        return true;
    }

    /// Removes the element at index, moving the later ones down.
    void removeAt(int index)
    {
        std::memmove(static_cast<void*>(items + index), items + index + 1,
                     sizeof(T) * static_cast<size_t>(itemCount - index - 1));
        --itemCount;
    }

    /// Empties the array and frees its block; what pointers point to is not touched.
    void destroy()
    {
        if (items != nullptr && items != inlineItems)
            freeBlock(items);
        items = nullptr;
        itemCount = 0;
        itemCapacity = 0;
    }

    static void* operator new(size_t n) noexcept { return allocateBlock(n); }
    static void operator delete(void* block) { freeBlock(block); }

private:
    int32_t itemCount = 0;
    T inlineItems[N];
    T* items = nullptr;
    int32_t itemCapacity = 0;

    CSmallArray(const CSmallArray&) = delete;
    CSmallArray& operator=(const CSmallArray&) = delete;
};

/// The address of element index of a pointer array.
template <typename T, int N>
T** pointerArrayAt(CSmallArray<T*, N>& array, int index)
{
    return array.data() + index;
}

/// Appends made, an object new-made for the array's owning holder, and returns it; null when
/// it could not be made or the array could not grow (made is then deleted).
template <typename T, int N>
T* appendOwned(CSmallArray<T*, N>& array, T* made)
{
    if (made == nullptr)
        return nullptr;
    if (array.append(made) == nullptr) {
        delete made;
        return nullptr;
    }
    return made;
}

/// Sets a pointer array's count to n; new elements are null, dropped ones are not freed.
/// False, with nothing changed, when growing failed.
template <typename T, int N>
bool resizePointerArray(CSmallArray<T*, N>& array, int n)
{
    return array.resize(n);
}

} // namespace brv
