#pragma once
// Form1 and the about box as they are drawn at 96 dots per inch: client
// sizes, and each control's place in its window's client area (controls
// that stand in a group box or a panel are placed by the container's corner
// plus their own offset).

namespace vestrel::win32 {

struct Place {
  int Left;
  int Top;
  int Width;
  int Height;
};

[[nodiscard]] constexpr Place Inside(const Place& container, int left, int top, int width, int height) {
  return Place{container.Left + left, container.Top + top, width, height};
}

namespace form1 {

inline constexpr int ClientWidth = 521;
inline constexpr int ClientHeight = 203;

inline constexpr Place GroupBox1{16, 16, 145, 81};
inline constexpr Place CheckBox1 = Inside(GroupBox1, 32, 24, 97, 17);
inline constexpr Place CheckBox3 = Inside(GroupBox1, 32, 48, 97, 17);
inline constexpr Place Panel1{360, 8, 145, 185};
inline constexpr Place Button1 = Inside(Panel1, 16, 16, 113, 25);
inline constexpr Place Button2 = Inside(Panel1, 16, 56, 113, 25);
inline constexpr Place Button5 = Inside(Panel1, 16, 96, 113, 25);
inline constexpr Place Button6 = Inside(Panel1, 16, 136, 113, 25);
inline constexpr Place GroupBox2{200, 16, 145, 81};
inline constexpr Place CheckBox4 = Inside(GroupBox2, 32, 24, 97, 17);
inline constexpr Place CheckBox6 = Inside(GroupBox2, 32, 48, 97, 17);
inline constexpr Place GroupBox3{16, 160, 329, 33};
// The status line fills the group's inside between its borders and centres
// its one line there, so that the longest text keeps both its ends.
inline constexpr Place Label2 = Inside(GroupBox3, 4, 13, 321, 13);
inline constexpr Place ProgressBar1{16, 128, 329, 17};

}  // namespace form1

namespace about_box {

inline constexpr int ClientWidth = 298;
inline constexpr int ClientHeight = 213;

inline constexpr Place Panel1{8, 8, 281, 161};
inline constexpr Place Picture = Inside(Panel1, 8, 8, 65, 65);  // ProgramIcon
inline constexpr Place ProductName = Inside(Panel1, 88, 8, 0, 13);
inline constexpr Place Version = Inside(Panel1, 160, 8, 0, 13);
inline constexpr Place Rights = Inside(Panel1, 88, 32, 0, 13);
inline constexpr Place Label1 = Inside(Panel1, 88, 48, 0, 13);
inline constexpr Place Label3 = Inside(Panel1, 88, 64, 0, 13);
inline constexpr Place Comments = Inside(Panel1, 16, 96, 191, 0);
inline constexpr Place Label2 = Inside(Panel1, 16, 120, 0, 13);
inline constexpr Place OKButton{111, 180, 75, 25};

}  // namespace about_box

}  // namespace vestrel::win32
