/*
 * A null value means removal on either platform; the guard object sets the variable when made and
 * removes it when destroyed, without putting back an earlier value.
 */
#pragma once
// Sets an environment variable of this process for one scope.

#include <cstdlib>
#include <string>

namespace vestrel::testing_support {

inline void SetVariable(const char* name, const char* value) {
#if defined(_WIN32)
  _putenv_s(name, value != nullptr ? value : "");  // "" removes it
#else
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
#endif
}

class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const char* value) : name_(name) { SetVariable(name, value); }
  ~EnvironmentVariable() { SetVariable(name_.c_str(), nullptr); }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  // A copy, so the destructor does not depend on the caller's pointer.
  std::string name_;
};

}  // namespace vestrel::testing_support
