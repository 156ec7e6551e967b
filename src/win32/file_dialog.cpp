#include "win32/file_dialog.h"

#include <commdlg.h>

#include <vector>

#include "win32/utf16.h"

namespace vestrel::win32 {

namespace {

// The filter: its caption, then its patterns joined by ';', each closed by a
// null character, and one more at the end. Windows shows the caption alone.
std::wstring Filter(const FileRequest& request) {
  std::wstring patterns;
  for (const std::string& pattern : request.Patterns) {
    if (!patterns.empty()) patterns += L';';
    patterns += Widen(pattern);
  }
  std::wstring filter = Widen(request.Caption);
  filter += L'\0';
  filter += patterns;
  filter += L'\0';
  return filter;  // c_str() adds the closing null character
}

std::wstring WithoutTrailingSeparator(std::wstring path) {
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

}  // namespace

std::optional<std::string> AskForFileName(HWND owner, const FileRequest& request) {
  // Room for the longest path Windows knows.
  std::vector<wchar_t> name(32768, L'\0');
  const std::wstring offered = Widen(request.FileName);
  if (offered.size() < name.size()) offered.copy(name.data(), offered.size());
  const std::wstring filter = Filter(request);
  const std::wstring directory = WithoutTrailingSeparator(Widen(request.Directory));
  const std::wstring extension = Widen(request.DefaultExtension);

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  dialog.lpstrInitialDir = directory.empty() ? nullptr : directory.c_str();
  dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  // Resizable, no read-only box; the process's current folder stays as it
  // was; an existing file is replaced without a question. Any typed name
  // gets through, in a folder that is not there too: the procedure says
  // itself that the file cannot be opened or created, in the operator's words.
  dialog.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;

  const BOOL confirmed = request.Save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
  if (!confirmed) return std::nullopt;
  return Narrow(name.data());
}

}  // namespace vestrel::win32
