#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the C++
# tests (also under AddressSanitizer and UndefinedBehaviorSanitizer), the
# page's linter and tests, and the whole-program tests.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/deps.sh

echo "== layers: the program's folders include downwards only, and no subsystems round a loop"
bash scripts/check_layers_test.sh
bash scripts/check_layers.sh

echo "== build"
bash scripts/build.sh build
echo "== C++ tests"
# Tests that play into a real sound server measure what was heard: they run
# one at a time after the rest, so a busy machine does not starve the server.
(cd build && ctest --output-on-failure --parallel "$(nproc)" --timeout 300 -E '^SoundPulse\.' \
  && ctest --output-on-failure --timeout 300 -R '^SoundPulse\.')

echo "== C++ tests with AddressSanitizer and UndefinedBehaviorSanitizer"
bash scripts/build.sh build-asan -DZR_SANITIZE=ON -DZR_BUILD_APP=OFF -DZR_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure --parallel "$(nproc)" --timeout 600 -E '^SoundPulse\.' \
  && ctest --output-on-failure --timeout 600 -R '^SoundPulse\.')

echo "== page tests"
(cd desktop/ui && npm run lint && npx vitest run)

echo "== whole-program tests"
(cd desktop/ui && ZR_APP="$root/build/desktop/zor-ze-riruru" node --test --test-concurrency=1 e2e/)

echo "== maps benchmark (figures for the record; bench/README.md says what is asked)"
ZR_APP="$root/build/desktop/zor-ze-riruru" node bench/maps.mjs
