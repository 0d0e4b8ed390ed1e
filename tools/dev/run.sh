#!/usr/bin/env bash
# Builds the launcher with the development settings and starts it.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/dev/install-deps.sh
cmake -S . -B build-dev -G Ninja -DQVL_BUILD_PROFILE=dev -DQVL_BUILD_TESTS=OFF >/dev/null
cmake --build build-dev -j"$(nproc)" --target quorvalen-launcher
exec build-dev/bin/quorvalen-launcher
