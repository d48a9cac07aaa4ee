// Exact emulation of the two x87 roundings in coord.h.
//
// A value is kept as (-1)^negative · significand · 2^exponent with at most 64 significant
// bits, as in the x87 80-bit format. Its exponent range (±16383) is far wider than any
// product or sum of a float, a double and an int can reach, so only the significand's
// width has to be modelled: each operation forms its result exactly in 128 bits and then
// rounds it to 64 bits, ties to even.
#include "figure/coord.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace figure {
namespace {

// The bits of a float or double. std::bit_cast where the library has it; the WebAssembly
// toolchain's library does not, and a copy of the bytes compiles to the same move.
template <typename To, typename From>
To bits_of(From value) {
  static_assert(sizeof(To) == sizeof(From));
#if defined(__cpp_lib_bit_cast)
  return std::bit_cast<To>(value);
#else
  To out;
  std::memcpy(&out, &value, sizeof out);
  return out;
#endif
}

// GCC and Clang provide a 128-bit integer: wide enough for the exact product of a 53-bit
// and a 24-bit significand, and for an exact sum with 62 spare low bits.
__extension__ typedef unsigned __int128 Wide;

struct Extended {
  bool negative = false;
  std::uint64_t significand = 0;  // 0 means zero, whatever the exponent
  int exponent = 0;
};

int bit_width(Wide m) {
  const auto high = static_cast<std::uint64_t>(m >> 64);
  return high != 0 ? 64 + std::bit_width(high) : std::bit_width(static_cast<std::uint64_t>(m));
}

// Rounds the exact magnitude m·2^e to 64 significant bits, ties to even. `sticky` says
// that the true magnitude lies strictly above m·2^e by less than 2^e: nonzero bits were
// dropped below m's lowest bit (only ever with m much wider than 64 bits).
Extended round_to_64(bool negative, Wide m, int e, bool sticky) {
  const int drop = bit_width(m) - 64;
  if (drop <= 0) return {negative, static_cast<std::uint64_t>(m), e};
  Wide kept = m >> drop;
  const Wide rest = m & ((Wide{1} << drop) - 1);
  const Wide half = Wide{1} << (drop - 1);
  const bool above_half = rest > half || (rest == half && sticky);
  const bool tie = rest == half && !sticky;
  if (above_half || (tie && (kept & 1) != 0)) ++kept;
  int shift = drop;
  if ((kept >> 64) != 0) {  // rounding carried into a 65th bit: 2^64 is 2^63 · 2
    kept >>= 1;
    ++shift;
  }
  return {negative, static_cast<std::uint64_t>(kept), e + shift};
}

Extended from_int(int v) {
  const auto magnitude = static_cast<std::uint64_t>(v < 0 ? -static_cast<std::int64_t>(v) : v);
  return {v < 0, magnitude, 0};
}

// A finite float or double as an exact integer significand and a power of two:
// frexp gives a fraction in [0.5, 1), which times 2^digits is a whole number.
template <typename Float>
Extended from_float(Float v, int digits) {
  int e = 0;
  const Float fraction = std::frexp(std::fabs(v), &e);
  const auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, digits));
  return {std::signbit(v), significand, e - digits};
}

Extended multiply(Extended a, Extended b) {
  const Wide exact = Wide{a.significand} * b.significand;  // at most 53 + 64 bits
  return round_to_64(a.negative != b.negative, exact, a.exponent + b.exponent, false);
}

// Shifts the significand up to bit 63, so that comparing exponents compares magnitudes.
Extended normalise(Extended v) {
  const int shift = std::countl_zero(v.significand);
  return {v.negative, v.significand << shift, v.exponent - shift};
}

