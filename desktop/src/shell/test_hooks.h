// What the program does for the whole-program tests and the benchmarks only,
// when started with ZR_TEST_HOOKS=1; without it, none of this runs.
#pragma once

class QObject;

namespace zr {

// Whether the program was started with ZR_TEST_HOOKS=1.
bool test_hooks_on();

// Describes each dialog the program shows on standard error, for the
// whole-program tests that read dialogs off the screen. The watcher lives as
// long as `owner`.
void report_dialogs(QObject* owner);

}  // namespace zr
