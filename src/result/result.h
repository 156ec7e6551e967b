#pragma once
// How the layers below the front ends report a failure that has a reason but
// no code of the device's: a Status (done, or why not) or a Result<T> (the
// value, or why there is none). The reason is the system's own text for a
// person (a file name and what the system said); no caller reads meaning
// out of it. Either must be looked at: dropping one is a compile error.

#include <optional>
#include <string>
#include <utility>

namespace vestrel {

// Why something failed; `return Failure{"why"};` makes a failed Status or Result<T>.
struct Failure {
  std::string Reason;
};

class [[nodiscard]] Status {
 public:
  Status() = default;  // done
  Status(Failure failure) : failed_(true), reason_(std::move(failure.Reason)) {}

  bool Ok() const { return !failed_; }
  explicit operator bool() const { return Ok(); }
  // Empty when Ok().
  const std::string& Reason() const { return reason_; }

 private:
  bool failed_ = false;
  std::string reason_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Failure failure) : reason_(std::move(failure.Reason)) {}

  bool Ok() const { return value_.has_value(); }
  explicit operator bool() const { return Ok(); }
  // Empty when Ok().
  const std::string& Reason() const { return reason_; }
  // Only when Ok().
  T& Value() & { return *value_; }
  const T& Value() const& { return *value_; }
  T&& Value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  // The failure of this result, for handing on to a caller of another type.
  Failure Error() const { return Failure{reason_}; }

 private:
  std::optional<T> value_;
  std::string reason_;
};

}  // namespace vestrel
