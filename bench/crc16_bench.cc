// Throughput of every crc16_block implementation compiled in, next to two
// outside baselines over the same buffers: Boost.CRC's crc_xmodem_t (the same
// CRC, table-driven) and ISA-L's crc16_t10dif (another 16-bit polynomial,
// same shape, folded with carry-less multiplication).
#include <benchmark/benchmark.h>
#include <isa-l/crc.h>

#include <boost/crc.hpp>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "checksum/crc16.h"
#include "checksum/crc16_impl.h"

namespace {

constexpr std::int64_t kSizes[] = {64, 4096, 65536, 1 << 20};

const std::vector<unsigned char>& buffer() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> v((1 << 20) + 64);
    std::mt19937 gen(42);
    for (auto& b : v) b = static_cast<unsigned char>(gen());
    return v;
  }();
  return data;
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
  for (auto* b : {block, boost, isal})
    for (auto size : kSizes) b->Arg(size);
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
