/*
 * Keeps a copy of the window's state and, when the environment variable VESTREL_WINDOW_STATE names
 * a file, writes it there as lines of name=value. Status, Busy and Message write the whole state
 * anew; Progress just stores its numbers, which go out with the next write.
 */
#include "win32/state_report.h"

#include <windows.h>

#include <vector>

namespace vestrel::win32 {

StateReport::StateReport() {
  const DWORD length = GetEnvironmentVariableW(L"VESTREL_WINDOW_STATE", nullptr, 0);
  if (length == 0) return;
  std::vector<wchar_t> path(length);
  // The first call counts the ending zero and the second does not: a 12-character path gives 13,
  // then 12. On a mismatch path_ stays empty and Write does nothing.
  if (GetEnvironmentVariableW(L"VESTREL_WINDOW_STATE", path.data(), length) + 1 == length) path_ = path.data();
}

void StateReport::Status(const std::string& text, bool bold) {
  status_ = text;
  bold_ = bold;
  Write();
}

void StateReport::Busy(bool busy) {
  busy_ = busy;
  Write();
}

void StateReport::Progress(int maximum, int position) {
  // Not written on its own: the bar moves with every block.
  maximum_ = maximum;
  position_ = position;
}

void StateReport::Message(const std::string& text) {
  message_ = text;
  // The count lets a reader tell a repeated message from the old one.
  ++messages_;
  Write();
}

// Written under another name and moved into place, so that a reader never
// sees half a file.
void StateReport::Write() const {
  if (path_.empty()) return;
  const std::string text = "status=" + status_ + "\nbold=" + (bold_ ? "1" : "0") + "\nbusy=" + (busy_ ? "1" : "0") +
                           "\nprogress=" + std::to_string(position_) + "/" + std::to_string(maximum_) +
                           "\nmessages=" + std::to_string(messages_) + "\nmessage=" + message_ + "\n";
  const std::wstring temporary = path_ + L".new";
  const HANDLE file =
      CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  const BOOL wrote = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  // A failed or short write leaves the earlier file in place.
  if (wrote && written == text.size()) MoveFileExW(temporary.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace vestrel::win32
