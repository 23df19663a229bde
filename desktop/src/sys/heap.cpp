#include "sys/heap.h"

#include <malloc.h>

namespace zr {

namespace {

// Whether the colon-separated GLIBC_TUNABLES value `given` sets `name`.
bool names(std::string_view given, std::string_view name) {
    for (std::size_t at = 0; at <= given.size();) {
        std::size_t end = given.find(':', at);
        if (end == std::string_view::npos) end = given.size();
        const std::string_view item = given.substr(at, end - at);
        if (item.substr(0, item.find('=')) == name) return true;
        at = end + 1;
    }
    return false;
}

}  // namespace

// The program's process runs many threads (the web engine's, the core's
// pools), and the C library gives threads arenas of their own, each keeping
// what was freed in it. Window-size images and the answers of large commands
// are freed on several threads, so the room they leave was held in several
// arenas at once and could hardly be handed back. With one arena it is held
// in one place, and return_free_heap() hands it back; logging, typing and the
// views are as fast as before (the runs are in bench/README.md).
void tune_own_heap(std::string_view given) {
    if (!names(given, "glibc.malloc.arena_max")) (void)::mallopt(M_ARENA_MAX, 1);
}

// In the web engine's processes the C library serves a block above a bound
// with a mapping of its own, given back to the system when the block is freed.
// The bound starts at 128 KiB and each such free raises it (up to 32 MiB),
// after which large blocks come from the heap and the room they leave mostly
// stays, so the page's process kept much of what its views had freed. There
// the bound is held at 4 MiB, with one arena. A lower bound saved no more and
// slowed the page's drawing (each frame of a canvas took fresh mappings). Not
// in the program's own process: the largest answers, such as the whole log
// for Statistics, are copied several times on their way to the page, and
// fresh mappings for each copy made that view much slower. The runs behind
// these choices are in bench/README.md.
std::string child_heap_tunables(std::string_view given) {
    std::string out(given);
    for (std::string_view setting : {"glibc.malloc.arena_max=1", "glibc.malloc.mmap_threshold=4194304"}) {
        if (names(given, setting.substr(0, setting.find('=')))) continue;
        if (!out.empty()) out += ':';
        out += setting;
    }
    return out;
}

void return_free_heap() { (void)::malloc_trim(0); }

}  // namespace zr
