#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/CountingHost.h"
#include "console/SacStream.h"

namespace {

constexpr int kRecordsPerPass = 1000;  // 4000 words: one full pass fits the ring

std::vector<std::uint32_t> Records() {
  std::mt19937 random(1);
  const std::uint32_t kinds[] = {50000, 50003, 50004};
  std::vector<std::uint32_t> words;
  for (int i = 0; i < kRecordsPerPass; ++i)
    words.insert(words.end(), {kinds[random() % 3], 8, static_cast<std::uint32_t>(random() % 64),
                               static_cast<std::uint32_t>(random() % 256)});
  return words;
}

// The decoder alone over a ring holding one pass of records.
void BM_Decoder(benchmark::State& state) {
  const auto words = Records();
  TSacStream stream;
  CountingHost host;
  for (auto _ : state) {
    state.PauseTiming();
    for (auto word : words) stream.TakeWord(word);
    state.ResumeTiming();
    stream.ProcessSacData(host);
  }
  benchmark::DoNotOptimize(host.sends);
  state.SetItemsProcessed(state.iterations() * kRecordsPerPass);
  state.counters["records/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kRecordsPerPass, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Decoder);

// A whole reading pass: the reader's word table and storing, then the decoder.
void BM_ReaderAndDecoder(benchmark::State& state) {
  const auto words = Records();
  TSacStream stream;
  CountingHost host;
  for (auto _ : state) {
    for (auto word : words) stream.TakeWord(word);
    stream.EndOfPass(host);
  }
  benchmark::DoNotOptimize(host.sends);
  state.SetItemsProcessed(state.iterations() * kRecordsPerPass);
  state.counters["records/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kRecordsPerPass, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReaderAndDecoder);

}  // namespace

BENCHMARK_MAIN();
