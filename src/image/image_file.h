#pragma once
// Reading and writing image files, and where each section lies in one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/image_header.h"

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

struct LoadResult {
  bool Opened = false;
  std::size_t BytesRead = 0;  // at most the buffer's size; the rest of a longer file is ignored
  std::string Error;          // the system's reason when it could not be opened or read (also when
                              // it opened but a read failed: a folder, an I/O error part-way)
};

// Reads up to `capacity` bytes of the file at `path` into `buffer`.
LoadResult ReadImageFileInto(const std::string& path, std::uint8_t* buffer, std::size_t capacity);

// A file read whole for a check before anything is sent: its first
// ImageBufferSize bytes at most, and its full size.
struct ImageFileContents {
  bool Opened = false;
  std::string Error;                // why it could not be opened or read
  std::vector<std::uint8_t> Bytes;  // the bytes an upload would use
  std::uintmax_t FileSize = 0;
  bool HasHeader() const { return Bytes.size() >= HeaderSize; }
  // The header, or all zeros when the file is shorter than one.
  TImageHeader Header() const { return HasHeader() ? DecodeHeader(Bytes.data()) : TImageHeader{}; }
};

ImageFileContents ReadImageFile(const std::string& path);

struct SaveResult {
  bool Saved = false;
  std::string Error;
};

// Writes `length` bytes as the file at `path`, on the file that name leads
// to: a symbolic link is followed and its target written. The bytes go to a
// temporary file beside the target first and replace it only once all of
// them are written and flushed, so that a failed save leaves an existing file
// as it was. An existing file keeps its permission bits and owner; one that
// the user may not write is refused, as creating or truncating it would be.
// A file with further hard links, one that is not a regular file, or one in
// a folder the user may not write to is written in place instead (its room
// claimed first, so that a full disk refuses before a byte changes).
// The platform part lives in save_image_<platform>.cpp.
SaveResult SaveImageFile(const std::string& path, const std::uint8_t* data, std::size_t length);

}  // namespace vestrel
