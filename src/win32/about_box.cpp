#include "win32/about_box.h"

#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "win32/guide_window.h"
#include "win32/layout.h"
#include "win32/program_icon.h"
#include "win32/resource.h"
#include "win32/utf16.h"
#include "win32/window_font.h"

namespace vestrel::win32 {

namespace {

// The dialog's window class: Windows' dialog class under the name the Qt
// face gives the about box.
constexpr wchar_t ClassName[] = L"TAboutBox";
// A fixed dialog frame: no sizing, no minimise or maximise box.
constexpr DWORD DialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_CLIPCHILDREN;
// Room between the comment's last line and the credit below it.
constexpr int CreditGap = 2;

// A document that comes with the program, beside it, by its full path.
std::wstring ShippedDocument(const std::string& fileName) {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  path.erase(path.find_last_of(L"\\/") + 1);  // the folder, or nothing
  return path + Widen(fileName);
}

// A file's bytes; empty when it cannot be read.
std::string ReadWhole(const std::wstring& path) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  LARGE_INTEGER size{};
  constexpr LONGLONG Largest = 16 << 20;  // a guide, not a library
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart <= Largest) {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) read = 0;
    bytes.resize(read);
  }
  CloseHandle(file);
  return bytes;
}

// The dialog's template: its frame and caption and no controls (they are
// made in WM_INITDIALOG, at the layout's pixels for the owner's dots per
// inch, with texts known only then). DLGTEMPLATE, then the menu, the class
// and the caption, all as 16-bit words.
std::vector<WORD> DialogTemplate(const std::wstring& caption) {
  const std::wstring className = ClassName;
  std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
  DLGTEMPLATE header{};
  header.style = DialogStyle;
  header.cdit = 0;
  // Sized and placed in WM_INITDIALOG.
  std::memcpy(words.data(), &header, sizeof(header));
  words.push_back(0);  // no menu
  words.insert(words.end(), className.begin(), className.end());
  words.push_back(0);
  words.insert(words.end(), caption.begin(), caption.end());
  words.push_back(0);
  return words;
}

// One about box while it is shown.
struct AboutBox {
  const AboutContent* Content = nullptr;
  const DocumentOpener* Open = nullptr;
  HINSTANCE Instance = nullptr;
  HWND Window = nullptr;
  int Dpi = 96;
  std::wstring Link;
  std::unique_ptr<WindowFont> Font;
  HFONT LinkFont = nullptr;
  HICON Icon = nullptr;

  AboutBox() = default;
  AboutBox(const AboutBox&) = delete;
  AboutBox& operator=(const AboutBox&) = delete;
  ~AboutBox() {
    if (LinkFont != nullptr) DeleteObject(LinkFont);
    if (Icon != nullptr) DestroyIcon(Icon);
  }

