#pragma once
// The upload of one file to one device, as `upload` runs it on each chip and
// `upload --watch` on each unit: the generation check, the window's upload
// procedure, and on the image loader the read-back after writing.

#include "cli/commands/command_support.h"
#include "cli/commands/commands.h"
#include "cli/commands/device_run.h"

namespace vestrel::cli {

// `args`, `argument` and `console` must outlive the job.
DeviceJob UploadJob(const UploadArgs& args, const ImageArgument& argument, Console& console);

}  // namespace vestrel::cli
