#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files/file_system.h"

namespace vestrel::files {

namespace {
void SetError(std::string* error) {
  if (error != nullptr) *error = std::strerror(errno);
}
}  // namespace

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

File OpenForReading(const std::string& utf8Path, std::string* error) {
  File file(std::fopen(utf8Path.c_str(), "rb"));
  if (!file) SetError(error);
  return file;
}

File OpenForAppending(const std::string& utf8Path, std::string* error) {
  File file(std::fopen(utf8Path.c_str(), "ab"));
  if (!file) SetError(error);
  return file;
}

File CreateNewFile(const std::string& utf8Path, std::string* error) {
  // "x": never reuse or follow an existing file of that name.
  File file(std::fopen(utf8Path.c_str(), "wbx"));
  if (!file) SetError(error);
  return file;
}

bool FlushToStorage(std::FILE* file, std::string* error) {
  if (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0) {
    SetError(error);
    return false;
  }
  return true;
}

bool MoveIntoPlace(const std::string& utf8Source, const std::string& utf8Target, std::string* error) {
  if (std::rename(utf8Source.c_str(), utf8Target.c_str()) != 0) {
    SetError(error);
    return false;
  }
  return true;
}

}  // namespace vestrel::files
