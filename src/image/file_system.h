#pragma once
// Files named by UTF-8 text on every platform. Windows names files in
// UTF-16, and its narrow calls take the local code page, not UTF-8: every
// file the program opens, creates or replaces goes through here so that a
// name with Cyrillic letters names the same file everywhere. The platform
// parts are in file_system_posix.cpp and file_system_win32.cpp.

#include <cstdio>
#include <filesystem>
#include <string>

namespace vestrel::files {

std::filesystem::path PathFromUtf8(const std::string& utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

// Opens an existing file for reading bytes ("rb"). nullptr, with the
// system's reason in *error, when it cannot.
std::FILE* OpenForReading(const std::string& utf8Path, std::string* error);

// Creates a file that did not exist, for writing bytes; never opens or
// follows an existing file or link of that name. nullptr, with the reason,
// when it cannot.
std::FILE* CreateNewFile(const std::string& utf8Path, std::string* error);

// Flushes the stream, then the system's caches, to the storage.
bool FlushToStorage(std::FILE* file, std::string* error);

// Puts `source` in the place of `target` in one step, replacing a file that
// is there: a reader sees either the old file or the new one, never neither.
bool MoveIntoPlace(const std::string& utf8Source, const std::string& utf8Target, std::string* error);

}  // namespace vestrel::files
