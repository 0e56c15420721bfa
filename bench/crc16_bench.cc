// Throughput of every crc16_block implementation compiled in, next to two
// outside baselines over the same buffers: Boost.CRC's crc_xmodem_t (the same
// CRC, table-driven) and ISA-L's crc16_t10dif (another 16-bit polynomial,
// same shape, folded with carry-less multiplication).
#include <benchmark/benchmark.h>
#include <isa-l/crc.h>

#include <boost/crc.hpp>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "checksum/crc16.h"
#include "checksum/crc16_impl.h"

// ISA-L's own 128-bit AVX code, exported beside its dispatcher: what
// crc16_t10dif runs on a CPU without AVX-512, and so the baseline for the
// 256-bit path on any machine.
extern "C" std::uint16_t crc16_t10dif_02(std::uint16_t crc, const unsigned char* data,
                                         std::uint64_t size);

namespace {

// 64 MiB does not fit any cache: it shows what the loads cost.
constexpr std::int64_t kSizes[] = {64, 256, 4096, 65536, 1 << 20, 64 << 20};

// Random bytes without the end-of-file mark, so that the fold-until-mark
// variant folds the whole buffer.
const std::vector<unsigned char>& buffer() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> v((std::size_t{64} << 20) + 64);
    std::mt19937 gen(42);
    for (auto& b : v) b = static_cast<unsigned char>(gen());
    for (auto& b : v)
      if (b == 0x1A) b = 0x1B;
    return v;
  }();
  return data;
}

std::string cpu_model() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown";
}

template <typename Fn>
void run(benchmark::State& state, Fn fn) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const unsigned char* data = buffer().data();
  for (auto _ : state) {
    auto crc = fn(data, size);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void register_all() {
  for (const auto& impl : tamrel::crc16::implementations()) {
    if (!impl.supported()) continue;
    auto* b = benchmark::RegisterBenchmark(
        (std::string("tamrel/") + impl.name).c_str(), [&impl](benchmark::State& state) {
          run(state, [&impl](const unsigned char* p, std::size_t n) { return impl.update(0, p, n); });
        });
    for (auto size : kSizes) b->Arg(size);
  }
  auto* block = benchmark::RegisterBenchmark("tamrel/crc16_block", [](benchmark::State& state) {
    run(state, [](const unsigned char* p, std::size_t n) {
      std::uint16_t crc = 0;
      crc16_block(p, static_cast<int>(n), &crc);
      return crc;
    });
  });
  // What crc16_file runs over a body: fold and look for the mark in one pass.
  auto* until = benchmark::RegisterBenchmark("tamrel/fold_until_mark", [](benchmark::State& state) {
    run(state, [](const unsigned char* p, std::size_t n) {
      return tamrel::crc16::update_until(0, p, n, 0x1A).crc;
    });
  });
  auto* boost = benchmark::RegisterBenchmark("boost/crc_xmodem_t", [](benchmark::State& state) {
    run(state, [](const unsigned char* p, std::size_t n) {
      boost::crc_xmodem_t crc;
      crc.process_bytes(p, n);
      return crc.checksum();
    });
  });
  auto* isal = benchmark::RegisterBenchmark("isal/crc16_t10dif", [](benchmark::State& state) {
    run(state, [](const unsigned char* p, std::size_t n) {
      return crc16_t10dif(0, p, static_cast<std::uint64_t>(n));
    });
  });
  auto* isal_avx = benchmark::RegisterBenchmark("isal/crc16_t10dif_02", [](benchmark::State& state) {
    run(state, [](const unsigned char* p, std::size_t n) {
      return crc16_t10dif_02(0, p, static_cast<std::uint64_t>(n));
    });
  });
  for (auto* b : {block, until, isal, isal_avx})
    for (auto size : kSizes) b->Arg(size);
  for (auto size : kSizes)
    if (size <= (1 << 20)) boost->Arg(size);  // table-driven: 64 MiB would only take long
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::AddCustomContext("cpu_model", cpu_model());
  benchmark::AddCustomContext("implementation", tamrel::crc16::chosen_implementation());
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
