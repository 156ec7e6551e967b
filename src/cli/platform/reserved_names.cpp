/*
 * Judges a path by its text alone, without asking the system, so the answer is the same on every
 * platform.
 */
#include "cli/platform/reserved_names.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace vestrel::cli {

bool IsWindowsDeviceName(const std::string& utf8Path) {
  // The colon separates too, so "c:nul" leaves "nul".
  const std::size_t slash = utf8Path.find_last_of("/\\:");
  std::string name = slash == std::string::npos ? utf8Path : utf8Path.substr(slash + 1);
  // Windows drops trailing blanks and dots; the device name ends at the first dot.
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  // "aux .p572" becomes "aux " here, hence the second trimming of blanks.
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
  constexpr std::array<const char*, 4> plain{"CON", "PRN", "AUX", "NUL"};
  if (std::find(plain.begin(), plain.end(), name) != plain.end()) return true;
  // Exactly four characters with a digit from 1 to 9: COM1 matches, COM0 and COM10 do not.
  return name.size() == 4 && (name.rfind("COM", 0) == 0 || name.rfind("LPT", 0) == 0) && name[3] >= '1' &&
         name[3] <= '9';
}

}  // namespace vestrel::cli
