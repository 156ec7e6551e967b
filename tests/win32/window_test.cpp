// The Windows face's own part: Form1's controls where the layout puts them,
// every status text fitting the status line in the window's font, what the
// presenter asks to show, and work posted from another thread.

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/status_texts.h"
#include "presenter/main_window_presenter.h"
#include "procedures/device.h"
#include "win32/layout.h"
#include "win32/main_window.h"
#include "win32/posted_work.h"
#include "backends/factory/no_device_port.h"
#include "win32/utf16.h"
#include "win32/window_font.h"
#include "link/port/sleeper.h"

namespace vestrel::win32 {
namespace {

struct Seen {
  std::wstring Text;
  RECT Where;
};

// The main window's controls in tab order (their order among siblings), each
// with its text and its place in the client area.
std::vector<Seen> Controls(HWND window) {
  std::vector<Seen> seen;
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t text[64] = {};
    GetWindowTextW(child, text, 64);
    RECT where{};
    GetWindowRect(child, &where);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&where), 2);
    seen.push_back(Seen{text, where});
  }
  return seen;
}

// The window on a port with no chip behind it, its presenter attached.
// Windows are made only where there is a display: under wine, an X server
// (scripts/windows-window-test.sh runs these again on one of its own).
class Form1Test : public ::testing::Test {
 protected:
  Form1Test() : device(port, sleeper) {}
  void SetUp() override {
    try {
      made = std::make_unique<TForm1>(GetModuleHandleW(nullptr));
    } catch (const std::exception& e) {
      GTEST_SKIP() << "no window can be made here (no display): " << e.what();
    }
    presenter = std::make_unique<MainWindowPresenter>(device, *made);
    made->Attach(*presenter);
  }
  // Runs the window's messages until none is left.
  static void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  HWND Child(std::size_t tabIndex) const {
    HWND child = GetWindow(made->Handle(), GW_CHILD);
    for (std::size_t i = 0; i < tabIndex && child != nullptr; ++i) child = GetWindow(child, GW_HWNDNEXT);
    return child;
  }

  NoDevicePort port{""};
  SystemSleeper sleeper;
  Device device;
  std::unique_ptr<TForm1> made;
  std::unique_ptr<MainWindowPresenter> presenter;
};

TEST_F(Form1Test, ControlsStandWhereTheLayoutPutsThemInTabOrder) {
  made->Show(SW_HIDE);
  const struct {
    const wchar_t* Text;
    RECT Where;  // left, top, right, bottom in the client area at 96 dots per inch
  } expected[] = {
      {L"Программа", {48, 40, 145, 57}},       // CheckBox1
      {L"Настройки", {48, 64, 145, 81}},       // CheckBox3
      {L"Загрузка", {376, 24, 489, 49}},       // Button1
      {L"Считывание", {376, 64, 489, 89}},     // Button2
      {L"О программе", {376, 104, 489, 129}},  // Button5
      {L"Выход", {376, 144, 489, 169}},        // Button6
      {L"Программа", {232, 40, 329, 57}},      // CheckBox4
      {L"Настройки", {232, 64, 329, 81}},      // CheckBox6
      {L"", {20, 173, 341, 186}},              // Label2, inside GroupBox3
      {L"", {16, 128, 345, 145}},              // ProgressBar1
      {L"Загрузка", {16, 16, 161, 97}},        // GroupBox1, behind its check boxes
      {L"Считывание", {200, 16, 345, 97}},     // GroupBox2
      {L"Состояние", {16, 160, 345, 193}},     // GroupBox3
  };
  if (WindowDpi(made->Handle()) != 96) GTEST_SKIP() << "the layout is checked at 96 dots per inch";
  const std::vector<Seen> seen = Controls(made->Handle());
  ASSERT_EQ(seen.size(), std::size(expected));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].Text, expected[i].Text) << i;
    EXPECT_EQ(seen[i].Where.left, expected[i].Where.left) << i;
    EXPECT_EQ(seen[i].Where.top, expected[i].Where.top) << i;
    EXPECT_EQ(seen[i].Where.right, expected[i].Where.right) << i;
    EXPECT_EQ(seen[i].Where.bottom, expected[i].Where.bottom) << i;
  }

  RECT client{};
  GetClientRect(made->Handle(), &client);
  EXPECT_EQ(client.right, 521);
  EXPECT_EQ(client.bottom, 203);
  wchar_t caption[32] = {};
  GetWindowTextW(made->Handle(), caption, 32);
  EXPECT_STREQ(caption, L"Vestrel");
  wchar_t windowClass[32] = {};
  GetClassNameW(made->Handle(), windowClass, 32);
  EXPECT_STREQ(windowClass, L"TForm1");  // the class the Qt face names its window by
  const LONG_PTR style = GetWindowLongPtrW(made->Handle(), GWL_STYLE);
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0) << "the operator cannot resize or maximise it";
}

