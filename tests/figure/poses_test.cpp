/*
 * Checks the exact drawing calls each pose makes, recorded as text or as Call values, with no
 * pixels drawn. The worked examples compare whole lists at scale 35 and position (320, 200); other
 * tests compare twins or poses with each other over scales 11 to 50, or check sizes. Call order
 * matters throughout, since the lists and the fixed indices rely on the head's eight calls coming
 * first, then torso, front leg, back leg and arms.
 */
#include "figure/poses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "figure/coord.h"
#include "figure/pose_tables.h"
#include "recorder.h"

namespace {

using figure::Facing;
using figure::Pose;
using recorder::Call;
using recorder::record;
using recorder::record_text;

// These calls open both upright poses. The crouch can't reuse them, as its head sits 50 pixels
// lower.
const std::vector<std::string> head_at_200 = {
    "circle(320, 200, 35)",     "line(353, 189, 360, 210)",    "line(360, 210, 353, 210)",
    "circle(344, 185, 3)",      "arc(346, 170, 245, 270, 52)", "arc(272, 166, 0, 40, 35)",
    "arc(285, 165, 0, 40, 35)", "arc(297, 166, 0, 40, 35)",
};

// Takes `first` by value, so the shared head list is copied and stays intact for the next test.
std::vector<std::string> then(std::vector<std::string> first,
                              const std::vector<std::string>& rest) {
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

// The back knee's x of 305 is also what coord() gives for 320 − 0.4 × 35, where plain doubles give
// 306.
TEST(WorkedExample, StandingFigure) {
  EXPECT_EQ(record_text([] { figure::draw(Pose::stride, Facing::right, 35, 320, 200); }),
            then(head_at_200, {
                                  "line(320, 235, 320, 322)",
                                  "line(320, 322, 363, 392)",
                                  "line(363, 392, 382, 389)",
                                  "line(320, 322, 305, 357)",
                                  "line(305, 357, 276, 387)",
                                  "line(276, 387, 293, 394)",
                                  "line(320, 248, 372, 327)",
                                  "circle(374, 330, 3)",
                                  "line(320, 248, 293, 340)",
                                  "circle(292, 342, 3)",
                              }));
}

TEST(WorkedExample, MidStep) {
  EXPECT_EQ(record_text([] { figure::draw(Pose::midwalk, Facing::right, 35, 320, 200); }),
            then(head_at_200, {
                                  "line(320, 235, 320, 322)",
                                  "line(320, 322, 320, 392)",
                                  "line(320, 392, 338, 392)",
                                  "line(320, 322, 337, 354)",
                                  "line(337, 354, 293, 387)",
                                  "line(293, 387, 311, 390)",
                                  "line(320, 248, 328, 348)",
                                  "circle(328, 352, 3)",
                                  "line(320, 248, 311, 348)",
                                  "circle(311, 352, 3)",
                              }));
}

// The 50-pixel drop moves the neck to 200 + 35 + 50 = 285 and the shoulders from 248 to 298, but
// the hips go down only 30, from 322 to 352.
TEST(WorkedExample, Crouch) {
  EXPECT_EQ(
      record_text([] { figure::draw(Pose::jump, Facing::right, 35, 320, 200); }),
      (std::vector<std::string>{
          "circle(320, 250, 35)",     "line(353, 239, 360, 260)",    "line(360, 260, 353, 260)",
          "circle(344, 235, 3)",      "arc(346, 220, 245, 270, 52)", "arc(272, 216, 0, 40, 35)",
          "arc(285, 215, 0, 40, 35)", "arc(297, 216, 0, 40, 35)",    "line(320, 285, 320, 352)",
          "line(320, 352, 355, 357)", "line(355, 357, 365, 392)",    "line(363, 392, 382, 389)",
          "line(320, 352, 288, 367)", "line(288, 367, 276, 387)",    "line(276, 387, 258, 394)",
          "line(320, 298, 372, 327)", "circle(374, 330, 3)",         "line(320, 298, 293, 340)",
          "circle(292, 342, 3)",
      }));
}

// Worked out by hand: X(−k) for each of the head's x values, the mouth's arc turned to
// [270, 295] and the hair's to [140, 180].
TEST(WorkedExample, LeftFacingHead) {
  // Sums are truncated after the base is added, so twin x values needn't add up to 640: an offset
  // between 33 and 34 gives 353 on the right but 286 on the left.
  EXPECT_EQ(record_text([] { figure::draw(Pose::head, Facing::left, 35, 320, 200); }),
            (std::vector<std::string>{
                "circle(320, 200, 35)",
                "line(286, 189, 279, 210)",
                "line(279, 210, 286, 210)",
                "circle(295, 185, 3)",
                "arc(293, 170, 270, 295, 52)",
                "arc(367, 166, 140, 180, 35)",
                "arc(355, 165, 140, 180, 35)",
                "arc(342, 166, 140, 180, 35)",
            }));
}

struct Twins {
  const char* name;
  Pose pose;
  void right(float s, std::int16_t x, std::int16_t y) const {
    figure::draw(pose, Facing::right, s, x, y);
  }
  void left(float s, std::int16_t x, std::int16_t y) const {
    figure::draw(pose, Facing::left, s, x, y);
  }
};

const Twins twins[] = {
    {"head", Pose::head},
    {"stride", Pose::stride},
    {"midwalk", Pose::midwalk},
    {"jump", Pose::jump},
};

// Rounding is the same for +v and −v and trunc goes toward zero, so at x = 0 every x
// value of a left twin is exactly the negative of its right twin's.
TEST(Mirror, AtXZeroLeftTwinNegatesEveryX) {
  for (const Twins& pose : twins) {
    for (int scale = 11; scale <= 50; scale += 3) {
      SCOPED_TRACE(testing::Message() << pose.name << " at scale " << scale);
      const auto s = static_cast<float>(scale);
      const std::vector<Call> right = record([&] { pose.right(s, 0, 200); });
      const std::vector<Call> left = record([&] { pose.left(s, 0, 200); });
      ASSERT_EQ(left.size(), right.size());
      for (std::size_t i = 0; i < right.size(); ++i) {
        Call mirrored = right[i];
        mirrored.args[0] = -mirrored.args[0];
        // Only a line has a second x here; the third argument of a circle is its radius, which
        // must keep its sign.
        if (mirrored.name == "line") mirrored.args[2] = -mirrored.args[2];
        if (mirrored.name == "arc") {
          const bool mouth = right[i].args[2] == 245 && right[i].args[3] == 270;
          const bool hair = right[i].args[2] == 0 && right[i].args[3] == 40;
          // An arc with other angles stops the test here, because the expected angles below are
          // known for these two only.
          ASSERT_TRUE(mouth || hair) << recorder::to_string(right[i]);
          mirrored.args[2] = mouth ? 270 : 140;
          mirrored.args[3] = mouth ? 295 : 180;
        }
        EXPECT_EQ(left[i], mirrored);
      }
    }
  }
}

// An arc [start, end] becomes [180 − end, 180 − start], so its ends swap: 270 gives −90, which
// wraps to 270, and 245 gives −65, which wraps to 295.
TEST(Mirror, ArcAngles) {
  EXPECT_EQ(figure::mirror({245, 270}).start, 270);
  EXPECT_EQ(figure::mirror({245, 270}).end, 295);
  EXPECT_EQ(figure::mirror({0, 40}).start, 140);
  EXPECT_EQ(figure::mirror({0, 40}).end, 180);
  EXPECT_EQ(figure::mirror({180, 200}).start, 340);  // 180 − 200 = −20 wraps to 340
  EXPECT_EQ(figure::mirror({180, 200}).end, 0);
}

TEST(Poses, HandsAtTheSmallestScale) {
  const std::vector<Call> calls =
      record([] { figure::draw(Pose::stride, Facing::right, 11, 320, 200); });
  int hands = 0;
  for (const Call& call : calls) {
    // The head's circle is centred exactly at y 200 and the eye above it, so the strict comparison
    // picks out the hands. Their radius, 0.1 × 11 = 1.1, is truncated to 1.
    if (call.name == "circle" && call.args[1] > 200) {
      EXPECT_EQ(call.args[2], 1) << recorder::to_string(call);
      ++hands;
    }
  }
  EXPECT_EQ(hands, 2);
}

// The crouch keeps the hands, the front foot and the back ankle where the stride has them.
TEST(Poses, CrouchSharesTheStridesPlantedPoints) {
  for (int scale = 11; scale <= 50; scale += 3) {
    for (int x : {-60, 320, 700}) {
      SCOPED_TRACE(testing::Message() << "scale " << scale << ", x " << x);
      const auto s = static_cast<float>(scale);
      const auto x16 = static_cast<std::int16_t>(x);
      const std::vector<Call> stride =
          record([&] { figure::draw(Pose::stride, Facing::right, s, x16, 200); });
      const std::vector<Call> crouch =
          record([&] { figure::draw(Pose::jump, Facing::right, s, x16, 200); });
      // The fixed indices below would read past the end of a shorter list, hence ASSERT. The
      // crouch bends its front leg in two lines where the stride has one, so matching calls after
      // that come one index later.
      ASSERT_EQ(stride.size(), 18u);
      ASSERT_EQ(crouch.size(), 19u);
      EXPECT_EQ(crouch[11], stride[10]);  // front foot
      EXPECT_EQ(crouch[16], stride[15]);  // front hand
      EXPECT_EQ(crouch[18], stride[17]);  // back hand
      // The last two arguments of a line are its second end. The crouch's back shin must end at
      // this point and its foot start there: (276, 387) in the worked examples.
      const std::vector<int> back_ankle(stride[12].args.begin() + 2, stride[12].args.end());
      EXPECT_EQ(std::vector<int>(crouch[13].args.begin() + 2, crouch[13].args.end()), back_ankle);
      EXPECT_EQ(std::vector<int>(crouch[14].args.begin(), crouch[14].args.begin() + 2), back_ankle);
    }
  }
}

// The largest figure, walking at y 200, still fits a screen 480 pixels high.
TEST(Poses, LargestFigureFitsTheScreen) {
  int lowest_of_all = 0;
  for (const Pose pose : {Pose::stride, Pose::midwalk, Pose::jump}) {
    for (const Facing facing : {Facing::right, Facing::left}) {
      for (const Call& call : record([&] { figure::draw(pose, facing, 50, 320, 200); })) {
        int lowest = 0;
        if (call.name == "line") lowest = std::max(call.args[1], call.args[3]);
        if (call.name == "circle") lowest = call.args[1] + call.args[2];
        // Counts the arc as a whole circle, which can only overstate how low it reaches.
        if (call.name == "arc") lowest = call.args[1] + call.args[4];
        EXPECT_LE(lowest, 477) << recorder::to_string(call);
        lowest_of_all = std::max(lowest_of_all, lowest);
      }
    }
  }
  // Equality also catches a figure that has shrunk. The bottom row is 479, so two rows stay free
  // below these coordinates for the thickness of the lines.
  EXPECT_EQ(lowest_of_all, 477);
}

}  // namespace
