#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a while.
#   fuzz/run.sh [SECONDS_PER_TARGET]   (default 30)
# New inputs found go to build/fuzz/corpus/, seeded from fuzz/corpus/; a crash
# leaves its input in build/fuzz/ as crash-*, to be replayed with
#   build/fuzz/fuzz/fuzz_TARGET build/fuzz/crash-...
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}

tools/ensure_packages.sh cmake clang-14 libclang-rt-14-dev libsimde-dev

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
declare -A max_len=([differential]=20000 [differential_simde]=20000 [file]=300000 [string]=4096 [header]=4096 [apply]=20000 [documents]=20000 [lint]=20000 [diff]=20000 [nodes]=20000)
for target in differential differential_simde file string header apply documents lint diff nodes; do
  corpus=build/fuzz/corpus/$target
  mkdir -p "$corpus"
  cp -n "fuzz/corpus/${target%_simde}"/* "$corpus/"
  echo "== fuzz_$target for ${seconds}s"
  log=build/fuzz/fuzz_$target.log
  if ! (cd build/fuzz && "./fuzz/fuzz_$target" -max_total_time="$seconds" \
          -max_len="${max_len[$target]}" -print_final_stats=1 "../../$corpus") >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz_$target FAILED"
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^Done ' "$log" || true
  echo "fuzz_$target: corpus of $(ls "$corpus" | wc -l) inputs, no failure"
done
