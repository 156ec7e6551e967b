#pragma once
// A shared library loaded at run time (dlopen / LoadLibrary). The platform
// file is chosen by the build.

#include <memory>
#include <string>

#include "result/result.h"

namespace vestrel::d2xx {

class DynamicLibrary {
 public:
  // The loaded library (never nullptr), or the system's reason why it
  // cannot be loaded. `path` is UTF-8. On Windows a bare name is searched
  // for in the program's folder and the system's folders only, never in the
  // current folder.
  static Result<std::unique_ptr<DynamicLibrary>> Open(const std::string& path);
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Whether a loaded library binds its calls to its own functions before the
  // program's (a DLL always does; on Linux, RTLD_DEEPBIND).
  static bool BindsOwnSymbolsFirst();

  // The file the system actually loaded (the search's result for a bare
  // name), as UTF-8; empty when the system cannot tell.
  std::string FilePath() const;

  // The address of an exported symbol (never nullptr), or the reason why
  // there is none.
  Result<void*> Symbol(const char* name) const;

 private:
  explicit DynamicLibrary(void* native) : native_(native) {}
  void* native_;
};

}  // namespace vestrel::d2xx
