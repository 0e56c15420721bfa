#!/usr/bin/env bash
# Builds and runs the benchmarks, installing what they need.
#   bench/run.sh           full run: kernels, whole-process comparison, plot
#   bench/run.sh --smoke   build and one short pass of each kernel (CI)
# Results land in build/bench/results/.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-full}

tools/ensure_packages.sh cmake g++ libbenchmark-dev libboost-dev libisal-dev hyperfine gnuplot-nox diffutils time

cmake --preset bench >/dev/null
cmake --build --preset bench
echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')" \
  "(family $(grep -m1 'cpu family' /proc/cpuinfo | cut -d: -f2 | tr -d ' ')," \
  "model $(grep -m1 '^model\s*:' /proc/cpuinfo | cut -d: -f2 | tr -d ' '))"
bin=build/bench
out=$bin/results
mkdir -p "$out"

if [ "$mode" = --smoke ]; then
  "$bin/bench/crc16_bench" --benchmark_min_time=0.001 --benchmark_filter='/4096$'
  exit 0
fi

echo "== crc16_block implementations and baselines (medians of 15, interleaved)"
"$bin/bench/crc16_bench" --benchmark_min_time=0.1 --benchmark_repetitions=15 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/kernels.json" --benchmark_out_format=json | grep -E 'median|Benchmark'

echo "== whole process: tamrel against a plain fread + ISA-L reader, tamrel-check against tamrel, tamrel-apply against cp + sync + tamrel, tamrel-lint against tamrel-check, the entry reader against tamrel-check, tamrel-diff against GNU diff"
bench/whole_process.sh "$bin/src" "$bin/bench/plain_reader" "$bin/bench/nodelist_gen" "$out" "$bin/bench/entry_reader_bench"

echo "== tamrel-update catching up ten weeks of a 3 MB list against ten tamrel-apply runs; its memory by weeks"
bench/update_chain.sh "$bin/src" "$bin/bench/nodelist_gen" "$out"

echo "== tamrel-nodes: --json against tamrel-lint, a lookup against tamrel-check, --sqlite against --json; its memory"
bench/nodes.sh "$bin/src" "$bin/bench/nodelist_gen" "$out"

python3 bench/summary.py "$out/kernels.json"
bench/plot.sh "$out/kernels.json" "$out/throughput.png"
echo "results in $out"
