#!/usr/bin/env bash
# Plots throughput against buffer size from Google Benchmark's JSON output.
# Usage: plot.sh KERNELS_JSON OUT_PNG
set -euo pipefail
json=$1 png=$2
dat=$(mktemp)
trap 'rm -f "$dat"' EXIT
# One block per benchmark: size and median GB/s, blocks separated for gnuplot.
python3 - "$json" >"$dat" <<'PY'
import json, sys
rows = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    name, size = b["run_name"].rsplit("/", 1)
    rows.setdefault(name, []).append((int(size), b["bytes_per_second"] / 1e9))
for name, points in rows.items():
    print(f'"{name}"')
    for size, gbps in sorted(points):
        print(size, f"{gbps:.3f}")
    print("\n")
PY
gnuplot <<GP
set terminal pngcairo size 900,560 noenhanced
set output "$png"
set title "CRC-16 throughput by buffer size (median of 15, one run)"
set logscale x 2
set xtics ("64 B" 64, "256 B" 256, "4 KiB" 4096, "64 KiB" 65536, "1 MiB" 1048576, "64 MiB" 67108864)
set logscale y 10
set xlabel "buffer size (bytes)"
set ylabel "GB/s"
set key outside right
set grid
plot for [i=0:*] "$dat" index i using 1:2 with linespoints title columnheader(1)
GP
