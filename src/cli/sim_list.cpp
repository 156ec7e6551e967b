#include "cli/sim_list.h"

#include "backends/sim/loaders.h"

namespace vestrel::cli {

bool ParseSimulateList(const std::string& list, std::vector<sim::LoaderConfig>& loaders, std::string* error) {
  loaders.clear();
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = list.find(',', from);
    const std::string word = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    if (word == "block") {
      loaders.push_back(sim::BlockLoader());
    } else if (word == "image") {
      loaders.push_back(sim::ImageLoader());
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

std::vector<std::string> JoinSimulateList(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  std::vector<sim::LoaderConfig> ignored;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i == 0 || args[i] != "--simulate") {
      out.push_back(args[i]);
    } else if (i + 1 < args.size() && ParseSimulateList(args[i + 1], ignored, nullptr)) {
      out.push_back("--simulate=" + args[++i]);
    } else {
      out.push_back("--simulate=block");
    }
  }
  return out;
}

}  // namespace vestrel::cli
