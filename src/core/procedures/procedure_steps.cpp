/*
 * Asks the system for the working directory; a failed query gives an empty string.
 */
#include "core/procedures/procedure_steps.h"

#include <filesystem>

namespace vestrel {

std::string CurrentDirectory() {
  std::error_code ec;
  auto dir = std::filesystem::current_path(ec);
  return ec ? std::string() : dir.string();
}

}  // namespace vestrel
