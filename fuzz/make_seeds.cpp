// Writes the full-size seeds of the image_upload target into the folder
// given: a whole file of each loader generation with both parts chosen
// (first byte 3), as a read-back of both parts writes it. Small seeds alone
// never grow into a file long enough to reach the image loader's program
// image. Run once after the file layout changes:
//   build-fuzz/fuzz/make_fuzz_seeds fuzz/corpus/image_upload

#include <cstdio>
#include <string>

#include "support/image_files.h"

namespace {

bool Write(const std::string& path, const vestrel::testing::Bytes& file) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const unsigned char parts = 3;  // program and settings
  bool ok = std::fwrite(&parts, 1, 1, out) == 1 && std::fwrite(file.data(), 1, file.size(), out) == file.size();
  ok = std::fclose(out) == 0 && ok;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  if (!Write(folder + "/block_full_both_parts", vestrel::testing::FullBlockFile()) ||
      !Write(folder + "/image_full_both_parts", vestrel::testing::FullImageFile())) {
    std::perror("make_fuzz_seeds");
    return 1;
  }
  return 0;
}