Extended add(Extended a, Extended b) {
  if (a.significand == 0) return b;
  if (b.significand == 0) return a;
  a = normalise(a);
  b = normalise(b);
  if (b.exponent > a.exponent || (b.exponent == a.exponent && b.significand > a.significand)) {
    std::swap(a, b);
  }
  // |a| >= |b|. Give a 62 spare bits below its lowest one and slide b into the same
  // frame. Up to a 62-bit shift nothing of b is lost and the sum is exact. Beyond that
  // the dropped bits of b only matter as "something nonzero was there" (sticky): the sum
  // is then over 120 bits wide and is rounded far above them.
  constexpr int spare = 62;
  const Wide big = Wide{a.significand} << spare;
  Wide small = Wide{b.significand} << spare;
  const int shift = a.exponent - b.exponent;
  bool sticky = false;
  if (shift >= 128) {
    small = 0;
    sticky = true;
  } else if (shift > 0) {
    sticky = (small & ((Wide{1} << shift) - 1)) != 0;
    small >>= shift;
  }
  Wide exact = 0;
  if (a.negative == b.negative) {
    exact = big + small;  // true sum: exact plus a sticky fraction
  } else {
    // big - (small + fraction) = (big - small - 1) + (1 - fraction): again a whole
    // number plus a fraction strictly between 0 and 1.
    exact = big - small - (sticky ? 1 : 0);
  }
  if (exact == 0) return {};
  return round_to_64(a.negative, exact, a.exponent - spare, sticky);
}

constexpr std::int16_t not_a_number = INT16_MIN;

std::int16_t saturate(bool negative) {
  return negative ? INT16_MIN : INT16_MAX;
}

// Truncation toward zero into a 16-bit int, clamped to its range.
std::int16_t truncate(Extended v) {
  if (v.significand == 0) return 0;
  std::uint64_t magnitude = 0;
  if (v.exponent >= 0) {
    if (std::bit_width(v.significand) + v.exponent > 16) return saturate(v.negative);
    magnitude = v.significand << v.exponent;
  } else if (v.exponent > -64) {
    magnitude = v.significand >> -v.exponent;
  }
  const std::int64_t value =
      v.negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return value < INT16_MIN || value > INT16_MAX ? saturate(v.negative)
                                                : static_cast<std::int16_t>(value);
}

