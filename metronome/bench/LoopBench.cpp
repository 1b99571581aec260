// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of one 512-frame device buffer from the audio callback's mixer.
#include <benchmark/benchmark.h>

#include <vector>

#include "LoopMixer.h"
#include "WaveBuilder.h"
#include "WaveDecoder.h"

namespace {

void BM_MixBuffer(benchmark::State& state) {
    const int number = static_cast<int>(state.range(0));
    const int rate = static_cast<int>(state.range(1));
    const auto wave = *metronome::DecodeWave(metronome::BuildWave(number));
    metronome::LoopMixer mixer(rate);
    mixer.Start(&wave);
    std::vector<float> buffer(512 * 2);
    for (auto _ : state) {
        mixer.Mix(buffer.data(), 512, 2);
        benchmark::DoNotOptimize(buffer.data());
    }
    // One buffer is due every 512 / rate seconds: the share of a core the mixing takes.
    state.counters["core_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 512.0 / rate,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_MixBuffer)->Args({273, 48000})->Args({291, 48000})->Args({273, 44100});

BENCHMARK_MAIN();
