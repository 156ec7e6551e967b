#include "result/result.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace vestrel {
namespace {

Status Check(bool fine) {
  if (!fine) return Failure{"the disk is full"};
  return {};
}

// A move-only value, as an open file is.
Result<std::unique_ptr<int>> Make(bool fine) {
  if (!fine) return Failure{"no memory"};
  return std::make_unique<int>(7);
}

Result<std::unique_ptr<int>> Read(bool fine) {
  if (!fine) return Failure{"the file is damaged", StatusCode::DataLoss};
  return std::make_unique<int>(7);
}

Result<int> Twice(bool fine) {
  const Result<std::unique_ptr<int>> made = Make(fine);
  if (!made) return made.Error();  // the reason handed on to a result of another type
  return 2 * **made;
}

TEST(Status, DoneOrFailedWithItsReason) {
  EXPECT_TRUE(Check(true).Ok());
  EXPECT_TRUE(Check(true).Reason().empty());
  const Status failed = Check(false);
  EXPECT_FALSE(failed.Ok());
  EXPECT_FALSE(static_cast<bool>(failed));
  EXPECT_EQ(failed.Reason(), "the disk is full");
  EXPECT_EQ(failed.Code(), StatusCode::Unknown);
  EXPECT_EQ(Check(true).Code(), StatusCode::Ok);
  // A failure given no kind, or the kind of success, is still a failure.
  const Status unmarked = Failure{"why", StatusCode::Ok};
  EXPECT_FALSE(unmarked.Ok());
  EXPECT_EQ(unmarked.Code(), StatusCode::Unknown);
}

TEST(Result, ValueOrReasonHandedOn) {
  Result<std::unique_ptr<int>> made = Make(true);
  ASSERT_TRUE(made.Ok());
  EXPECT_EQ(**made, 7);
  const std::unique_ptr<int> taken = std::move(made).Value();
  EXPECT_EQ(*taken, 7);

  EXPECT_EQ(Twice(true).Value(), 14);
  const Result<int> failed = Twice(false);
  EXPECT_FALSE(failed.Ok());
  EXPECT_EQ(failed.Reason(), "no memory");

  // The kind goes with the reason, to a Result or a Status.
  const Result<std::unique_ptr<int>> damaged = Read(false);
  const Result<int> handed = damaged.Error();
  EXPECT_EQ(handed.Code(), StatusCode::DataLoss);
  EXPECT_EQ(handed.Reason(), "the file is damaged");
  const Status status = handed.Error();
  EXPECT_EQ(status.Code(), StatusCode::DataLoss);
  EXPECT_EQ(Status(status.Error()).Code(), StatusCode::DataLoss);
  EXPECT_EQ(Read(true).Code(), StatusCode::Ok);
}

}  // namespace
}  // namespace vestrel
