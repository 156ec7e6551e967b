// The value of a failed Result is refused where assertions are on. Every
// build of the program defines NDEBUG, so this file alone is compiled
// without it (its CMakeLists.txt); no other source of this test program
// makes a Result, so the checked and the unchecked reading never meet.

#ifdef NDEBUG
#error "compiled with NDEBUG: the assertions under test would be gone"
#endif

#include <string>

#include <gtest/gtest.h>

#include "result/result.h"

namespace vestrel {
namespace {

struct Reading {
  std::string Text;
};

Result<Reading> Failed() {
  return Failure{"the chip did not answer", StatusCode::Unavailable};
}

// The assertion's own words, whichever C library prints them.
constexpr const char* Refused = "the value of a failed Result";

TEST(ResultAssertDeathTest, ReadingTheValueOfAFailedResultAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Result<Reading> failed = Failed();
  const Result<Reading>& constant = failed;
  EXPECT_DEATH((void)failed.Value(), Refused);
  EXPECT_DEATH((void)constant.Value(), Refused);
  EXPECT_DEATH((void)Failed().Value(), Refused);
  EXPECT_DEATH((void)*failed, Refused);
  EXPECT_DEATH((void)*constant, Refused);
  EXPECT_DEATH((void)failed->Text, Refused);
  EXPECT_DEATH((void)constant->Text, Refused);
}

// The same reading of a result that holds its value goes through: the
// assertion is on what the result holds, not on being called.
TEST(ResultAssertDeathTest, ReadingTheValueOfAGoodResultDoesNot) {
  Result<Reading> good = Reading{"ver 1.1"};
  const Result<Reading>& constant = good;
  EXPECT_EQ(good.Value().Text, "ver 1.1");
  EXPECT_EQ(constant.Value().Text, "ver 1.1");
  EXPECT_EQ((*good).Text, "ver 1.1");
  EXPECT_EQ(constant->Text, "ver 1.1");
  EXPECT_EQ(Result<Reading>(Reading{"ver 1.2"}).Value().Text, "ver 1.2");
}

}  // namespace
}  // namespace vestrel
