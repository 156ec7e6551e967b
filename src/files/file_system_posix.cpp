/*
 * Opens, creates, flushes and renames files through the C library, passing the UTF-8 name on byte
 * for byte and turning a failed call into a Failure with the text for errno.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files/file_system.h"

namespace vestrel::files {

namespace {
// Reads errno, so it has to run before another library call can overwrite it.
Failure SystemFailure() {
  return Failure{std::strerror(errno)};
}
}  // namespace

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

Result<File> OpenForReading(const std::string& utf8Path) {
  File file(std::fopen(utf8Path.c_str(), "rb"));
  if (!file) return SystemFailure();
  return file;
}

Result<File> OpenForAppending(const std::string& utf8Path) {
  File file(std::fopen(utf8Path.c_str(), "ab"));
  if (!file) return SystemFailure();
  return file;
}

Result<File> CreateNewFile(const std::string& utf8Path) {
  // "x": never reuse or follow an existing file of that name.
  File file(std::fopen(utf8Path.c_str(), "wbx"));
  if (!file) return SystemFailure();
  return file;
}

Status FlushToStorage(std::FILE* file) {
  // The order matters: fsync covers only what fflush has already handed to the kernel.
  if (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0) return SystemFailure();
  return {};
}

Status MoveIntoPlace(const std::string& utf8Source, const std::string& utf8Target) {
  if (std::rename(utf8Source.c_str(), utf8Target.c_str()) != 0) return SystemFailure();
  return {};
}

}  // namespace vestrel::files
