#include <benchmark/benchmark.h>

#include "bench/DecoderPass.h"

namespace {

// The decoder alone over a ring holding one pass of records.
void BM_Decoder(benchmark::State& state) {
  const auto words = DecoderPassWords();
  ConsoleStream stream;
  CountingHost host;
  for (auto _ : state) state.SetIterationTime(TimedDecoderPass(stream, host, words));
  benchmark::DoNotOptimize(host.sends);
  state.SetItemsProcessed(state.iterations() * kRecordsPerPass);
  state.counters["records/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kRecordsPerPass, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Decoder)->UseManualTime();

// A whole reading pass: the reader's word table and storing, then the decoder.
void BM_ReaderAndDecoder(benchmark::State& state) {
  const auto words = DecoderPassWords();
  ConsoleStream stream;
  CountingHost host;
  for (auto _ : state) {
    for (auto word : words) stream.TakeWord(word);
    stream.EndOfPass(host, host);
  }
  benchmark::DoNotOptimize(host.sends);
  state.SetItemsProcessed(state.iterations() * kRecordsPerPass);
  state.counters["records/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kRecordsPerPass, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReaderAndDecoder);

}  // namespace

BENCHMARK_MAIN();
