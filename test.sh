#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   0. the style check (clang-format);
#   1. the normal build and the whole suite, with the program in its window under a virtual X
#      server (tests/x11: Xvfb on a free display, clicks through it, captures of the window;
#      skipped, saying why, where Xvfb cannot start);
#   2. the suite again under AddressSanitizer + UndefinedBehaviorSanitizer;
#   3. the tests that involve the thumbnail worker and the message queue under ThreadSanitizer;
#   4. every fuzz target for a bounded time from its seed corpus (clang's libFuzzer).
# ./test.sh --quick runs step 1 only. VARNOK_FUZZ_SECONDS sets the time per fuzz target.
set -euo pipefail
cd "$(dirname "$0")"

quick=false
[[ "${1:-}" == "--quick" ]] && quick=true
jobs=$(nproc)
fuzzSeconds=${VARNOK_FUZZ_SECONDS:-60}

scripts/setup test

step() { printf '\n=== %s\n' "$*"; }

step "Style: clang-format on every C++ file"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run --Werror
else
    find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0 |
        xargs -0 -r clang-format --dry-run --Werror
fi

step "Build and test"
cmake -S . -B build -G Ninja -DVARNOK_TESTS=ON -DVARNOK_BENCH=ON >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j"$jobs"
$quick && exit 0

step "AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARNOK_BENCH=OFF \
    -DVARNOK_SANITIZE=address,undefined >/dev/null
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs"

step "ThreadSanitizer: the worker and the message queue"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARNOK_BENCH=OFF \
    -DVARNOK_SANITIZE=thread >/dev/null
cmake --build build-tsan
# The single-threaded decode suites (every corpus file, the fit rules, the formats' averaging,
# pictures changed under the decoder) ran under step 2; here they would take most of the time
# and can meet no race.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L threads \
    -E '^(Suites/CorpusFile|Sizes/FitRule|LosslessFormats/Averaging|Decoding|Faults/PictureFaultTest)\.'

if [[ -f fuzz/CMakeLists.txt ]]; then
    step "Fuzz targets, ${fuzzSeconds} s each"
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVARNOK_TESTS=OFF -DVARNOK_BENCH=OFF -DVARNOK_FUZZ=ON \
        -DVARNOK_SANITIZE=address,undefined >/dev/null
    cmake --build build-fuzz
    fuzz/run-all build-fuzz "$fuzzSeconds"
fi
echo "All tests passed."
