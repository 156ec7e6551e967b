/*
 * Helpers for the command line's tests that read and write whole files, turning UTF-8 names into
 * paths first, and split text into lines.
 */
#include "cli/cli_run.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "files/file_system.h"

namespace vestrel::clitest {

std::string ScratchDir::operator/(const std::string& name) const {
  return files::Utf8FromPath(Path() / files::PathFromUtf8(name));
}

std::string Slurp(const std::filesystem::path& path) {
  // Binary keeps line ends as written; a file that cannot be opened reads as empty text.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  return testing::ReadBytes(files::PathFromUtf8(path));
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  testing::WriteBytes(files::PathFromUtf8(path), bytes);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A closing newline adds no empty line: "a\n\nb\n" gives "a", "", "b".
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace vestrel::clitest
