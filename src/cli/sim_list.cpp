#include "cli/sim_list.h"

namespace vestrel::cli {

bool ParseSimulateList(const std::string& list, std::vector<sim::LoaderConfig>& loaders, std::string* error) {
  loaders.clear();
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = list.find(',', from);
    const std::string word = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    if (word == "block") {
      loaders.push_back(sim::LoaderConfig{sim::LoaderKind::Block, 11});
    } else if (word == "image") {
      loaders.push_back(sim::LoaderConfig{sim::LoaderKind::Image, 12});
    } else {
      if (error != nullptr)
        *error = "--simulate: \"" + word + "\" is not a loader generation (use block or image, joined with commas)";
      loaders.clear();
      return false;
    }
    if (comma == std::string::npos) return true;
    from = comma + 1;
  }
}

}  // namespace vestrel::cli
