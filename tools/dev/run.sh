#!/usr/bin/env bash
# Builds the launcher with the development settings and starts it against
# the development backend on loopback (started here unless one already
# runs), with the demo game sidecar beside it. Demo accounts are printed.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/dev/install-deps.sh
cmake -S . -B build-dev -G Ninja -DQVL_BUILD_PROFILE=dev -DQVL_TEST_HOOKS=ON -DQVL_BUILD_TESTS=OFF >/dev/null
cmake --build build-dev -j"$(nproc)" --target quorvalen-launcher demo_sidecar

cert_dir=tests/fixtures/backend/.cert
backend_pid=
if ! (exec 3<>/dev/tcp/127.0.0.1/47443) 2>/dev/null; then
  started=$(mktemp)
  node tests/fixtures/backend/server.mjs --port 47443 --cert-dir "$cert_dir" >"$started" &
  backend_pid=$!
  trap 'kill "$backend_pid" 2>/dev/null || true; rm -f "$started"' EXIT
  for _ in $(seq 100); do
    [[ -s $started ]] && break
    sleep 0.1
  done
fi

# Development builds trust the loopback backend's own certificate.
QVL_EXTRA_CA_FILE="$PWD/$cert_dir/cert.pem" build-dev/bin/quorvalen-launcher
