#include "platform/keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform {
namespace {

std::vector<int> drain(KeyBuffer& keys) {
  std::vector<int> out;
  while (keys.ready() && !keys.quitting()) out.push_back(keys.take());
  return out;
}

TEST(KeyBuffer, HoldsFifteenKeysInOrderAndDropsTheRest) {
  KeyBuffer keys;
  EXPECT_FALSE(keys.ready());
  for (int i = 0; i < KeyBuffer::capacity; ++i) {
    EXPECT_TRUE(keys.push_char(static_cast<std::uint8_t>('a' + i)));
  }
  EXPECT_FALSE(keys.push_char('z'));
  EXPECT_FALSE(keys.push_extended(72));
  const std::vector<int> got = drain(keys);
  ASSERT_EQ(got.size(), 15u);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], 'a' + i);
  // Room again once read; the ring keeps its order across the wrap.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 10; ++i) keys.push_char(static_cast<std::uint8_t>('0' + i));
    const std::vector<int> digits = drain(keys);
    ASSERT_EQ(digits.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(digits[static_cast<std::size_t>(i)], '0' + i);
  }
}

TEST(KeyBuffer, AnExtendedKeyReadsAsZeroThenItsScanCode) {
  KeyBuffer keys;
  keys.push_char('w');
  keys.push_extended(72);  // Up
  keys.push_char(200);
  keys.push_extended(59);  // F1
  EXPECT_EQ(drain(keys), (std::vector<int>{'w', 0, 72, 200, 0, 59}));
  // One key, one place in the buffer: fifteen arrows fit.
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(keys.push_extended(80));
  EXPECT_FALSE(keys.push_char('x'));
  EXPECT_EQ(drain(keys).size(), 30u);
  // Between the two halves the scan code is still waiting.
  keys.push_extended(75);
  EXPECT_EQ(keys.take(), 0);
  EXPECT_TRUE(keys.ready());
  EXPECT_EQ(keys.take(), 75);
  EXPECT_FALSE(keys.ready());
  // Codes replayed one by one: a lone 0 is read as it is, with nothing after it.
  keys.push_char(0);
  keys.push_char(72);
  EXPECT_EQ(drain(keys), (std::vector<int>{0, 72}));
}

TEST(KeyBuffer, AQuitRequestDropsTypedKeysAndReadsAsEscapeForEver) {
  KeyBuffer keys;
  keys.push_char('w');
  keys.push_extended(72);
  keys.request_quit();
  EXPECT_TRUE(keys.quitting());
  EXPECT_FALSE(keys.push_char('s'));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(keys.ready());
    EXPECT_EQ(keys.take(), quit_code);
  }
  keys.clear();
  EXPECT_TRUE(keys.quitting());
  EXPECT_EQ(keys.take(), quit_code);
}

TEST(KeyBuffer, ClearDropsWaitingKeysIncludingAHalfReadOne) {
  KeyBuffer keys;
  keys.push_extended(72);
  keys.push_char('a');
  EXPECT_EQ(keys.take(), 0);
  keys.clear();
  EXPECT_FALSE(keys.ready());
  EXPECT_TRUE(keys.push_char('b'));
  EXPECT_EQ(keys.take(), 'b');
}

}  // namespace
}  // namespace platform