// The common case, without the general machinery: s a normal number and the rounded
// product q · 2^-F (q of 64 bits) with 2 <= F <= 63, i.e. 1 <= |k·s| < 2^62, which holds
// for every coordinate of every pose (the smallest is 0.1 × 11). The product then splits
// exactly into a whole part and a 64-bit fraction, so the exact sum base ± q · 2^-F is
// a whole number I plus a fraction f / 2^64 (I = floor of the sum; the product's whole
// part is below 2^62 and the base's magnitude at most 2^31, so I fits in 64 bits). The
// sum's magnitude has a whole part h of at most 63 bits, so rounding it to 64
// significant bits drops only bits of the fraction, and changes the truncated result
// only when the fraction rounds up to a full unit (away from zero):
// - sum >= 0: h = I, fraction f; it rounds up when f + half >= 2^64, with half the
//   weight of the highest bit of h (half an ulp; a tie goes up too, as the kept bits
//   are then all ones, odd). Then trunc = I + 1, else I.
// - sum < 0, f > 0: h = ~I, fraction 2^64 - f, which rounds up when f <= half; trunc is
//   then -(h + 1) = I, else -h = I + 1. With f = 0 the sum is I itself.
// f is always even (q's lowest bit lands at 2^(F - 64) or above), which lets h = 0 be
// taken as 1 without changing either test. Written without branches on the data: the
// rounding decisions are as good as random.
// Returns false, having done nothing, outside that case.
bool coord_fixed_point(int base, double k, float s, std::int16_t& out) {
  const auto k_bits = bits_of<std::uint64_t>(k);
  const auto s_bits = bits_of<std::uint32_t>(s);
  const int k_field = static_cast<int>((k_bits >> 52) & 0x7ff);
  const int s_field = static_cast<int>((s_bits >> 23) & 0xff);
  // A zero, subnormal, infinite or NaN s goes to the general path here; such a k fails
  // the test of F below (its field 0 or 0x7ff puts F far outside 2..63).
  if (static_cast<unsigned>(s_field - 1) >= 0xfe) return false;
  // k = k_sig · 2^(k_field - 1075), s = s_sig · 2^(s_field - 150). Their exact product p
  // lies in [2^75, 2^77); with k_sig moved up 11 bits and s_sig 40, the 128-bit product
  // is p · 2^51, its high word p's top 63 or 64 bits and its low word the rest.
  const std::uint64_t k_sig = (k_bits << 11) | std::uint64_t{1} << 63;
  const std::uint64_t s_sig = (std::uint64_t{s_bits} << 40) | std::uint64_t{1} << 63;
  const Wide product = Wide{k_sig} * s_sig;
  const auto high = static_cast<std::uint64_t>(product >> 64);
  const auto low = static_cast<std::uint64_t>(product);
  // Bring p's top bit to bit 63 of the high word: the first 64 bits are kept, the rest,
  // left in the low word, decides the rounding (to nearest, ties to even).
  const bool narrow = (high >> 63) == 0;
  const std::uint64_t kept = narrow ? (high << 1) | (low >> 63) : high;
  const std::uint64_t rest = narrow ? low << 1 : low;
  // Up when rest is over half, or exactly half with kept odd; or-ing kept's lowest bit
  // into rest decides both with one comparison, as half (2^63) is even.
  std::uint64_t q = kept + ((rest | (kept & 1)) > std::uint64_t{1} << 63 ? 1 : 0);
  int fraction_bits = 1075 - k_field + 150 - s_field - 13 + (narrow ? 1 : 0);
  if (q == 0) {  // rounded up to 2^64, which is 2^63 with one fraction bit fewer
    q = std::uint64_t{1} << 63;
    --fraction_bits;
  }
  if (static_cast<unsigned>(fraction_bits - 2) >= 62) return false;

  // base ± (whole + frac / 2^64) as I + f / 2^64. A negative product is negated as a
  // two's complement pair: (x ^ m) - m with m all ones, a borrow into the whole part
  // unless the fraction is zero.
  const std::uint64_t whole = q >> fraction_bits;
  const std::uint64_t frac = q << (-fraction_bits & 63);  // 64 - F, as F is 2..63
  const auto negate = static_cast<std::uint64_t>(
      static_cast<std::int64_t>(k_bits ^ (std::uint64_t{s_bits} << 32)) >> 63);
  const std::uint64_t f = (frac ^ negate) - negate;
  const std::uint64_t signed_whole = (whole ^ negate) + (negate & (frac == 0 ? 1 : 0));
  const std::int64_t i = base + static_cast<std::int64_t>(signed_whole);
  const auto below = static_cast<std::uint64_t>(i >> 63);  // all ones when the sum < 0
  const std::uint64_t h = (static_cast<std::uint64_t>(i) ^ below) | 1;
  const std::uint64_t half = std::uint64_t{1} << (63 - std::countl_zero(h));
  // One more than I when a sum >= 0 rounds up to a unit (f > ~half), or a sum < 0 does
  // not (f > half).
  const std::int64_t truncated = i + (f > (~half ^ below) ? 1 : 0);
  out = static_cast<std::int16_t>(std::clamp<std::int64_t>(truncated, INT16_MIN, INT16_MAX));
  return true;
}

// Everything outside the fixed-point case, kept out of line so that the common case does
// not pay for its stack frame.
[[gnu::noinline]] std::int16_t coord_general(int base, double k, float s) {
  if (std::isnan(k) || std::isnan(s)) return not_a_number;
  if (std::isinf(k) || std::isinf(s)) {
    if (k == 0 || s == 0) return not_a_number;
    return saturate(std::signbit(k) != std::signbit(s));
  }
  const Extended product = multiply(from_float(k, 53), from_float(s, 24));
  return truncate(add(from_int(base), product));
}

}  // namespace

std::int16_t coord(int base, double k, float s) {
  std::int16_t fast = 0;
  if (coord_fixed_point(base, k, s, fast)) return fast;
  return coord_general(base, k, s);
}

std::int16_t coord_plus(int base, float s, int d) {
  if (std::isnan(s)) return not_a_number;
  if (std::isinf(s)) return saturate(std::signbit(s));
  return truncate(add(add(from_int(base), from_float(s, 24)), from_int(d)));
}

}  // namespace figure
