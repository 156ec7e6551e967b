#pragma once
// How the layers below the front ends report a failure that has a reason but
// no code of the device's: a Status (done, or why not) or a Result<T> (the
// value, or why there is none). The reason is the system's own text for a
// person (a file name and what the system said); no caller reads meaning
// out of it. A caller that acts on why something failed branches on the
// failure's kind instead. Both are [[nodiscard]]: dropping one is a warning,
// and an error where warnings are errors (the werror preset).

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace vestrel {

// What kind of failure a Status or Result<T> holds, for callers that act on
// it; most failures are Unknown, and a kind is given only where a caller
// tells failures apart.
enum class StatusCode {
  Ok,
  Unknown,          // no caller tells this failure apart from others
  InvalidArgument,  // what was asked for names nothing this program has
  Unavailable,      // a library or part this needs is missing or cannot work here
  DataLoss,         // a file kept by the program exists but cannot be read or used
};

// Why something failed; `return Failure{"why"};` makes a failed Status or
// Result<T> of kind Unknown, `return Failure{"why", StatusCode::DataLoss};`
// one of the kind given.
struct Failure {
  std::string Reason;
  StatusCode Code = StatusCode::Unknown;
};

namespace detail {
// A failure is never Ok.
constexpr StatusCode FailedCode(StatusCode code) {
  return code == StatusCode::Ok ? StatusCode::Unknown : code;
}
}  // namespace detail

class [[nodiscard]] Status {
 public:
  Status() = default;  // done
  Status(Failure failure) : code_(detail::FailedCode(failure.Code)), reason_(std::move(failure.Reason)) {}

  bool Ok() const { return code_ == StatusCode::Ok; }
  explicit operator bool() const { return Ok(); }
  StatusCode Code() const { return code_; }
  // Empty when Ok().
  const std::string& Reason() const { return reason_; }
  // Only when failed: the failure, for handing on to a caller.
  Failure Error() const { return Failure{reason_, code_}; }

 private:
  StatusCode code_ = StatusCode::Ok;
  std::string reason_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Failure failure) : code_(detail::FailedCode(failure.Code)), reason_(std::move(failure.Reason)) {}

  bool Ok() const { return value_.has_value(); }
  explicit operator bool() const { return Ok(); }
  // StatusCode::Ok when Ok().
  StatusCode Code() const { return Ok() ? StatusCode::Ok : code_; }
  // Empty when Ok().
  const std::string& Reason() const { return reason_; }
  // Only when Ok() (checked in debug builds).
  T& Value() & { return Checked(); }
  const T& Value() const& { return Checked(); }
  T&& Value() && { return std::move(Checked()); }
  T* operator->() { return &Checked(); }
  const T* operator->() const { return &Checked(); }
  T& operator*() & { return Checked(); }
  const T& operator*() const& { return Checked(); }
  // The failure of this result, for handing on to a caller of another type.
  Failure Error() const { return Failure{reason_, code_}; }

 private:
  T& Checked() {
    assert(value_.has_value() && "the value of a failed Result");
    return *value_;
  }
  const T& Checked() const {
    assert(value_.has_value() && "the value of a failed Result");
    return *value_;
  }

  std::optional<T> value_;
  StatusCode code_ = StatusCode::Unknown;
  std::string reason_;
};

}  // namespace vestrel
