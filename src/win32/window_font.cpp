#include "win32/window_font.h"

#include <algorithm>
#include <string>

namespace vestrel::win32 {

namespace {

// Windows 10 (1607) and later know a window's own dots per inch; earlier
// ones have the system's only. Looked up so that the program starts on both.
template <typename Function>
Function User32Function(const char* name) {
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

int SystemDpi() {
  const ScreenContext screen;
  const int dpi = screen.Get() != nullptr ? GetDeviceCaps(screen.Get(), LOGPIXELSY) : 96;
  return dpi > 0 ? dpi : 96;
}

}  // namespace

int WindowDpi(HWND window) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  const auto getDpiForWindow = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
  if (getDpiForWindow != nullptr && window != nullptr) {
    const UINT dpi = getDpiForWindow(window);
    if (dpi > 0) return static_cast<int>(dpi);
  }
  return SystemDpi();
}

SIZE FrameSize(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, int dpi) {
  RECT rect{0, 0, clientWidth, clientHeight};
  using AdjustForDpiFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  const auto adjustForDpi = User32Function<AdjustForDpiFunction>("AdjustWindowRectExForDpi");
  if (adjustForDpi == nullptr || !adjustForDpi(&rect, style, FALSE, exStyle, static_cast<UINT>(dpi)))
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

namespace {

HFONT MakeFont(const wchar_t* face, int dpi, bool bold) {
  return CreateFontW(-Scale(11, dpi), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, RUSSIAN_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, face);
}

// The face Windows chose for `font`.
std::wstring FaceOf(HFONT font) {
  const ScreenContext screen(font);
  if (screen.Get() == nullptr) return {};
  wchar_t face[LF_FACESIZE] = {};
  GetTextFaceW(screen.Get(), LF_FACESIZE, face);
  return face;
}

}  // namespace

// "MS Sans Serif" where it has Cyrillic letters (a Russian Windows); else the
// dialogs' own font, whose face Windows keeps for every script.
WindowFont::WindowFont(int dpi, bool bold) : font_(MakeFont(L"MS Sans Serif", dpi, bold)) {
  if (font_ != nullptr && FaceOf(font_) == L"MS Sans Serif") return;
  if (font_ != nullptr) DeleteObject(font_);
  font_ = MakeFont(L"MS Shell Dlg 2", dpi, bold);
}

std::unique_ptr<WindowFont> WindowFont::NarrowedFor(const std::wstring& text, int width) const {
  int needed = TextWidth(font_, text);
  if (needed <= width || needed <= 0) return nullptr;
  LOGFONTW narrow{};
  GetObjectW(font_, sizeof(narrow), &narrow);
  TEXTMETRICW metrics{};
  {
    const ScreenContext screen(font_);
    if (screen.Get() == nullptr || !GetTextMetricsW(screen.Get(), &metrics)) return nullptr;
  }
  // Letter widths in proportion first, then a pixel narrower at a time.
  narrow.lfWidth = std::max<LONG>(1, MulDiv(metrics.tmAveCharWidth, width, needed));
  std::unique_ptr<WindowFont> narrowed;
  for (int attempt = 0; attempt < 8 && narrow.lfWidth >= 1; ++attempt, --narrow.lfWidth) {
    narrowed.reset(new WindowFont(CreateFontIndirectW(&narrow)));
    needed = TextWidth(narrowed->Handle(), text);
    if (needed <= width) break;
  }
  return narrowed;
}

WindowFont::~WindowFont() {
  if (font_ != nullptr) DeleteObject(font_);
}

int TextWidth(HFONT font, const wchar_t* text, int length) {
  const ScreenContext screen(font);
  if (screen.Get() == nullptr) return 0;
  SIZE size{};
  GetTextExtentPoint32W(screen.Get(), text, length, &size);
  return size.cx;
}

}  // namespace vestrel::win32
