"""Prints a Markdown table of median throughput per benchmark and size from
Google Benchmark JSON. Each tamrel kernel's ratio is to ISA-L's dispatcher
(crc16_t10dif, its best code for this CPU) and, in brackets after it, to
ISA-L's 128-bit AVX code (crc16_t10dif_02, what it runs without AVX-512)."""
import json
import sys

rows = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    name, size = b["run_name"].rsplit("/", 1)
    rows.setdefault(name, {})[int(size)] = b["bytes_per_second"] / 1e9
sizes = sorted({s for r in rows.values() for s in r})
label = {64: "64 B", 256: "256 B", 4096: "4 KiB", 65536: "64 KiB", 1 << 20: "1 MiB", 64 << 20: "64 MiB"}
print("| implementation | " + " | ".join(label.get(s, str(s)) for s in sizes) + " |")
print("|---|" + "---|" * len(sizes))
isal = rows.get("isal/crc16_t10dif", {})
isal_avx = rows.get("isal/crc16_t10dif_02", {})
for name, r in sorted(rows.items(), key=lambda kv: -kv[1].get(65536, 0)):
    cells = []
    for s in sizes:
        if s not in r:
            cells.append("")
            continue
        cell = f"{r[s]:.2f} GB/s"
        if name.startswith("tamrel/") and s in isal:
            cell += f" ({r[s] / isal[s]:.2f}x"
            if s in isal_avx:
                cell += f"; {r[s] / isal_avx[s]:.2f}x"
            cell += ")"
        cells.append(cell)
    print(f"| {name} | " + " | ".join(cells) + " |")
