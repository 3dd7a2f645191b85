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

    /// Appends value, growing first when the array is full; returns the stored element.
    T& append(const T& value)
    {
        if (itemCount == itemCapacity)
            reserve(itemCapacity + 1);
        items[itemCount] = value;
        return items[itemCount++];
    }

    /// Raises the capacity in steps of twice plus one until it holds at least n elements.
    void reserve(int n)
    {
        if (n <= itemCapacity)
            return;
        int grown = itemCapacity;
        while (grown < n)
            grown = 2 * grown + 1;
        if (grown <= N) {
            items = inlineItems;
        } else if (items == nullptr || items == inlineItems) {
            T* block = static_cast<T*>(allocateBlock(sizeof(T) * static_cast<size_t>(grown)));
            if (itemCount > 0)
                std::memcpy(static_cast<void*>(block), inlineItems, sizeof(T) * static_cast<size_t>(itemCount));
            items = block;
        } else {
            items = static_cast<T*>(reallocateBlock(items, sizeof(T) * static_cast<size_t>(grown)));
        }
        itemCapacity = grown;
    }

    /// Sets the count to n: new elements are zero (null pointers); dropped ones are not
    /// freed. The capacity never falls.
    void resize(int n)
    {
        if (n == itemCount)
            return;
        reserve(n);
        if (n > itemCount)
            std::memset(static_cast<void*>(items + itemCount), 0, sizeof(T) * static_cast<size_t>(n - itemCount));
        itemCount = n;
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

    static void* operator new(size_t n) { return allocateBlock(n); }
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

/// Sets a pointer array's count to n; new elements are null, dropped ones are not freed.
template <typename T, int N>
void resizePointerArray(CSmallArray<T*, N>& array, int n)
{
    array.resize(n);
}

} // namespace brv
