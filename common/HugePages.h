#pragma once

#include <cstddef>
#include <vector>

namespace Murvex {

/// Asks the system for transparent huge pages on the whole 2 MiB pages inside
/// [data, data + bytes), before they are first written. A large array written
/// once takes a page fault per 4 KiB of small pages, and whoever frees it
/// unmaps it page by page on one thread; huge pages divide both by 512. The
/// hint changes no value, a refusal is harmless, and an array smaller than a
/// huge page is left alone.
void adviseHugePages(void* data, std::size_t bytes);

/// `adviseHugePages` on the elements of a dense array (anything with `data()`
/// and `size()`).
template <class Array>
void adviseHugePagesOf(Array& array) {
    adviseHugePages(static_cast<void*>(array.data()), static_cast<std::size_t>(array.size()) * sizeof(*array.data()));
}

/// Resizes a vector whose contents do not matter (a scratch buffer): one
/// that must grow is allocated anew and advised before its first write; its
/// entries are then 0, otherwise they keep whatever they held.
template <class T>
void resizeScratch(std::vector<T>& vector, std::size_t size) {
    if (size > vector.capacity()) {
        vector = std::vector<T>();
        vector.reserve(size);
        adviseHugePages(static_cast<void*>(vector.data()), size * sizeof(T));
    }
    vector.resize(size);
}

} // namespace Murvex
