/*
 * Shows a text in a modal dialog that has no resource template behind it. ShowGuideWindow
 * assembles an empty template in memory and passes the address of its local Guide through the
 * dialog's creation parameter; WM_INITDIALOG hands that to Build, which sizes the window and adds
 * the text box and the button. Guide owns the font and points to the caller's text, and it stays
 * alive because the dialog call returns only after the window closes.
 */
#include "win32/guide_window.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "win32/resource.h"
#include "win32/window_font.h"

namespace vestrel::win32 {

namespace {

constexpr DWORD DialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_CLIPCHILDREN;
// Room for the guide's lines at 96 dots per inch; less on a small screen.
constexpr int PreferredWidth = 640;
constexpr int PreferredHeight = 560;
constexpr int Margin = 8;
constexpr int ButtonWidth = 75;
constexpr int ButtonHeight = 25;

struct Guide {
  const GuideText* Text = nullptr;
  int Dpi = 96;
  std::unique_ptr<WindowFont> Font;
};

std::vector<WORD> DialogTemplate(const std::wstring& caption) {
  // DLGTEMPLATE takes 18 bytes, so 9 words are set aside and the variable part follows as 16-bit
  // units: menu, class, caption, ending zero. The item count stays 0, since Build makes the
  // controls, and without DS_SETFONT in the style no font data is expected after the caption.
  std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
  DLGTEMPLATE header{};
  header.style = DialogStyle;
  std::memcpy(words.data(), &header, sizeof(header));
  words.push_back(0);  // no menu
  words.push_back(0);  // Windows' dialog class
  words.insert(words.end(), caption.begin(), caption.end());
  words.push_back(0);
  return words;
}

// Sized to the guide's preferred room within the work area of the owner's
// monitor and centred there; the text above the button.
void Build(HWND window, Guide& guide) {
  const int dpi = guide.Dpi;
  // The controls use this font without owning it, so it is kept in guide until the dialog has
  // closed.
  guide.Font = std::make_unique<WindowFont>(dpi, false);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(GetWindow(window, GW_OWNER), MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  // The frame around an empty client area: borders and caption alone, to be taken off the work
  // area and added to the client size.
  const SIZE border = FrameSize(0, 0, style, exStyle, dpi);
  const int width = std::min<int>(Scale(PreferredWidth, dpi), work.right - work.left - border.cx);
  const int height = std::min<int>(Scale(PreferredHeight, dpi), work.bottom - work.top - border.cy);
  const int outerWidth = width + border.cx;
  const int outerHeight = height + border.cy;
  SetWindowPos(window, nullptr, work.left + std::max<int>(0, (work.right - work.left - outerWidth) / 2),
               work.top + std::max<int>(0, (work.bottom - work.top - outerHeight) / 2), outerWidth, outerHeight,
               SWP_NOZORDER | SWP_NOACTIVATE);

  const int margin = Scale(Margin, dpi);
  const int buttonWidth = Scale(ButtonWidth, dpi);
  const int buttonHeight = Scale(ButtonHeight, dpi);
  const HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
  // At 96 dots per inch with full room the box is 624 by 511 and ends at 519, which leaves 8
  // pixels above the button at 527.
  const HWND text =
      CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", guide.Text->Body.c_str(),
                      WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
                      margin, margin, width - 2 * margin, height - 3 * margin - buttonHeight, window,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_GUIDE_TEXT)), instance, nullptr);
  const HWND close =
      CreateWindowExW(0, L"BUTTON", L"Закрыть", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                      width - margin - buttonWidth, height - margin - buttonHeight, buttonWidth, buttonHeight, window,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDCANCEL)), instance, nullptr);
  for (const HWND control : {text, close})
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(guide.Font->Handle()), FALSE);
  SetFocus(close);
}

INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      Build(window, *reinterpret_cast<Guide*>(lParam));
      return FALSE;  // the focus is set
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(window, IDCANCEL);
      return TRUE;
    case DM_GETDEFID:
      // The return value here says just that the message was handled; the answer itself goes into
      // DWLP_MSGRESULT. Naming IDCANCEL lets Enter press the button Build made.
      SetWindowLongPtrW(window, DWLP_MSGRESULT, MAKELRESULT(IDCANCEL, DC_HASDEFID));
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void ShowGuideWindow(HINSTANCE instance, HWND owner, const GuideText& text) {
  Guide guide;
  guide.Text = &text;
  guide.Dpi = WindowDpi(owner);
  const std::vector<WORD> dialog = DialogTemplate(text.Title.empty() ? L"Руководство оператора" : text.Title);
  DialogBoxIndirectParamW(instance, reinterpret_cast<const DLGTEMPLATE*>(dialog.data()), owner, &Procedure,
                          reinterpret_cast<LPARAM>(&guide));
}

}  // namespace vestrel::win32
