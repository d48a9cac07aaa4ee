#include "figure/coord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <span>

#include "figure/pose_tables.h"

namespace {

using figure::coord;
using figure::coord_plus;

#if LDBL_MANT_DIG == 64
// Every multiple of the scale that a pose uses, with both signs (left-facing twins negate
// the x ones).
std::set<double> pose_coefficients() {
  std::set<double> ks;
  for (auto pose : {std::span<const figure::Shape>(figure::tables::head),
                    std::span<const figure::Shape>(figure::tables::stride),
                    std::span<const figure::Shape>(figure::tables::midwalk),
                    std::span<const figure::Shape>(figure::tables::jump)}) {
    for (const figure::Shape& shape : pose) {
      for (const figure::Value& v : shape.at) {
        if (v.term == figure::Term::x_scaled || v.term == figure::Term::y_scaled ||
            v.term == figure::Term::radius) {
          ks.insert(v.k);
          ks.insert(-v.k);
        }
      }
    }
  }
  return ks;
}

// The x87 extended format itself.
int native(int base, double k, float s) {
  const long double sum =
      static_cast<long double>(base) + static_cast<long double>(k) * static_cast<long double>(s);
  const long double truncated = std::trunc(sum);
  return static_cast<int>(std::clamp(truncated, -32768.0L, 32767.0L));
}
int native_plus(int base, float s, int d) {
  const long double truncated =
      std::trunc((static_cast<long double>(base) + static_cast<long double>(s)) + d);
  return static_cast<int>(std::clamp(truncated, -32768.0L, 32767.0L));
}
#endif

struct Case {
  int base;
  double k;
  float s;
  int expected;
  int plain_double;  // what trunc(base + k * s) in doubles gives, or floor where noted
};

// Where doubles round the product to a whole number but the 64-bit significand keeps it
// just below or above, and where a negative result must be truncated, not floored.
TEST(Coord, DiffersFromPlainDoubleWhereTheRoundingShows) {
  const Case cases[] = {
      {200, 1.4, 35, 248, 249},      // 35 × 1.4 is just below 49
      {320, -0.4, 35, 305, 306},     // 35 × 0.4 is just above 14
      {200, 0.95, 20, 218, 219},     // 20 × 0.95 is just below 19
      {0, 1.0 / 3, 3, 0, 1},         // 3 × (1/3 in doubles) = 1 − 2^-54, kept by 64 bits
      {-60, -1.35, 35, -107, -108},  // −107.25 truncates toward zero (floor gives −108)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.base << " + " << c.k << " * " << c.s);
    EXPECT_EQ(coord(c.base, c.k, c.s), c.expected);
    const double in_doubles = c.base + c.k * static_cast<double>(c.s);
    const double wrong = c.expected < 0 ? std::floor(in_doubles) : std::trunc(in_doubles);
    EXPECT_EQ(static_cast<int>(wrong), c.plain_double) << "the case no longer tells them apart";
  }
}

struct Constructed {
  const char* what;
  int base;
  double k;
  float s;
  int expected;
};

// Operands built so that a rounding step decides the pixel. Around 1 the 64-bit spacing
// is 2^-64 below and 2^-63 above; the scale's significands here are 24 bits wide, so the
// exact products are 77 bits wide and must themselves be rounded.
const Constructed constructed[] = {
    {"sum 1 - 2^-64 is representable", 1, -std::ldexp(1.0, -64), 1, 0},
    {"sum 1 - 2^-65 is a tie, to the even 1", 1, -std::ldexp(1.0, -65), 1, 1},
    {"sum just past the tie, inside the exact frame", 1,
     -(std::ldexp(1.0, -65) + std::ldexp(1.0, -117)), 1, 0},
    {"sum below the tie by 2^-128 only", 1, -std::ldexp(7944334226403769.0, -128), 1161, 0},
    {"sum 1 - 2^-66 rounds back to 1", 1, -std::ldexp(1.0, -66), 1, 1},
    {"sum -1 + 2^-65 is a tie, to the even -1", -1, std::ldexp(1.0, -65), 1, -1},
    {"sum -1 + a little over 2^-65", -1, std::ldexp(7944334226403769.0, -128), 1161, 0},
    {"product 1 - 2^-72 rounds up to 1", 0, std::ldexp(double(0x10000010000010), -52),
     std::ldexp(float(0xffffff), -24), 1},
    {"product 1 - 2^-64 + 1623 * 2^-76 rounds down to 1 - 2^-64", 0,
     std::ldexp(double(0x10041c1dfb0d79), -52), std::ldexp(float(0xffbe4f), -24), 0},
    {"the same, negative", 0, -std::ldexp(double(0x10041c1dfb0d79), -52),
     std::ldexp(float(0xffbe4f), -24), 0},
};

TEST(Coord, RoundsEachStepToSixtyFourBits) {
  for (const Constructed& c : constructed) {
    EXPECT_EQ(coord(c.base, c.k, c.s), c.expected) << c.what;
#if LDBL_MANT_DIG == 64
    EXPECT_EQ(native(c.base, c.k, c.s), c.expected) << c.what << " (x87)";
#endif
  }
}

TEST(Coord, RadiusOfTheHands) {
  EXPECT_EQ(coord(0, 0.1, 35), 3);
  EXPECT_EQ(coord(0, 0.1, 11), 1);
  for (int s = 11; s <= 50; ++s) EXPECT_EQ(coord(0, 1, static_cast<float>(s)), s);
}

TEST(Coord, ClampsToSixteenBits) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(coord(32767, 0.5, 1), 32767);
  EXPECT_EQ(coord(32767, 1, 1), 32767);
  EXPECT_EQ(coord(-32768, -0.5, 1), -32768);  // −32768.5 truncates to −32768
  EXPECT_EQ(coord(-32768, -1, 1), -32768);
  EXPECT_EQ(coord(40000, -1, 1), 32767);
  EXPECT_EQ(coord(0, 1, 1e30f), 32767);
  EXPECT_EQ(coord(0, -1, 1e30f), -32768);
  EXPECT_EQ(coord(0, -1, inf), -32768);
  EXPECT_EQ(coord(0, -1, -inf), 32767);
  EXPECT_EQ(coord(0, 0, inf), INT16_MIN);
  EXPECT_EQ(coord(0, 1, std::numeric_limits<float>::quiet_NaN()), INT16_MIN);
  EXPECT_EQ(coord_plus(0, inf, 50), 32767);
  EXPECT_EQ(coord(5, 1e-30, 1e-30f), 5);
  // A product just under 2^63 with the base at either end of int: nothing on the way may
  // overflow (the sanitizer build checks that), and the result is clamped.
  EXPECT_EQ(coord(INT_MAX, 0x1.55555555552abp+62, 1.5f), 32767);
  EXPECT_EQ(coord(INT_MIN, -0x1.55555555552abp+62, 1.5f), -32768);
  EXPECT_EQ(coord(0, 0, 35), 0);
}

