// The cost of one coordinate, trunc(base + k·s), by the exact integer rule and, where the
// machine has it, by native 80-bit x87 arithmetic. Both see the same inputs: every
// coefficient of the poses at the program's scales and at the bases a walk passes
// through, mixed with random ones, read from an array filled at run time so nothing can
// be folded at compile time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <iterator>
#include <random>
#include <span>
#include <vector>

#include "figure/coord.h"
#include "figure/pose_tables.h"

namespace {

struct Input {
  int base;
  double k;
  float s;
};

constexpr std::size_t input_count = 4096;

void add_scaled(std::vector<double>& out, std::span<const figure::Shape> pose) {
  for (const figure::Shape& shape : pose) {
    for (const figure::Value& v : shape.at) {
      if (v.term == figure::Term::x_scaled || v.term == figure::Term::y_scaled ||
          v.term == figure::Term::radius) {
        out.push_back(v.k);
      }
    }
  }
}

// Half from the poses: a coefficient of some pose (negated, as a left-facing twin uses
// it, half the time), a scale the program can reach (11 to 50 in steps of 3) and a base
// where the figure can be (x from -60 to 720 in steps of 50, heads at y 100, 150 and 200
// with the crouch's offsets, 0 for a radius). Half random: k in [-6, 6], s in [1, 64],
// base in [-1000, 1000].
std::vector<Input> make_inputs() {
  std::vector<double> ks;
  add_scaled(ks, figure::tables::head);
  add_scaled(ks, figure::tables::stride);
  add_scaled(ks, figure::tables::midwalk);
  add_scaled(ks, figure::tables::jump);
  std::vector<int> bases{0};
  for (int x = -60; x <= 720; x += 50) bases.push_back(x);
  for (int y : {100, 150, 200}) {
    for (int d : {0, 10, 30, 50}) bases.push_back(y + d);
  }
  std::mt19937 rng(20240611);
  const auto pick = [&rng](auto& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, std::size(from) - 1)(rng)];
  };
  std::uniform_int_distribution<int> size_step(0, 13);
  std::uniform_int_distribution<int> coin(0, 1);
  std::uniform_real_distribution<double> random_k(-6, 6);
  std::uniform_real_distribution<float> random_s(1, 64);
  std::uniform_int_distribution<int> random_base(-1000, 1000);

  std::vector<Input> inputs;
  inputs.reserve(input_count);
  while (inputs.size() < input_count / 2) {
    const double k = pick(ks);
    inputs.push_back(
        {pick(bases), coin(rng) != 0 ? -k : k, static_cast<float>(11 + 3 * size_step(rng))});
  }
  while (inputs.size() < input_count) {
    inputs.push_back({random_base(rng), random_k(rng), random_s(rng)});
  }
  std::shuffle(inputs.begin(), inputs.end(), rng);
  return inputs;
}

const std::vector<Input>& inputs() {
  static const std::vector<Input> all = make_inputs();
  return all;
}

template <typename Rule>
void run(benchmark::State& state, Rule rule) {
  const std::vector<Input>& in = inputs();
  for (auto _ : state) {
    for (const Input& v : in) {
      std::int16_t c = rule(v.base, v.k, v.s);
      benchmark::DoNotOptimize(c);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void BM_CoordExact(benchmark::State& state) {
  run(state, figure::coord);
}
BENCHMARK(BM_CoordExact);

#if defined(__x86_64__) && LDBL_MANT_DIG == 64

// The same rule on the x87 unit: the product and the sum each rounded to 64 bits, then
// truncated and clamped as the exact rule does. Kept out of line, like the exact rule,
// so both pay one call per value.
[[gnu::noinline]] std::int16_t native_coord(int base, double k, float s) {
  const long double v = static_cast<long double>(base) + static_cast<long double>(k) * s;
  if (v <= -32768.0L) return INT16_MIN;
  if (v >= 32767.0L) return INT16_MAX;
  return static_cast<std::int16_t>(static_cast<int>(v));
}

void BM_CoordNativeX87(benchmark::State& state) {
  // Different answers would mean the two are not doing the same work.
  for (const Input& v : inputs()) {
    if (native_coord(v.base, v.k, v.s) != figure::coord(v.base, v.k, v.s)) {
      state.SkipWithError("native and exact rules disagree on an input");
      return;
    }
  }
  run(state, native_coord);
}
BENCHMARK(BM_CoordNativeX87);

#endif

}  // namespace
