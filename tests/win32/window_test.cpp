// The Windows face's own part: Form1's controls where the layout puts them,
// every status text fitting the status line in the window's font, what the
// presenter asks to show, and work posted from another thread.

#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "backends/factory/no_device_port.h"
#include "core/status_texts.h"
#include "link/port/sleeper.h"
#include "presenter/main_window_presenter.h"
#include "procedures/device.h"
#include "win32/about_box.h"
#include "win32/guide_text.h"
#include "win32/layout.h"
#include "win32/main_window.h"
#include "win32/posted_work.h"
#include "win32/resource.h"
#include "win32/utf16.h"
#include "win32/window_font.h"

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

// The window on a port with no chip behind it, started by its presenter.
// Windows are made only where there is a display: under wine, an X server
// (scripts/windows-window-test.sh runs these again on one of its own).
class Form1Test : public ::testing::Test {
 protected:
  Form1Test() : device(port, sleeper) {}
  void SetUp() override {
    try {
      made = std::make_unique<TForm1>(GetModuleHandleW(nullptr), device);
    } catch (const std::exception& e) {
      GTEST_SKIP() << "no window can be made here (no display): " << e.what();
    }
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
};

TEST_F(Form1Test, ControlsStandWhereTheLayoutPutsThemInTabOrder) {
  made->Show(SW_HIDE);
  const struct {
    const wchar_t* Text;
    RECT Where;  // left, top, right, bottom in the client area at 96 dots per inch
  } expected[] = {
      {L"Программа", {48, 40, 145, 57}},                   // CheckBox1
      {L"Настройки", {48, 64, 145, 81}},                   // CheckBox3
      {L"Загрузка", {376, 24, 489, 49}},                   // Button1
      {L"Считывание", {376, 64, 489, 89}},                 // Button2
      {L"О программе", {376, 104, 489, 129}},              // Button5
      {L"Выход", {376, 144, 489, 169}},                    // Button6
      {L"Программа", {232, 40, 329, 57}},                  // CheckBox4
      {L"Настройки", {232, 64, 329, 81}},                  // CheckBox6
      {L"Устройство не подключено", {20, 173, 341, 186}},  // Label2, inside GroupBox3: started
      {L"", {16, 128, 345, 145}},                          // ProgressBar1
      {L"Загрузка", {16, 16, 161, 97}},                    // GroupBox1, behind its check boxes
      {L"Считывание", {200, 16, 345, 97}},                 // GroupBox2
      {L"Состояние", {16, 160, 345, 193}},                 // GroupBox3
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
  // A tick reaches the presenter.
  SendMessageW(Child(1), BM_CLICK, 0, 0);
  EXPECT_TRUE(made->Presenter().Checked(CheckBox::UploadSettings));

  // Started with no device: the status line in bold.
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
// The timers below run on the main window, which carries what they note as
// a property.
constexpr wchar_t SeenProperty[] = L"VestrelTestSeen";
template <typename Seen>
Seen& SeenBy(HWND window) {
  return *static_cast<Seen*>(GetPropW(window, SeenProperty));
}

void CALLBACK ReadAboutBox(HWND window, UINT, UINT_PTR timer, DWORD) {
  AboutSeen* aboutSeen = &SeenBy<AboutSeen>(window);
  const HWND box = FindWindowW(L"TAboutBox", L"О программе");  // the class the Qt face names it by
  if (box == nullptr) return;
  KillTimer(window, timer);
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
  SetPropW(made->Handle(), SeenProperty, &seen);
  // The windows of the tests before ended with a quit message, which would
  // end the dialog's loop at once, as it ends the program's.
  MSG quit;
  while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  SetTimer(made->Handle(), 1, 20, &ReadAboutBox);
  made->ShowAboutBox(content);
  RemovePropW(made->Handle(), SeenProperty);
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
  // Centred to the pixel (an odd leftover goes to one side).
  EXPECT_LE(std::abs((seen.Frame.left + seen.Frame.right) - (work.left + work.right)), 2);
  EXPECT_LE(std::abs((seen.Frame.top + seen.Frame.bottom) - (work.top + work.bottom)), 2);
}

// The guide as text: the head and the markup gone, one block a line (a
// blank line between paragraphs), list items marked, table cells side by
// side, references decoded, the source's line breaks and runs of blanks
// one blank.
TEST(GuideText, HtmlBecomesLinesOfText) {
  const GuideText guide = GuideFromHtml(
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Vestrel \xe2\x80\x94 guide</title>"
      "<style>body { margin: 0; }</style></head><body><!-- a <p> in a comment -->\n"
      "<h1>Heading</h1>\n<p>One\n   paragraph &amp; &lt;more&gt;&#33;&#x41;&nbsp;x</p>"
      "<ul><li>first</li><li><b>second</b> item</li></ul>"
      "<table><tr><th>Text</th><th>Meaning</th></tr><tr><td>a</td><td>b</td></tr></table>"
      "<p>Last<br>line &bogus; &#xZZ;</p></body></html>");
  EXPECT_EQ(guide.Title, L"Vestrel \u2014 guide");
  EXPECT_EQ(guide.Body,
            L"Heading\r\n\r\nOne paragraph & <more>!A\u00a0x\r\n\r\n\u2022 first\r\n\u2022 second item\r\n\r\n"
            L"Text \u2014 Meaning\r\na \u2014 b\r\n\r\nLast\r\nline &bogus; &#xZZ;");
}

// Where nothing on the machine opens the guide, the link shows it in a
// window of the program's own, over the about box, which stays open.
struct GuideSeen {
  int Step = 0;  // 0: waiting for the about box, 1: link clicked, 2: guide read and closed
  int Ticks = 0;
  std::wstring Title;
  std::wstring Text;
  bool AboutStillOpen = false;
};
void CALLBACK FollowLinkAndReadGuide(HWND window, UINT, UINT_PTR timer, DWORD) {
  GuideSeen* guideSeen = &SeenBy<GuideSeen>(window);
  const HWND box = FindWindowW(L"TAboutBox", L"О программе");
  if (guideSeen->Step == 0 && box != nullptr) {
    guideSeen->Step = 1;
    const HWND link = GetDlgItem(box, IDC_ABOUT_LABEL3);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDC_ABOUT_LABEL3, STN_CLICKED), reinterpret_cast<LPARAM>(link));
    return;
  }
  if (guideSeen->Step != 1) return;
  const HWND guide = FindWindowW(L"#32770", nullptr);
  if (guide == nullptr || GetWindow(guide, GW_OWNER) != box) {
    if (++guideSeen->Ticks < 500) return;
    KillTimer(window, timer);  // ten seconds and no guide: the about box closes, the test fails
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return;
  }
  wchar_t title[128] = {};
  GetWindowTextW(guide, title, 128);
  guideSeen->Title = title;
  std::wstring text(8192, L'\0');
  text.resize(static_cast<std::size_t>(GetDlgItemTextW(guide, IDC_GUIDE_TEXT, text.data(), 8192)));
  guideSeen->Text = text;
  SendMessageW(guide, WM_COMMAND, IDCANCEL, 0);
  guideSeen->AboutStillOpen = IsWindow(box) != FALSE;
  guideSeen->Step = 2;
  KillTimer(window, timer);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
}

TEST_F(Form1Test, GuideInAWindowOfOurOwnWhereNothingOpensIt) {
  // The guide beside the program, as the about box looks for it.
  std::wstring folder(MAX_PATH, L'\0');
  folder.resize(GetModuleFileNameW(nullptr, folder.data(), MAX_PATH));
  folder.erase(folder.find_last_of(L"\\/") + 1);
  const std::wstring path = folder + L"vestrel-guide-test.html";
  const std::string page =
      "<html><head><title>Руководство</title></head><body><p>Файл не удается открыть</p></body></html>";
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, page.data(), static_cast<DWORD>(page.size()), &written, nullptr);
  CloseHandle(file);

  made->Show(SW_SHOWNOACTIVATE);
  AboutContent content;
  content.Caption = "О программе";
  content.LinkText = "Руководство оператора";
  content.Link = "vestrel-guide-test.html";
  GuideSeen seen;
  SetPropW(made->Handle(), SeenProperty, &seen);
  MSG quit;  // the quit messages of the windows before (see above)
  while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  int asked = 0;
  std::wstring opened;
  SetTimer(made->Handle(), 1, 20, &FollowLinkAndReadGuide);
  ShowAboutBox(GetModuleHandleW(nullptr), made->Handle(), content, [&](HWND, const std::wstring& target) {
    ++asked;
    opened = target;
    return false;  // no program for it
  });
  RemovePropW(made->Handle(), SeenProperty);
  DeleteFileW(path.c_str());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(opened, path);
  ASSERT_EQ(seen.Step, 2) << "no guide window";
  EXPECT_EQ(seen.Title, L"Руководство");
  EXPECT_EQ(seen.Text, L"Файл не удается открыть");
  EXPECT_TRUE(seen.AboutStillOpen);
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
