#pragma once
// The window speaks UTF-16 to Windows; the rest of the program speaks UTF-8.

#include <string>
#include <string_view>

namespace vestrel::win32 {

[[nodiscard]] std::wstring Widen(std::string_view utf8);
[[nodiscard]] std::string Narrow(std::wstring_view utf16);

}  // namespace vestrel::win32
