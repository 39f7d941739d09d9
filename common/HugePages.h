#pragma once

#include <cstddef>

namespace Murvex {

/// Asks the system for transparent huge pages on the whole 2 MiB pages inside
/// [data, data + bytes), before they are first written. A large array written
/// once takes a page fault per 4 KiB of small pages, and whoever frees it
/// unmaps it page by page on one thread; huge pages divide both by 512. The
/// hint changes no value, a refusal is harmless, and an array smaller than a
/// huge page is left alone.
void adviseHugePages(void* data, std::size_t bytes);

} // namespace Murvex
