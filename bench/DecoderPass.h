#pragma once

#include <chrono>

#include "bench/CountingHost.h"
#include "console/ConsoleStream.h"
#include "tools/sacsend/SacSend.h"

// One reading pass of random records, as the decoder benchmarks feed it.
constexpr int kRecordsPerPass = 1000;  // 4000 words: one full pass fits the ring

inline sacsend::Words DecoderPassWords() {
  return sacsend::GenerateRecords(
      {.records = kRecordsPerPass, .kind = sacsend::Kind::Random, .seed = 1});
}

// Stores the pass's words in the ring, then decodes them; the seconds the decoder alone took.
inline double TimedDecoderPass(ConsoleStream& stream, CountingHost& host,
                               const sacsend::Words& words) {
  for (auto word : words) stream.TakeWord(word);
  const auto start = std::chrono::steady_clock::now();
  stream.DecodeWaiting(host, host);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
