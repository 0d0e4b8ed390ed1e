#!/usr/bin/env bash
# Builds what the benchmarks need (the launcher as a test build, the bench
# programs) in build-bench/ (or $QVL_BENCH_BUILD) and runs every benchmark in
# an Xvfb display with a window manager, printing a summary. Arguments go to
# bench/run.mjs: --runs N (cold starts of each program, default 10),
# --lines N (relay flood, default 1000000), --relay-rounds N (default 3),
# --calls N (bridge, default 2000), --idle-rounds N (default 3),
# --long-line-mib N (default 64), --long-line-shape x|nested|string (default x),
# --only start,assets,sidecars,relay,longline,bridge,idle.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${QVL_BENCH_BUILD:-$root/build-bench}
cores=$(nproc)
jobs=${QVL_BENCH_JOBS:-$((cores < 4 ? cores : 4))}

tools/dev/install-deps.sh
# The host tests are configured too (not built): the sidecar fault bench
# runs a fixture sidecar of theirs.
cmake -S . -B "$build" -G Ninja -DQVL_BUILD_PROFILE=dev -DQVL_TEST_HOOKS=ON -DQVL_BUILD_TESTS=ON \
  -DQVL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs" --target qvl_bench

# Every benchmark stops by itself; the time limit is only a backstop.
timeout 1200 xvfb-run -a -s "-screen 0 1600x1000x24" \
  tests/e2e/with-window-manager.sh node bench/run.mjs --build "$build" "$@"
