#pragma once
// Programs that talk to the emulated USB testbed run inside umockdev's
// preload library, which redirects /sys and /dev to it. A run that does not
// have it yet (ctest, or a developer starting the binary) starts itself
// again with LD_PRELOAD=libumockdev-preload.so.0 added.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vestrel::testing {

inline bool UnderUmockdev() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr;
}

// Returns only when the program already runs under the preload library
// (true) or cannot be started again under it (false, after saying why).
inline bool EnsureUmockdevPreload(char** argv) {
  constexpr const char* RestartedMark = "VESTREL_UMOCKDEV_RESTARTED";
  if (UnderUmockdev()) return true;
  if (std::getenv(RestartedMark) != nullptr) {
    std::fprintf(stderr, "umockdev's preload library did not stay in LD_PRELOAD\n");
    return false;
  }
  setenv(RestartedMark, "1", 1);
  std::string preload = "libumockdev-preload.so.0";
  if (const char* old = std::getenv("LD_PRELOAD"); old != nullptr && *old != '\0') preload += std::string(":") + old;
  setenv("LD_PRELOAD", preload.c_str(), 1);
  // With AddressSanitizer the runtime is not first in the list any more.
  std::string asan = "verify_asan_link_order=0";
  if (const char* old = std::getenv("ASAN_OPTIONS"); old != nullptr && *old != '\0') asan += std::string(":") + old;
  setenv("ASAN_OPTIONS", asan.c_str(), 1);
  execv("/proc/self/exe", argv);
  std::fprintf(stderr, "cannot restart under umockdev's preload library: %s\n", std::strerror(errno));
  return false;
}

}  // namespace vestrel::testing