  // A control at `where` (a width of 0: sized to its text; a height of 0:
  // as many lines as the text takes at its width). Returns it.
  HWND Add(const wchar_t* className, const std::wstring& text, DWORD style, const win32::Place& where, int id,
           HFONT font) {
    const int width = where.Width == 0 ? TextWidth(font, text) : Scale(where.Width, Dpi);
    int height = Scale(where.Height, Dpi);
    if (where.Height == 0) {
      const ScreenContext screen(font);
      RECT bounds{0, 0, width, 0};
      DrawTextW(screen.Get(), text.c_str(), static_cast<int>(text.size()), &bounds, DT_CALCRECT | DT_WORDBREAK);
      height = bounds.bottom;
    }
    const HWND control = CreateWindowExW(0, className, text.c_str(), WS_CHILD | WS_VISIBLE | style,
                                         Scale(where.Left, Dpi), Scale(where.Top, Dpi), width, height, Window,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Instance, nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
  }

  void Build() {
    Font = std::make_unique<WindowFont>(Dpi, false);
    LOGFONTW link{};
    GetObjectW(Font->Handle(), sizeof(link), &link);
    link.lfUnderline = TRUE;
    LinkFont = CreateFontIndirectW(&link);
    Link = ShippedDocument(Content->Link);
    const HFONT font = Font->Handle();

    using namespace about_box;
    const int iconSize = Scale(Picture.Width, Dpi);
    Icon = static_cast<HICON>(LoadImageW(Instance, MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON, iconSize, iconSize, 0));
    const HWND picture = Add(L"STATIC", L"", SS_ICON | SS_CENTERIMAGE, Picture, IDC_ABOUT_PICTURE, font);
    SendMessageW(picture, STM_SETICON, reinterpret_cast<WPARAM>(Icon), 0);
    SetWindowPos(picture, nullptr, 0, 0, iconSize, iconSize, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Add(L"STATIC", Widen(Content->ProductName), SS_NOPREFIX, ProductName, IDC_STATIC, font);
    Add(L"STATIC", Widen(Content->Version), SS_NOPREFIX, Version, IDC_STATIC, font);
    Add(L"STATIC", Widen(Content->Rights), SS_NOPREFIX, Rights, IDC_STATIC, font);
    Add(L"STATIC", Widen(Content->Maker), SS_NOPREFIX, Label1, IDC_STATIC, font);
    Add(L"STATIC", Widen(Content->LinkText), SS_NOPREFIX | SS_NOTIFY, Label3, IDC_ABOUT_LABEL3, LinkFont);
    const HWND comments = Add(L"STATIC", Widen(Content->Comments), SS_NOPREFIX | SS_LEFT, Comments, IDC_STATIC, font);
    const HWND credit = Add(L"STATIC", Widen(Content->Credit), SS_NOPREFIX, Label2, IDC_STATIC, font);
    // A comment wrapped onto more lines than its place holds pushes the
    // credit down instead of running under it.
    RECT below{};
    GetWindowRect(comments, &below);
    MapWindowPoints(nullptr, Window, reinterpret_cast<POINT*>(&below), 2);
    const int creditTop = std::max(Scale(Label2.Top, Dpi), static_cast<int>(below.bottom) + Scale(CreditGap, Dpi));
    SetWindowPos(credit, nullptr, Scale(Label2.Left, Dpi), creditTop, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Add(L"BUTTON", L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, OKButton, IDOK, font);
  }

  // The client area the layout asks for, centred on the work area of the
  // owner's monitor (where no task bar stands), and kept inside it.
  void PlaceOnWorkArea(HWND owner) const {
    const SIZE frame = FrameSize(Scale(about_box::ClientWidth, Dpi), Scale(about_box::ClientHeight, Dpi),
                                 static_cast<DWORD>(GetWindowLongPtrW(Window, GWL_STYLE)),
                                 static_cast<DWORD>(GetWindowLongPtrW(Window, GWL_EXSTYLE)), Dpi);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    const int left = std::max(work.left, work.left + (work.right - work.left - frame.cx) / 2);
    const int top = std::max(work.top, work.top + (work.bottom - work.top - frame.cy) / 2);
    SetWindowPos(Window, nullptr, left, top, frame.cx, frame.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void Paint() const {
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(Window, &paint);
    // Panel1: a double bevel, raised inside and lowered outside.
    const win32::Place& p = about_box::Panel1;
    RECT panel{Scale(p.Left, Dpi), Scale(p.Top, Dpi), Scale(p.Left + p.Width, Dpi), Scale(p.Top + p.Height, Dpi)};
    DrawEdge(dc, &panel, EDGE_ETCHED, BF_RECT);
    EndPaint(Window, &paint);
  }

  bool OverLink() const {
    POINT cursor{};
    GetCursorPos(&cursor);
    return WindowFromPoint(cursor) == GetDlgItem(Window, IDC_ABOUT_LABEL3);
  }
};

// The dialog's procedure: TRUE for a message it has handled.
INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* box = reinterpret_cast<AboutBox*>(lParam);
    box->Window = window;
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    box->Build();
    box->PlaceOnWorkArea(GetWindow(window, GW_OWNER));
    SetFocus(GetDlgItem(window, IDOK));
    return FALSE;  // the focus is set
  }
  auto* box = reinterpret_cast<AboutBox*>(GetWindowLongPtrW(window, DWLP_USER));
  if (box == nullptr) return FALSE;
  switch (message) {
    case WM_COMMAND:
      // OK, Enter, Escape and the close box (which comes as IDCANCEL).
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(window, IDOK);
      } else if (LOWORD(wParam) == IDC_ABOUT_LABEL3 && HIWORD(wParam) == STN_CLICKED) {
        // Label3Click: the shell opens the guide; where nothing does, the
        // guide's text shows in a window of our own over the box.
        if (!(*box->Open)(window, box->Link)) {
          const std::string page = ReadWhole(box->Link);
          if (!page.empty()) ShowGuideWindow(box->Instance, window, GuideFromHtml(page));
        }
      }
      return TRUE;
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(window, IDC_ABOUT_LABEL3)) {
        const HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, RGB(0, 0, 255));
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
      }
      return FALSE;
    case WM_SETCURSOR:
      if (!box->OverLink()) return FALSE;
      SetCursor(LoadCursorW(nullptr, IDC_HAND));
      SetWindowLongPtrW(window, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case WM_PAINT:
      box->Paint();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

bool OpenWithShell(HWND owner, const std::wstring& path) {
  // Above 32: a program took it (what it then does is not known here).
  const auto result =
      reinterpret_cast<INT_PTR>(ShellExecuteW(owner, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

void ShowAboutBox(HINSTANCE instance, HWND owner, const AboutContent& content, const DocumentOpener& open) {
  WNDCLASSEXW dialogClass{};
  dialogClass.cbSize = sizeof(dialogClass);
  dialogClass.lpfnWndProc = &DefDlgProcW;
  dialogClass.cbWndExtra = DLGWINDOWEXTRA;
  dialogClass.hInstance = instance;
  dialogClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  dialogClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  dialogClass.lpszClassName = ClassName;
  RegisterClassExW(&dialogClass);  // fails harmlessly once registered

  AboutBox box;
  box.Content = &content;
  box.Open = &open;
  box.Instance = instance;
  box.Dpi = WindowDpi(owner);
  const std::vector<WORD> dialog = DialogTemplate(Widen(content.Caption));
  // Modal: Windows runs the dialog's loop and keeps the owner from input.
  DialogBoxIndirectParamW(instance, reinterpret_cast<const DLGTEMPLATE*>(dialog.data()), owner, &Procedure,
                          reinterpret_cast<LPARAM>(&box));
}

}  // namespace vestrel::win32
