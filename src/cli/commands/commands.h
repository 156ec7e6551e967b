#pragma once
// The commands of vestrel-cli. Each returns the process's exit code
// (exit_codes.h) and writes only through the console.

#include <string>
#include <vector>

#include "cli/commands/options.h"
#include "cli/output/console.h"

namespace vestrel::cli {

struct UploadArgs {
  std::string File;
  PartFlags Parts;
  bool All = false;
  bool Force = false;              // send a file of the other generation anyway
  bool NoVerify = false;           // image loader: no read-back after writing
  bool Watch = false;              // a production line: every chip as it is plugged in
  int Count = 0;                   // with Watch: stop after this many units (0: no limit)
  std::vector<std::string> Ports;  // with Watch: only the chips in these sockets (USB locations)
  std::string OnResult;            // with Watch: the operator's command, run after each unit
};

struct ReadArgs {
  std::string Output;
  PartFlags Parts;
  bool All = false;
};

struct VerifyArgs {
  std::string File;
  PartFlags Parts;
};

int RunInfoCommand(const GlobalOptions& options, Console& console);
int RunListCommand(const GlobalOptions& options, Console& console);
int RunUploadCommand(const GlobalOptions& options, const UploadArgs& args, Console& console);
// upload --watch (cmd_watch.cpp).
int RunUploadWatch(const GlobalOptions& options, const UploadArgs& args, Console& console);
int RunReadCommand(const GlobalOptions& options, const ReadArgs& args, Console& console);
int RunVerifyCommand(const GlobalOptions& options, const VerifyArgs& args, Console& console);
int RunInspectCommand(const std::string& file, Console& console);
int RunDoctorCommand(const GlobalOptions& options, Console& console);

}  // namespace vestrel::cli
