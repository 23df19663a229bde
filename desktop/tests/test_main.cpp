// The test program's main: runs the tests, then ends as asked by
// test::end_without_teardown, or as any program does.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    if (auto& tidy = zr::test::end_without_teardown(); tidy) {
        tidy();
#if defined(__SANITIZE_ADDRESS__)
        // The leak check runs at a normal exit only.
        __lsan_do_leak_check();
#endif
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    return rc;
}
