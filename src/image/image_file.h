#pragma once
// Reading and writing image files, and where each section lies in one.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/image_header.h"
#include "result/result.h"

namespace vestrel {

// One section of an image file: its place in the file.
struct Section {
  std::size_t Offset = 0;
  std::size_t Length = 0;
  bool Present = false;
};

struct ImageLayout {
  bool ImageLoader = false;  // Version above 11
  Section Tables;            // block loader only
  Section Program;           // block loader: program code; image loader: the whole program image
  Section Settings;
};

// Offsets and lengths by the header alone, for the generation its Version names.
ImageLayout LocateSections(const TImageHeader& header);

// Reads up to `capacity` bytes of the file at `path` into `buffer`: the
// number read (the rest of a longer file is ignored), or the system's reason
// when the file cannot be opened or read whole (a folder, an I/O error
// part-way).
Result<std::size_t> ReadImageFileInto(const std::string& path, std::uint8_t* buffer, std::size_t capacity);

// A file read whole for a check before anything is sent: its first
// ImageBufferSize bytes at most, and its full size.
struct ImageFileContents {
  std::vector<std::uint8_t> Bytes;  // the bytes an upload would use
  std::uintmax_t FileSize = 0;
  bool HasHeader() const { return Bytes.size() >= HeaderSize; }
  // The header, or all zeros when the file is shorter than one.
  TImageHeader Header() const { return HasHeader() ? DecodeHeader(Bytes.data()) : TImageHeader{}; }
};

// Writes `length` bytes as the file at `path`. The bytes go to a temporary
// file beside it first and replace it only once all of them are written and
// flushed, so that a failed save leaves an existing file as it was. An
// existing file keeps its permission bits and owner; one that the user may
// not write is refused, as creating or truncating it would be. What is
// replaced is the file that was opened and checked: when the name has come
// to lead elsewhere by the time of the replacing (the file swapped for
// another, or for a symbolic link), nothing is replaced and the save fails.
// A new file takes a name that nothing holds, never one that appeared
// meanwhile. A file with further hard links, one that is not a regular file,
// or one in a folder the user may not write to is written in place instead
// (its room claimed first, so that a full disk refuses before a byte
// changes).
// The platform part lives in save_image_<platform>.cpp; what each does with
// a name that is a symbolic link is in docs/cli.md (POSIX: its target is
// written in place, as the system follows it; a link to nothing is refused).
Status SaveImageFile(const std::string& path, const std::uint8_t* data, std::size_t length);
// What the caller hears of a save under way; each part may be empty.
struct SaveWatch {
  // Once the bytes are on the disk, right before the file takes the name:
  // where a test changes the folder under a save that is under way.
  std::function<void()> BeforeReplace;
  // The temporary beside the target, by its path: (path, true) the moment
  // it exists, (path, false) once it has gone (taken the target's name, or
  // removed). A program that can be ended at once removes it on its way out.
  std::function<void(const std::string& path, bool exists)> Temporary;
};
Status SaveImageFile(const std::string& path, const std::uint8_t* data, std::size_t length, const SaveWatch& watch);
// The same, calling `beforeReplace` as SaveWatch::BeforeReplace.
Status SaveImageFile(const std::string& path, const std::uint8_t* data, std::size_t length,
                     const std::function<void()>& beforeReplace);

}  // namespace vestrel
