#!/usr/bin/env bash
# Builds everything and runs every test: host unit tests (plain, then under
# AddressSanitizer + UndefinedBehaviorSanitizer and ThreadSanitizer), the
# page's unit tests, the build tools' tests, and the end-to-end tests of the
# real launcher in a real window under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
jobs=$(nproc)

tools/dev/install-deps.sh

step() { printf '\n==> %s\n' "$*"; }

step "Test build (dev settings, test hooks)"
cmake -S . -B build -G Ninja -DQVL_BUILD_PROFILE=dev -DQVL_TEST_HOOKS=ON >/dev/null
cmake --build build -j"$jobs"

step "Host unit tests"
ctest --test-dir build --output-on-failure -j"$jobs"

step "Host unit tests under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DQVL_BUILD_PROFILE=dev -DQVL_SANITIZE=address,undefined \
  -DQVL_PAGE_DIST="$root/build/page" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-asan -j"$jobs" --target qvl_host_tests qvl_page_tests
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j"$jobs"

step "Host unit tests under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DQVL_BUILD_PROFILE=dev -DQVL_SANITIZE=thread \
  -DQVL_PAGE_DIST="$root/build/page" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-tsan -j"$jobs" --target qvl_host_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j"$jobs" -R '^(Sidecar|Game|Update|Dispatcher|EventBacklog|Http)'

step "Fuzz targets, 30 s each (libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer)"
CC=clang CXX=clang++ cmake -S . -B build-libfuzzer -G Ninja -DQVL_BUILD_PROFILE=dev -DQVL_BUILD_FUZZ=ON \
  -DQVL_BUILD_TESTS=OFF >/dev/null
cmake --build build-libfuzzer -j"$jobs" --target qvl_fuzz_targets
fuzz/run.sh build-libfuzzer/fuzz 30

step "Page unit tests"
npx vitest run --config ui/vite.config.js --passWithNoTests

step "Build tool tests and end-to-end tests (Xvfb)"
export QVL_LAUNCHER_BIN="$root/build/bin/quorvalen-launcher"
export QVL_FIXTURE_BIN_DIR="$root/build/fixtures"
export QVL_ARTIFACTS_DIR="$root/tests/artifacts"
xvfb-run -a -s "-screen 0 1600x1000x24" \
  tests/e2e/with-window-manager.sh node --test --test-concurrency=1 tests/tools/ tests/fixtures/ tests/e2e/
