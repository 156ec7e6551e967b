/*
 * Puts the presenter on a Win32 window: clicks go from Procedure through Handle and OnCommand to
 * the presenter, which answers through the Show methods. The constructor keeps a strict order of
 * window, posted work, controls, layout and, last, the presenter's start, since that may already
 * draw with the fonts Layout makes. Layout runs again when the window is shown or its dots per
 * inch change. Work from another thread arrives as RunPostedWork. Status, progress, busy state and
 * messages are also passed on to report_.
 */
#include "win32/main_window.h"

#include <commctrl.h>

#include <stdexcept>
#include <utility>

#include "win32/about_box.h"
#include "win32/file_dialog.h"
#include "win32/layout.h"
#include "win32/program_icon.h"
#include "win32/resource.h"
#include "win32/utf16.h"

namespace vestrel::win32 {

namespace {

constexpr wchar_t ClassName[] = L"TForm1";
// Outside the ranges IsInput tests, so posted work still gets through while input is held off.
constexpr UINT RunPostedWork = WM_APP + 1;
// A fixed frame: no sizing border, no maximise box. The window paints its
// background under its children too: group boxes draw only their frames.
constexpr DWORD FrameStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// One row of the table that CreateControls and Layout both walk. Where is in pixels at 96 dots per
// inch and is scaled in Layout; the Id finds the control again through GetDlgItem.
struct Control {
  int Id;
  const wchar_t* ClassName;
  const wchar_t* Text;
  DWORD Style;
  Place Where;
};

// In tab order; the group boxes are sent behind the controls they frame once made.
const Control Controls[] = {
    {IDC_GROUPBOX1, L"BUTTON", L"Загрузка", BS_GROUPBOX, form1::GroupBox1},
    {IDC_CHECKBOX1, L"BUTTON", L"Программа", BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, form1::CheckBox1},
    {IDC_CHECKBOX3, L"BUTTON", L"Настройки", BS_AUTOCHECKBOX | WS_TABSTOP, form1::CheckBox3},
    {IDC_BUTTON1, L"BUTTON", L"Загрузка", BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, form1::Button1},
    {IDC_BUTTON2, L"BUTTON", L"Считывание", BS_PUSHBUTTON | WS_TABSTOP, form1::Button2},
    {IDC_BUTTON5, L"BUTTON", L"О программе", BS_PUSHBUTTON | WS_TABSTOP, form1::Button5},
    {IDC_BUTTON6, L"BUTTON", L"Выход", BS_PUSHBUTTON | WS_TABSTOP, form1::Button6},
    {IDC_GROUPBOX2, L"BUTTON", L"Считывание", BS_GROUPBOX, form1::GroupBox2},
    {IDC_CHECKBOX4, L"BUTTON", L"Программа", BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, form1::CheckBox4},
    {IDC_CHECKBOX6, L"BUTTON", L"Настройки", BS_AUTOCHECKBOX | WS_TABSTOP, form1::CheckBox6},
    {IDC_GROUPBOX3, L"BUTTON", L"Состояние", BS_GROUPBOX, form1::GroupBox3},
    {IDC_LABEL2, L"STATIC", L"", SS_CENTER | SS_NOPREFIX | WS_GROUP, form1::Label2},
    {IDC_PROGRESSBAR1, PROGRESS_CLASSW, L"", 0, form1::ProgressBar1},
};

struct BoxOf {
  int Id;
  CheckBox Box;
};
constexpr BoxOf CheckBoxes[] = {
    {IDC_CHECKBOX1, CheckBox::UploadProgram},
    {IDC_CHECKBOX3, CheckBox::UploadSettings},
    {IDC_CHECKBOX4, CheckBox::ReadProgram},
    {IDC_CHECKBOX6, CheckBox::ReadSettings},
};

// Tells keyboard and mouse-button messages from the rest by ranges of message numbers. The
// non-client range takes in clicks on the caption and the close box, and the key range the system
// keys, Alt+F4 among them. WM_PAINT and WM_CLOSE fall outside, so the window keeps drawing and a
// close request still reaches CloseQuery.
bool IsInput(UINT message) {
  if (message >= WM_KEYFIRST && message <= WM_KEYLAST) return true;
  if (message >= WM_LBUTTONDOWN && message <= WM_MOUSELAST) return true;  // buttons and wheels, not moves
  return message >= WM_NCLBUTTONDOWN && message <= WM_NCXBUTTONDBLCLK;
}

}  // namespace

TForm1::TForm1(HINSTANCE instance, Device& device) : instance_(instance), presenter_(device, *this) {
  // The progress bar's class must be registered before CreateControls asks for it, or its creation
  // fails and the constructor throws.
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = &TForm1::Procedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = ProgramIcon(instance, GetSystemMetrics(SM_CXICON));
  windowClass.hIconSm = ProgramIcon(instance, GetSystemMetrics(SM_CXSMICON));
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = ClassName;
  RegisterClassExW(&windowClass);

  // Made where it will stand, so that Windows knows its monitor's dots per inch.
  window_ = CreateWindowExW(WS_EX_CONTROLPARENT, ClassName, Widen(ProgramTitle).c_str(), FrameStyle,
                            MainWindowPosition.Left, MainWindowPosition.Top, form1::ClientWidth, form1::ClientHeight,
                            nullptr, nullptr, instance, this);
  if (window_ == nullptr) throw std::runtime_error("Windows refused to create the main window");
  const HWND target = window_;  // a message to it once it is gone is refused, and the work dropped
  // Post calls this on whichever thread has work, so it holds its own copy of the handle and does
  // not read window_, which the window's thread clears in WM_NCDESTROY.
  posted_ = std::make_unique<PostedWork>([target] { return PostMessageW(target, RunPostedWork, 0, 0) != FALSE; });
  CreateControls();
  Layout(WindowDpi(window_));
  for (const BoxOf& box : CheckBoxes)
    CheckDlgButton(window_, box.Id, presenter_.Checked(box.Box) ? BST_CHECKED : BST_UNCHECKED);
  presenter_.Start();
}

// Destroys the window while the members still exist: DestroyWindow sends WM_DESTROY and
// WM_NCDESTROY before it returns, and Handle then uses posted_ and window_. After CloseWindow or
// the close box window_ is already null.
TForm1::~TForm1() {
  if (window_ != nullptr) DestroyWindow(window_);
}

// The constructor created the window with the client size as its outer size, so the frame is added
// here. The place is worked out within the work area of the monitor nearest to MainWindowPosition.
void TForm1::Show(int showCommand) {
  const int dpi = WindowDpi(window_);
  const SIZE frame =
      FrameSize(Scale(form1::ClientWidth, dpi), Scale(form1::ClientHeight, dpi), FrameStyle, WS_EX_CONTROLPARENT, dpi);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromPoint(POINT{MainWindowPosition.Left, MainWindowPosition.Top}, MONITOR_DEFAULTTONEAREST),
                  &monitor);
  const RECT& work = monitor.rcWork;
  const ScreenPoint place = PlaceMainWindow(
      ScreenArea{work.left, work.top, work.right - work.left, work.bottom - work.top}, frame.cx, frame.cy);
  SetWindowPos(window_, nullptr, place.Left, place.Top, frame.cx, frame.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  Layout(dpi);
  ShowWindow(window_, showCommand);
  UpdateWindow(window_);
  if (HWND first = GetDlgItem(window_, IDC_CHECKBOX1)) SetFocus(first);  // the first in tab order
}

// Asked before IsDialogMessageW, which would otherwise turn a key into a button press. Messages
// for windows that are neither this one nor its children pass.
bool TForm1::HoldsOff(const MSG& message) const {
  if (!busy_ || window_ == nullptr || !IsInput(message.message)) return false;
  return message.hwnd == window_ || IsChild(window_, message.hwnd);
}

void TForm1::CreateControls() {
  for (const Control& control : Controls) {
    const HWND made = CreateWindowExW(0, control.ClassName, control.Text,
                                      WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | control.Style, 0, 0, 0, 0, window_,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.Id)), instance_, nullptr);
    if (made == nullptr) throw std::runtime_error("Windows refused to create a control of the main window");
  }
  // Behind the controls they frame, which then paint over them.
  for (const int id : {IDC_GROUPBOX1, IDC_GROUPBOX2, IDC_GROUPBOX3})
    SetWindowPos(GetDlgItem(window_, id), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Places the controls and gives them fonts for dpi. Scaling starts from the sizes at 96 dots per
// inch each time, so repeated calls do not add up rounding errors.
void TForm1::Layout(int dpi) {
  dpi_ = dpi;
  auto font = std::make_unique<WindowFont>(dpi, false);
  auto boldFont = std::make_unique<WindowFont>(dpi, true);
  for (const Control& control : Controls) {
    const HWND item = GetDlgItem(window_, control.Id);
    const Place& p = control.Where;
    SetWindowPos(item, nullptr, Scale(p.Left, dpi), Scale(p.Top, dpi), Scale(p.Width, dpi), Scale(p.Height, dpi),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(item, WM_SETFONT, reinterpret_cast<WPARAM>(font->Handle()), TRUE);
  }
  // The old fonts are freed here, after the loop has moved each control to a new one; a control
  // does not own the font it was given.
  font_ = std::move(font);
  boldFont_ = std::move(boldFont);
  FitStatusFont();
  InvalidateRect(window_, nullptr, TRUE);
}

void TForm1::ShowStatus(const std::string& text, bool bold) {
  // FitStatusFont measures status_ in the weight bold_ selects, so both are stored first; Layout
  // reuses them when the scale changes.
  status_ = Widen(text);
  bold_ = bold;
  const HWND label = GetDlgItem(window_, IDC_LABEL2);
  FitStatusFont();
  SetWindowTextW(label, status_.c_str());
  InvalidateRect(label, nullptr, TRUE);
  UpdateWindow(label);
  report_.Status(text, bold);
}

// The status line's font, regular or bold, its letters narrowed where the
// text would not fit the line whole.
void TForm1::FitStatusFont() {
  const WindowFont& font = bold_ ? *boldFont_ : *font_;
  // A null result means the ordinary font serves; at 96 dots per inch the text has 321 pixels.
  std::unique_ptr<WindowFont> narrowed = font.NarrowedFor(status_, Scale(form1::Label2.Width, dpi_));
  const HFONT shown = narrowed != nullptr ? narrowed->Handle() : font.Handle();
  SendMessageW(GetDlgItem(window_, IDC_LABEL2), WM_SETFONT, reinterpret_cast<WPARAM>(shown), FALSE);
  statusFont_ = std::move(narrowed);  // the one the label had goes once it has the new one
}

void TForm1::ShowProgress(int maximum, int position) {
  const HWND bar = GetDlgItem(window_, IDC_PROGRESSBAR1);
  // The range goes first because the bar clamps a position to it: with an old maximum of 100, a
  // position of 180 set first would stay at 100.
  SendMessageW(bar, PBM_SETRANGE32, 0, maximum);
  SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
  UpdateWindow(bar);
  report_.Progress(maximum, position);
}

void TForm1::ShowBusy(bool busy) {
  busy_ = busy;
  POINT cursor{};
  GetCursorPos(&cursor);
  const HWND under = WindowFromPoint(cursor);
  // WM_SETCURSOR comes with mouse movement, so a pointer resting over the window is changed here;
  // Handle keeps the wait cursor afterwards.
  if (under == window_ || IsChild(window_, under)) SetCursor(LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW));
  report_.Busy(busy);
}

void TForm1::ShowMessage(const std::string& caption, const std::string& text, MessageKind kind) {
  // Reported first, because MessageBoxW does not return until the operator closes the box.
  report_.Message(text);
  const UINT icon = kind == MessageKind::Error ? MB_ICONERROR : 0;
  MessageBoxW(window_, Widen(text).c_str(), Widen(caption).c_str(), MB_OK | icon);
}

std::optional<std::string> TForm1::AskForFile(const FileRequest& request) {
  return AskForFileName(window_, request);
}

void TForm1::ShowAboutBox(const AboutContent& content) {
  win32::ShowAboutBox(instance_, window_, content);
}

void TForm1::CloseWindow() {
  // Goes past WM_CLOSE, so CloseQuery is not asked. WM_NCDESTROY has set window_ to null by the
  // time this returns, which makes a second call do nothing.
  if (window_ != nullptr) DestroyWindow(window_);
}

void TForm1::Beep() {
  MessageBeep(MB_OK);
}

void TForm1::PostToWindowThread(std::function<void()> work) {
  posted_->Post(std::move(work));
}

void TForm1::OnCommand(int id, int code) {
  if (code != BN_CLICKED) return;
  for (const BoxOf& box : CheckBoxes) {
    if (box.Id != id) continue;
    // The button has toggled itself before this message. The box is then set again from the
    // presenter, so it shows the presenter's value even if the change was not taken.
    presenter_.SetChecked(box.Box, IsDlgButtonChecked(window_, id) == BST_CHECKED);
    CheckDlgButton(window_, id, presenter_.Checked(box.Box) ? BST_CHECKED : BST_UNCHECKED);
    return;
  }
  switch (id) {
    case IDC_BUTTON1:
      presenter_.Button1Click();
      break;
    case IDC_BUTTON2:
      presenter_.Button2Click();
      break;
    case IDC_BUTTON5:
      presenter_.Button5Click();
      break;
    case IDC_BUTTON6:
      presenter_.Button6Click();
      break;
    // Escape arrives here as IDCANCEL from IsDialogMessageW and does nothing, so it does not close
    // the window.
    default:
      break;
  }
}

// Panel1: a plain panel with a raised edge around the four buttons.
void TForm1::Paint() {
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(window_, &paint);
  const Place& p = form1::Panel1;
  RECT panel{Scale(p.Left, dpi_), Scale(p.Top, dpi_), Scale(p.Left + p.Width, dpi_), Scale(p.Top + p.Height, dpi_)};
  DrawEdge(dc, &panel, BDR_RAISEDINNER, BF_RECT);
  EndPaint(window_, &paint);
}

// The object travels as the creation parameter and is stored with the window at WM_NCCREATE.
// Messages that come before that, or after WM_NCDESTROY, find no object and get the default
// handling. Standard exceptions end here because they must not travel through Windows' own calling
// frames.
LRESULT CALLBACK TForm1::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  // An error raised in a handler is shown, and the window goes on running.
  try {
    return self->Handle(message, wParam, lParam);
  } catch (const std::exception& e) {
    MessageBoxW(window, Widen(ErrorBoxText(e.what())).c_str(), Widen(ProgramTitle).c_str(), MB_OK | MB_ICONERROR);
  }
  return 0;
}

