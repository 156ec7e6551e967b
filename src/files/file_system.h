#pragma once
// Files named by UTF-8 text on every platform. Windows names files in
// UTF-16, and its narrow calls take the local code page, not UTF-8: every
// file the program opens, creates or replaces goes through here so that a
// name with Cyrillic letters names the same file everywhere. The platform
// parts are in file_system_posix.cpp and file_system_win32.cpp.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "result/result.h"

namespace vestrel::files {

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
// An open file, closed when it goes out of scope.
using File = std::unique_ptr<std::FILE, FileCloser>;

// Closes the file now, for a writer that must know the close went well:
// the system's reason when it did not.
Status Close(File& file);

std::filesystem::path PathFromUtf8(const std::string& utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

// Opens an existing file for reading bytes ("rb"); the system's reason
// when it cannot.
Result<File> OpenForReading(const std::string& utf8Path);

// Creates a file that did not exist, for writing bytes; never opens or
// follows an existing file or link of that name. The reason when it cannot.
Result<File> CreateNewFile(const std::string& utf8Path);

// Opens a file for appending bytes, creating it when it does not exist; the
// system's reason when it cannot.
Result<File> OpenForAppending(const std::string& utf8Path);

// Flushes the stream, then the system's caches, to the storage.
Status FlushToStorage(std::FILE* file);

// Puts `source` in the place of `target` in one step, replacing a file that
// is there: a reader sees either the old file or the new one, never neither.
Status MoveIntoPlace(const std::string& utf8Source, const std::string& utf8Target);

// The value of the environment variable `name` as UTF-8, empty when it is
// unset. Windows keeps the environment in UTF-16; its getenv would give the
// local code page, which cannot hold every file name.
std::string EnvironmentValue(const char* name);

#if defined(_WIN32)
// The system's text for a Windows error code, in the user's language, as
// UTF-8, followed by "(Windows error N)".
std::string WindowsErrorText(unsigned long code);
#endif

}  // namespace vestrel::files
