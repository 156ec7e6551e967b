#pragma once
// For the tests under wine: when VESTREL_WINDOW_STATE names a file, the
// window writes what it shows there (status text, bold, busy, progress, the
// last message box) each time that changes, in UTF-8, one "key=value" a line.
// Without the variable nothing is written.

#include <string>

namespace vestrel::win32 {

class StateReport final {
 public:
  StateReport();

  void Status(const std::string& text, bool bold);
  void Busy(bool busy);
  void Progress(int maximum, int position);
  void Message(const std::string& text);

 private:
  void Write() const;

  std::wstring path_;
  std::string status_;
  bool bold_ = false;
  bool busy_ = false;
  int maximum_ = 0;
  int position_ = 0;
  std::string message_;
  int messages_ = 0;
};

}  // namespace vestrel::win32