LRESULT TForm1::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  // Kept apart because WM_NCDESTROY sets window_ to null, and DefWindowProcW still needs the
  // handle after that.
  const HWND window = window_;
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case DM_GETDEFID: {
      // Enter presses the button that has the focus, as Space does.
      const HWND focus = GetFocus();
      const int id = focus != nullptr && IsChild(window_, focus) ? GetDlgCtrlID(focus) : 0;
      if (id == IDC_BUTTON1 || id == IDC_BUTTON2 || id == IDC_BUTTON5 || id == IDC_BUTTON6)
        return MAKELRESULT(id, DC_HASDEFID);
      // Without DC_HASDEFID Enter becomes IDOK, which OnCommand ignores.
      return 0;
    }
    case WM_SETCURSOR:
      if (busy_) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        // TRUE stops the control under the pointer from setting its own cursor.
        return TRUE;
      }
      break;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ACTIVATE:
      // The control that had the focus gets it back when the window is
      // active again (after a dialog or a message box), as in a dialog.
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus != nullptr && IsChild(window, focus)) lastFocus_ = focus;
      } else if (lastFocus_ != nullptr && IsWindow(lastFocus_)) {
        SetFocus(lastFocus_);
        // DefWindowProcW would move the focus to the window itself.
        return 0;
      }
      break;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      Layout(HIWORD(wParam));
      return 0;
    }
    case RunPostedWork:
      posted_->RunQueued();
      return 0;
    case WM_CLOSE:
      // The close box, the system menu, Alt+F4: as the presenter says.
      if (!presenter_.CloseQuery()) return 0;
      DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      // Close drops queued work and lets a Post still retrying on another thread give up. The
      // pointer is null if the window goes during its own creation.
      if (posted_ != nullptr) posted_->Close();
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      window_ = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace vestrel::win32
