// The allocator's settings handed to the web engine's processes keep what the
// environment already sets.
#include <gtest/gtest.h>

#include "sys/heap.h"

using namespace zr;

TEST(ChildHeapTunables, AddsOnlyWhatTheGivenValueDoesNotName) {
    const struct {
        const char* given;
        const char* expected;
    } cases[] = {
        {"", "glibc.malloc.arena_max=1:glibc.malloc.mmap_threshold=4194304"},
        {"glibc.malloc.check=3", "glibc.malloc.check=3:glibc.malloc.arena_max=1:glibc.malloc.mmap_threshold=4194304"},
        {"glibc.malloc.mmap_threshold=4096", "glibc.malloc.mmap_threshold=4096:glibc.malloc.arena_max=1"},
        {"glibc.malloc.arena_max=4:glibc.malloc.mmap_threshold=0", "glibc.malloc.arena_max=4:glibc.malloc.mmap_threshold=0"},
        // A longer name that begins with ours is another setting.
        {"glibc.malloc.arena_max_x=2", "glibc.malloc.arena_max_x=2:glibc.malloc.arena_max=1:glibc.malloc.mmap_threshold=4194304"},
    };
    for (const auto& c : cases) EXPECT_EQ(child_heap_tunables(c.given), c.expected) << "given: " << c.given;
}
