#pragma once
// Everything one device needs for a run: its link (link record and frame
// buffers), the current image description and the open dialog's
// confirmation flag, and the stop request the run obeys (the command line's
// interruption; none in the window). The front end owns one per device.

#include "image/image_header.h"
#include "link/usbtbp.h"
#include "progress/cancel_token.h"

namespace vestrel {

struct Device {
  Device(D2xxPort& port, Sleeper& sleeper) : Link(port, sleeper) {}

  Usbtbp Link;
  TImageHeader CurrentHeader{};
  bool FileAccepted = false;
  const CancelToken* Cancel = nullptr;
};

}  // namespace vestrel
