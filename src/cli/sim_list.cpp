/*
 * Checks a --simulate list and rewrites the arguments so that a bare --simulate carries its value
 * after an equals sign.
 */
#include "cli/sim_list.h"

#include "backends/sim/sim_backend.h"

namespace vestrel::cli {

bool ParseSimulateList(const std::string& list, std::vector<sim::LoaderConfig>& loaders, std::string* error) {
  std::string word;
  if (sim::ParseLoaderList(list, loaders, &word)) return true;
  if (error != nullptr)
    *error = "--simulate: \"" + word + "\" is not a loader generation (use block or image, joined with commas)";
  return false;
}

std::vector<std::string> JoinSimulateList(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  std::vector<sim::LoaderConfig> ignored;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i == 0 || args[i] != "--simulate") {
      out.push_back(args[i]);
    } else if (i + 1 < args.size() && ParseSimulateList(args[i + 1], ignored, nullptr)) {
      // The next word is taken only if it parses as a list: "--simulate image" becomes
      // "--simulate=image", while "--simulate verify" becomes "--simulate=block" and verify stays
      // an argument of its own.
      out.push_back("--simulate=" + args[++i]);
    } else {
      out.push_back("--simulate=block");
    }
  }
  return out;
}

}  // namespace vestrel::cli
