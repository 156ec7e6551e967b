#pragma once
// The windows' font, "MS Sans Serif" 11 pixels high at 96 dots per inch, and
// the scaling of the layout's pixels to the monitor's dots per inch.

#include <windows.h>

#include <memory>
#include <string>

namespace vestrel::win32 {

// The screen's device context, for measuring text, with `font` selected
// into it while this lives (none: as it comes); both given back at the end.
class ScreenContext final {
 public:
  explicit ScreenContext(HFONT font = nullptr) : dc_(GetDC(nullptr)) {
    if (dc_ != nullptr && font != nullptr) old_ = SelectObject(dc_, font);
  }
  ~ScreenContext() {
    if (dc_ == nullptr) return;
    if (old_ != nullptr) SelectObject(dc_, old_);
    ReleaseDC(nullptr, dc_);
  }
  ScreenContext(const ScreenContext&) = delete;
  ScreenContext& operator=(const ScreenContext&) = delete;

  // Null when Windows gave none.
  [[nodiscard]] HDC Get() const { return dc_; }

 private:
  HDC dc_;
  HGDIOBJ old_ = nullptr;
};

// Layout pixels (drawn for 96 dots per inch) at `dpi`.
[[nodiscard]] inline int Scale(int pixels, int dpi) {
  return MulDiv(pixels, dpi, 96);
}

// The dots per inch `window` is shown at (the system's when Windows cannot
// say per window).
[[nodiscard]] int WindowDpi(HWND window);

// The frame of a window of `style` around a client area of this size, at `dpi`.
[[nodiscard]] SIZE FrameSize(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, int dpi);

// The window's font at `dpi`, regular or bold. Cyrillic is asked for, so that
// where "MS Sans Serif" has no Cyrillic letters Windows picks a face that has.
class WindowFont final {
 public:
  WindowFont(int dpi, bool bold);
  ~WindowFont();
  WindowFont(const WindowFont&) = delete;
  WindowFont& operator=(const WindowFont&) = delete;

  [[nodiscard]] HFONT Handle() const { return font_; }

  // The same face and height with letters narrowed just enough for `text` to
  // take no more than `width` pixels; nothing when it fits already.
  [[nodiscard]] std::unique_ptr<WindowFont> NarrowedFor(const std::wstring& text, int width) const;

 private:
  explicit WindowFont(HFONT font) : font_(font) {}
  HFONT font_;
};

// The width `text` takes in `font`, in pixels.
[[nodiscard]] int TextWidth(HFONT font, const wchar_t* text, int length);
[[nodiscard]] inline int TextWidth(HFONT font, const std::wstring& text) {
  return TextWidth(font, text.c_str(), static_cast<int>(text.size()));
}

}  // namespace vestrel::win32
