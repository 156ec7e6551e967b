/*
 * Checks --simulate lists with the simulator's own parser, and uses that same check to decide
 * whether the word after a bare --simulate belongs to it.
 */
#include "cli/commands/sim_list.h"

#include "backends/sim/sim_backend.h"

namespace vestrel::cli {

Result<std::vector<sim::LoaderConfig>> ParseSimulateList(const std::string& list) {
  Result<std::vector<sim::LoaderConfig>> loaders = sim::ParseLoaderList(list);
  if (!loaders) return Failure{"--simulate: " + loaders.Reason() + " (use block or image, joined with commas)"};
  return loaders;
}

std::vector<std::string> JoinSimulateList(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // The first argument is copied unexamined, even if it reads --simulate.
    if (i == 0 || args[i] != "--simulate") {
      out.push_back(args[i]);
    } else if (i + 1 < args.size() && ParseSimulateList(args[i + 1]).Ok()) {
      // The ++i also consumes the list word, so `x --simulate image f` becomes `x --simulate=image
      // f`.
      out.push_back("--simulate=" + args[++i]);
    } else {
      out.push_back("--simulate=block");
    }
  }
  return out;
}

}  // namespace vestrel::cli