TEST_F(Form1Test, ShowsWhatThePresenterSays) {
  // At creation: both "Программа" ticked, both "Настройки" clear.
  EXPECT_EQ(SendMessageW(Child(0), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(Child(1), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageW(Child(6), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(Child(7), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  // A tick reaches the presenter->
  SendMessageW(Child(1), BM_CLICK, 0, 0);
  EXPECT_TRUE(presenter->Checked(CheckBox::UploadSettings));

  // Start-up with no device: the status line in bold.
  presenter->Start();
  wchar_t text[128] = {};
  GetWindowTextW(Child(8), text, 128);
  EXPECT_STREQ(text, L"Устройство не подключено");
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Child(8), WM_GETFONT, 0, 0)), sizeof(font), &font);
  EXPECT_GE(font.lfWeight, FW_BOLD);

  // The progress bar takes full integers.
  made->ShowProgress(122631, 100000);
  EXPECT_EQ(SendMessageW(Child(9), PBM_GETRANGE, FALSE, 0), 122631);
  EXPECT_EQ(SendMessageW(Child(9), PBM_GETPOS, 0, 0), 100000);
}

TEST_F(Form1Test, WorkPostedFromAnotherThreadRunsOnTheWindowsThreadInOrder) {
  const DWORD windowThread = GetCurrentThreadId();
  std::vector<int> ran;
  bool allOnWindowThread = true;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) {
      made->PostToWindowThread([&, i] {
        ran.push_back(i);
        allOnWindowThread = allOnWindowThread && GetCurrentThreadId() == windowThread;
      });
    }
  });
  worker.join();
  EXPECT_TRUE(ran.empty()) << "nothing runs before the window's messages do";
  Pump();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(allOnWindowThread);
}

// A wake-up Windows refuses (a full message queue) is asked for again until
// one gets through: the work posted never waits for a message that never
// comes, and the window is never left busy for good.
TEST(PostedWork, AskedAgainUntilAWakeUpGetsThrough) {
  int attempts = 0;
  bool delivered = false;
  PostedWork posted([&] {
    delivered = ++attempts > 3;  // refused three times
    return delivered;
  });
  std::vector<int> ran;
  std::thread([&] { posted.Post([&] { ran.push_back(1); }); }).join();
  EXPECT_EQ(attempts, 4);
  if (delivered) posted.RunQueued();  // as the window's thread does on the message
  EXPECT_EQ(ran, std::vector<int>{1});
}

// One wake-up on its way serves everything posted before it is taken.
TEST(PostedWork, OneWakeUpRunsWhatIsQueuedInOrder) {
  int wakes = 0;
  PostedWork posted([&] { return ++wakes > 0; });
  std::vector<int> ran;
  std::thread([&] {
    for (int i = 0; i < 3; ++i) posted.Post([&ran, i] { ran.push_back(i); });
  }).join();
  EXPECT_EQ(wakes, 1);
  posted.RunQueued();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  posted.Post([&] { ran.push_back(3); });  // the next one asks anew
  EXPECT_EQ(wakes, 2);
}

// On the window's own thread a refused wake-up runs the work at once; once
// closed nothing is queued or asked for.
TEST(PostedWork, RefusedOnTheWindowsThreadRunsAtOnceAndNothingAfterClosing) {
  int wakes = 0;
  PostedWork posted([&] {
    ++wakes;
    return false;
  });
  std::vector<int> ran;
  posted.Post([&] { ran.push_back(1); });
  EXPECT_EQ(ran, std::vector<int>{1});
  posted.Close();
  posted.Post([&] { ran.push_back(2); });
  posted.RunQueued();
  EXPECT_EQ(ran, std::vector<int>{1});
  EXPECT_EQ(wakes, 1);
}

// What the about box showed, read while it is open (from a timer that fires
// inside its modal loop), then closed with OK.
struct AboutSeen {
  bool Open = false;
  bool Dialog = false;
  RECT Frame{};
  RECT Comments{};
  RECT Credit{};
  std::wstring CommentsText;
  std::wstring CreditText;
};
AboutSeen* aboutSeen = nullptr;

void CALLBACK ReadAboutBox(HWND, UINT, UINT_PTR timer, DWORD) {
  const HWND box = FindWindowW(L"TAboutBox", L"О программе");  // the class the Qt face names it by
  if (box == nullptr) return;
  KillTimer(nullptr, timer);
  aboutSeen->Open = true;
  aboutSeen->Dialog = GetWindowLongPtrW(box, DWLP_DLGPROC) != 0;  // run by Windows' dialog manager
  GetWindowRect(box, &aboutSeen->Frame);
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t text[256] = {};
    GetWindowTextW(child, text, 256);
    RECT where{};
    GetWindowRect(child, &where);
    if (text == aboutSeen->CommentsText) aboutSeen->Comments = where;
    if (text == aboutSeen->CreditText) aboutSeen->Credit = where;
  }
  SendMessageW(box, WM_COMMAND, IDOK, 0);
}

