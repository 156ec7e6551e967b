#pragma once
// The windows' font, "MS Sans Serif" 11 pixels high at 96 dots per inch, and
// the scaling of the layout's pixels to the monitor's dots per inch.

#include <windows.h>

namespace vestrel::win32 {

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

 private:
  HFONT font_;
};

// The width `text` takes in `font`, in pixels.
[[nodiscard]] int TextWidth(HFONT font, const wchar_t* text, int length);

}  // namespace vestrel::win32