// (y + s) + 50 is rounded twice, so it can differ from (y + 50) + s: at −49 the spacing is
// 2^-58 and −49 − 2^-60 rounds back to −49, while 1 − 2^-60 is representable.
TEST(CoordPlus, AddsTheScaleBeforeTheOffset) {
  const float tiny = -std::ldexp(1.0f, -60);
  EXPECT_EQ(coord_plus(-49, tiny, 50), 1);
  EXPECT_EQ(coord(1, 1, tiny), 0);
  EXPECT_EQ(coord_plus(200, 35, 50), 285);
  EXPECT_EQ(coord_plus(-100, 35.5f, 50), -14);
}

TEST(CoordAgainstX87, EveryPoseCoefficientScaleAndBase) {
#if LDBL_MANT_DIG == 64
  const std::set<double> ks = pose_coefficients();
  ASSERT_GT(ks.size(), 40u);
  long mismatches = 0;
  for (int scale = 11; scale <= 50; scale += 3) {
    const auto s = static_cast<float>(scale);
    for (int base = -300; base <= 1000; ++base) {
      for (double k : ks) {
        if (coord(base, k, s) != native(base, k, s) && ++mismatches <= 10) {
          ADD_FAILURE() << "coord(" << base << ", " << k << ", " << scale << ") is "
                        << coord(base, k, s) << ", x87 gives " << native(base, k, s);
        }
      }
      // The crouch's neck, at every head height with its 50-pixel drop.
      if (coord_plus(base, s, 50) != native_plus(base, s, 50) && ++mismatches <= 10) {
        ADD_FAILURE() << "coord_plus(" << base << ", " << scale << ", 50)";
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
#else
  GTEST_SKIP() << "long double is not the x87 extended format in this build";
#endif
}

// Far outside the figure's own values: scales and coefficients of any size, including
// those where the sum's low bits fall below the 64 kept (the sticky path).
TEST(CoordAgainstX87, RandomOperandsOfEverySize) {
#if LDBL_MANT_DIG == 64
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<int> small_base(-3, 3), base(-40000, 40000);
  std::uniform_int_distribution<int> s_exponent(-60, 20), k_exponent(-150, 10);
  long mismatches = 0;
  for (int i = 0; i < 2'000'000; ++i) {
    const auto s_bits = static_cast<float>(random() >> 40);   // 24 random bits
    const auto k_bits = static_cast<double>(random() >> 11);  // 53 random bits
    const float s = std::ldexp(s_bits, s_exponent(random) - 24) * (random() & 1 ? -1 : 1);
    const double k = std::ldexp(k_bits, k_exponent(random) - 53) * (random() & 1 ? -1 : 1);
    const int b = i % 2 ? small_base(random) : base(random);
    if (coord(b, k, s) != native(b, k, s) && ++mismatches <= 10) {
      ADD_FAILURE() << std::hexfloat << "coord(" << b << ", " << k << ", " << s << ") is "
                    << coord(b, k, s) << ", x87 gives " << native(b, k, s);
    }
    if (coord_plus(b, s, 50) != native_plus(b, s, 50) && ++mismatches <= 10) {
      ADD_FAILURE() << std::hexfloat << "coord_plus(" << b << ", " << s << ", 50)";
    }
  }
  EXPECT_EQ(mismatches, 0);
#else
  GTEST_SKIP() << "long double is not the x87 extended format in this build";
#endif
}

}  // namespace
