/*
 * Hands the shell one line that enters the scratch folder, sets the extra variables for the
 * program and redirects its three streams, then reads the two output files back.
 */
#include <sys/wait.h>

#include <cstdlib>

#include "cli/cli_run.h"

namespace vestrel::clitest {

CliResult RunCli(const ScratchDir& dir, const std::string& args, const std::string& env, const std::string& input) {
  namespace fs = std::filesystem;
  const fs::path out = dir.Path() / ".stdout";
  const fs::path err = dir.Path() / ".stderr";
  const std::string in = input.empty() ? std::string("/dev/null") : (dir.Path() / input).string();
  const std::string command = "cd '" + dir.Path().string() + "' && " + env + (env.empty() ? "" : " ") + "'" +
                              VESTREL_CLI_PATH + "' " + args + " <'" + in + "' >'" + out.string() + "' 2>'" +
                              err.string() + "'";
  const int status = std::system(command.c_str());
  CliResult result;
  // system() gives a wait status, not an exit code; anything but a normal exit becomes -1.
  result.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.Out = Slurp(out);
  result.Err = Slurp(err);
  return result;
}

}  // namespace vestrel::clitest
