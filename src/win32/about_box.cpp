#include "win32/about_box.h"

#include <shellapi.h>

#include <memory>
#include <string>

#include "win32/layout.h"
#include "win32/program_icon.h"
#include "win32/utf16.h"
#include "win32/window_font.h"

namespace vestrel::win32 {

namespace {

constexpr wchar_t ClassName[] = L"TAboutBox";
constexpr DWORD FrameStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD FrameExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
constexpr int IdLabel3 = 103;

// A document that comes with the program, beside it, by its full path.
std::wstring ShippedDocument(const std::string& fileName) {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  path.erase(path.find_last_of(L"\\/") + 1);  // the folder, or nothing
  return path + Widen(fileName);
}

// One about box while it is shown.
struct AboutBox {
  HINSTANCE Instance = nullptr;
  HWND Window = nullptr;
  int Dpi = 96;
  std::wstring Link;
  std::unique_ptr<WindowFont> Font;
  HFONT LinkFont = nullptr;
  HICON Icon = nullptr;
  bool Closed = false;

  ~AboutBox() {
    if (LinkFont != nullptr) DeleteObject(LinkFont);
    if (Icon != nullptr) DestroyIcon(Icon);
  }

  HWND Add(const wchar_t* className, const std::wstring& text, DWORD style, const Place& where, int id = 0) {
    int width = where.Width;
    int height = where.Height;
    const HFONT font = id == IdLabel3 ? LinkFont : Font->Handle();
    if (width == 0)
      width = TextWidth(font, text.c_str(), static_cast<int>(text.size()));  // sized to its text
    else
      width = Scale(width, Dpi);
    if (height == 0) {
      // As many lines as the text needs at this width.
      const HDC screen = GetDC(nullptr);
      const HGDIOBJ old = SelectObject(screen, font);
      RECT bounds{0, 0, width, 0};
      DrawTextW(screen, text.c_str(), static_cast<int>(text.size()), &bounds, DT_CALCRECT | DT_WORDBREAK);
      SelectObject(screen, old);
      ReleaseDC(nullptr, screen);
      height = bounds.bottom;
    } else {
      height = Scale(height, Dpi);
    }
    const HWND control = CreateWindowExW(0, className, text.c_str(), WS_CHILD | WS_VISIBLE | style,
                                         Scale(where.Left, Dpi), Scale(where.Top, Dpi), width, height, Window,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Instance, nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
  }

  void Build(const AboutContent& content) {
    Font = std::make_unique<WindowFont>(Dpi, false);
    LOGFONTW link{};
    GetObjectW(Font->Handle(), sizeof(link), &link);
    link.lfUnderline = TRUE;
    LinkFont = CreateFontIndirectW(&link);
    Link = ShippedDocument(content.Link);

    using namespace about_box;
    const int iconSize = Scale(Picture.Width, Dpi);
    Icon = static_cast<HICON>(
        LoadImageW(Instance, MAKEINTRESOURCEW(ProgramIconResource), IMAGE_ICON, iconSize, iconSize, 0));
    const HWND picture = Add(L"STATIC", L"", SS_ICON | SS_CENTERIMAGE, Picture);
    SendMessageW(picture, STM_SETICON, reinterpret_cast<WPARAM>(Icon), 0);
    SetWindowPos(picture, nullptr, Scale(Picture.Left, Dpi), Scale(Picture.Top, Dpi), iconSize, iconSize,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    Add(L"STATIC", Widen(content.ProductName), SS_NOPREFIX, ProductName);
    Add(L"STATIC", Widen(content.Version), SS_NOPREFIX, Version);
    Add(L"STATIC", Widen(content.Rights), SS_NOPREFIX, Rights);
    Add(L"STATIC", Widen(content.Maker), SS_NOPREFIX, Label1);
    Add(L"STATIC", Widen(content.LinkText), SS_NOPREFIX | SS_NOTIFY, Label3, IdLabel3);
    Add(L"STATIC", Widen(content.Comments), SS_NOPREFIX | SS_LEFT, Comments);
    Add(L"STATIC", Widen(content.Credit), SS_NOPREFIX, Label2);
    Add(L"BUTTON", L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, OKButton, IDOK);
  }

  void Paint() {
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(Window, &paint);
    // Panel1: a double bevel, raised inside and lowered outside.
    const Place& p = about_box::Panel1;
    RECT panel{Scale(p.Left, Dpi), Scale(p.Top, Dpi), Scale(p.Left + p.Width, Dpi), Scale(p.Top + p.Height, Dpi)};
    DrawEdge(dc, &panel, EDGE_ETCHED, BF_RECT);
    EndPaint(Window, &paint);
  }

  bool OverLink() const {
    POINT cursor{};
    GetCursorPos(&cursor);
    return WindowFromPoint(cursor) == GetDlgItem(Window, IdLabel3);
  }
};

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* box = static_cast<AboutBox*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    box->Window = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(box));
  }
  auto* box = reinterpret_cast<AboutBox*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (box == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        box->Closed = true;
      } else if (LOWORD(wParam) == IdLabel3 && HIWORD(wParam) == STN_CLICKED) {
        // Label3Click: the shell opens the guide; what it says is not shown.
        ShellExecuteW(window, L"open", box->Link.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
      }
      return 0;
    case DM_GETDEFID:
      return MAKELRESULT(IDOK, DC_HASDEFID);
    case WM_CLOSE:
      box->Closed = true;
      return 0;
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(window, IdLabel3)) {
        const HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, RGB(0, 0, 255));
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
      }
      break;
    case WM_SETCURSOR:
      if (box->OverLink()) {
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32649)));  // IDC_HAND
        return TRUE;
      }
      break;
    case WM_PAINT:
      box->Paint();
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

void ShowAboutBox(HINSTANCE instance, HWND owner, const AboutContent& content) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = &Procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = ClassName;
  RegisterClassExW(&windowClass);  // fails harmlessly once registered

  AboutBox box;
  box.Instance = instance;
  box.Dpi = WindowDpi(owner);
  // Centred on the screen the main window stands on.
  const SIZE frame = FrameSize(Scale(about_box::ClientWidth, box.Dpi), Scale(about_box::ClientHeight, box.Dpi),
                               FrameStyle, FrameExStyle, box.Dpi);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& screen = monitor.rcMonitor;
  const int left = screen.left + (screen.right - screen.left - frame.cx) / 2;
  const int top = screen.top + (screen.bottom - screen.top - frame.cy) / 2;
  if (CreateWindowExW(FrameExStyle, ClassName, Widen(content.Caption).c_str(), FrameStyle, left, top, frame.cx,
                      frame.cy, owner, nullptr, instance, &box) == nullptr)
    return;
  box.Build(content);

  // Modal: the main window takes no input until the box is closed.
  EnableWindow(owner, FALSE);
  ShowWindow(box.Window, SW_SHOW);
  SetFocus(GetDlgItem(box.Window, IDOK));
  MSG message;
  while (!box.Closed) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));  // for the main loop
      break;
    }
    if (IsDialogMessageW(box.Window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // The owner first, so that it gets the focus back.
  EnableWindow(owner, TRUE);
  DestroyWindow(box.Window);
}

}  // namespace vestrel::win32
