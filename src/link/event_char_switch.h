#pragma once
// The switch for the event character (Usbtbp::UseEventChar): on unless the
// environment variable says 0. Every front end reads the same variable; the
// command line also has --no-event-char.

#include <string_view>

namespace vestrel {

inline constexpr const char* EventCharVariable = "VESTREL_EVENT_CHAR";

// `value` is the variable's value, nullptr when it is not set.
constexpr bool EventCharWanted(const char* value) {
  return value == nullptr || std::string_view(value) != "0";
}

}  // namespace vestrel