// The about box is a dialog, centred on the work area of the main window's
// monitor; a comment that wraps onto three lines pushes the credit down.
TEST_F(Form1Test, AboutBoxCentredOnTheWorkAreaCreditBelowTheComments) {
  made->Show(SW_SHOWNOACTIVATE);
  AboutContent content;
  content.Caption = "О программе";
  content.ProductName = "Vestrel";
  content.Version = "Версия 1.3";
  content.Comments = "Загрузчик программ в  БОИ ТВР-572, с длинным пояснением в три строки шириной";
  content.Credit = "Разработка: проект Vestrel";
  AboutSeen seen;
  seen.CommentsText = Widen(content.Comments);
  seen.CreditText = Widen(content.Credit);
  aboutSeen = &seen;
  // The windows of the tests before ended with a quit message, which would
  // end the dialog's loop at once, as it ends the program's.
  MSG quit;
  while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  SetTimer(nullptr, 0, 20, &ReadAboutBox);
  made->ShowAboutBox(content);
  aboutSeen = nullptr;
  ASSERT_TRUE(seen.Open);
  EXPECT_TRUE(seen.Dialog);
  EXPECT_GT(seen.Comments.bottom - seen.Comments.top, 2 * 13) << "the comment wraps onto three lines";
  EXPECT_GE(seen.Credit.top, seen.Comments.bottom);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(made->Handle(), MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  EXPECT_GE(seen.Frame.left, work.left);
  EXPECT_GE(seen.Frame.top, work.top);
  EXPECT_LE(seen.Frame.right, work.right);
  EXPECT_LE(seen.Frame.bottom, work.bottom);
  EXPECT_NEAR((seen.Frame.left + seen.Frame.right) / 2, (work.left + work.right) / 2, 1);
  EXPECT_NEAR((seen.Frame.top + seen.Frame.bottom) / 2, (work.top + work.bottom) / 2, 1);
}

int TextHeight(HFONT font) {
  const ScreenContext screen(font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(screen.Get(), &metrics);
  return metrics.tmHeight;
}

// The face Windows chose for a font.
std::wstring FaceName(HFONT font) {
  const ScreenContext screen(font);
  wchar_t face[LF_FACESIZE] = {};
  GetTextFaceW(screen.Get(), LF_FACESIZE, face);
  return face;
}

// Every status text, with its widest numbers, fits the status line whole in
// the window's font, regular and bold (bold after a start without the
// device): as it is, or with its letters narrowed, never lower.
TEST(StatusLine, EveryTextFitsInTheWindowsFont) {
  for (const int dpi : {96, 144}) {
    const int room = Scale(form1::Label2.Width, dpi);
    for (const bool bold : {false, true}) {
      const WindowFont font(dpi, bold);
      ASSERT_GT(TextWidth(font.Handle(), L"Ш", 1), 0) << "the font measures";
      SCOPED_TRACE("font: " + Narrow(FaceName(font.Handle())) + (bold ? " bold, " : ", ") + std::to_string(dpi) +
                   " dpi");
      const int height = TextHeight(font.Handle());
      for (const std::string& text : WorstCaseStatusTexts()) {
        const std::wstring wide = Widen(text);
        const std::unique_ptr<WindowFont> narrowed = font.NarrowedFor(wide, room);
        const HFONT shown = narrowed != nullptr ? narrowed->Handle() : font.Handle();
        EXPECT_LE(TextWidth(shown, wide), room) << text;
        EXPECT_EQ(TextHeight(shown), height) << text;
      }
      EXPECT_EQ(font.NarrowedFor(L"Чтение закончено", room), nullptr) << "a text that fits keeps the font";
    }
  }
}

// The status line shows the widest text whole, in bold after a start
// without the device.
TEST_F(Form1Test, StatusLineShowsTheWidestTextWhole) {
  presenter->Start();
  const HWND label = Child(8);
  for (const std::string& text : WorstCaseStatusTexts()) {
    made->ShowStatus(text, true);
    const auto font = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
    LOGFONTW shown{};
    GetObjectW(font, sizeof(shown), &shown);
    EXPECT_GE(shown.lfWeight, FW_BOLD) << text;
    RECT client{};
    GetClientRect(label, &client);
    EXPECT_LE(TextWidth(font, Widen(text)), client.right) << text;
  }
}

}  // namespace
}  // namespace vestrel::win32
