#!/usr/bin/env bash
# Runs every fuzz target for a bounded time, starting from its seed corpus.
#   fuzz/run.sh <folder with the fuzz_* programs> <seconds per target> [target...]
# New inputs go to a scratch folder, never into the seed corpus. Any finding
# (crash, sanitizer report, violated property, hang, leak) fails the run and
# leaves the input in $QVL_FUZZ_ARTIFACTS (default: a scratch folder).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin_dir=$1
seconds=$2
shift 2
targets=("$@")
((${#targets[@]})) || targets=(bridge_call sidecar_lines asset_path url_admission request_line)
scratch=$(mktemp -d /tmp/qvl-fuzz-XXXXXX)
artifacts=${QVL_FUZZ_ARTIFACTS:-$scratch/artifacts}
mkdir -p "$artifacts"
status=0
for target in "${targets[@]}"; do
  corpus="$scratch/corpus-$target"
  mkdir -p "$corpus"
  options=(-max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$artifacts/$target-")
  [[ -f "$here/$target.dict" ]] && options+=(-dict="$here/$target.dict")
  printf -- '-- %s, %s s\n' "$target" "$seconds"
  if ! "$bin_dir/fuzz_$target" "${options[@]}" "$corpus" "$here/corpus/$target" >"$scratch/$target.log" 2>&1; then
    echo "fuzz_$target found a fault; input and report in $artifacts:"
    tail -40 "$scratch/$target.log"
    status=1
  else
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$scratch/$target.log" || true
  fi
done
((status == 0)) && rm -rf "$scratch"
exit $status
