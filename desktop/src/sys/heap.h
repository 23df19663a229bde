// How the C library's allocator keeps memory, in the program's own process
// and in the web engine's processes that it starts.
#pragma once

#include <string>
#include <string_view>

namespace zr {

// Settings for the program's own process, unless GLIBC_TUNABLES (`given`)
// names them: called first thing, before any thread exists.
void tune_own_heap(std::string_view given);

// GLIBC_TUNABLES for the processes the program starts, made from the value
// it was given: each of its settings is added unless `given` names it already.
std::string child_heap_tunables(std::string_view given);

// Hands what is free in the heap back to the system.
void return_free_heap();

}  // namespace zr
