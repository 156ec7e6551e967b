// The operator window's behaviour without any toolkit: what the face is told
// to show for each operator action.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_face.h"
#include "link/commands.h"
#include "link/event_char_switch.h"
#include "presenter/main_window_presenter.h"
#include "support/environment_variable.h"
#include "support/sim_fixture.h"

namespace vestrel::testing {
namespace {

enum class Rig { Block, Image, Absent, Silent };

const char* const Connected11 = "status:Устройство USB TBP-572 ver 1.1 подключено";
const char* const Connected12 = "status:Устройство USB TBP-572 ver 1.2 подключено";

class PresenterTest : public SimDeviceTest {
 protected:
  void Make(Rig rig) {
    sim::ChipConfig config;
    config.Attached = rig != Rig::Absent;
    chip = std::make_unique<sim::SimChip>(
        config, rig == Rig::Image ? sim::ImageLoader(ReplyLead) : sim::BlockLoader(ReplyLead));
    if (rig == Rig::Silent) {
      for (int attempt = 1; attempt <= VersionAttempts; ++attempt)
        chip->Loader().Faults().Add(FaultAt(sim::FaultKind::Silent, cmdGetVersion, attempt));
    }
    device = std::make_unique<Device>(*chip, *chip);
    presenter = std::make_unique<MainWindowPresenter>(*device, face);
    presenter->Start();
  }
  // One operator action: "1", "2", "5", "6" click that button, "+3" ticks
  // CheckBox3, "-1" clears CheckBox1, "close" is the title bar's close box.
  void Act(const std::string& action) {
    if (action == "close") {
      face.Log.push_back(presenter->CloseQuery() ? "closes" : "stays");
      return;
    }
    if (action[0] == '+' || action[0] == '-') {
      presenter->SetChecked(Box(action[1]), action[0] == '+');
      return;
    }
    switch (action[0]) {
      case '1':
        presenter->Button1Click();
        break;
      case '2':
        presenter->Button2Click();
        break;
      case '5':
        presenter->Button5Click();
        break;
      case '6':
        presenter->Button6Click();
        break;
    }
    face.PumpUntil([&] { return !presenter->Busy(); });
  }
  static CheckBox Box(char number) {
    switch (number) {
      case '1':
        return CheckBox::UploadProgram;
      case '3':
        return CheckBox::UploadSettings;
      case '4':
        return CheckBox::ReadProgram;
      default:
        return CheckBox::ReadSettings;
    }
  }
  // The face's log without the progress bar's drawings.
  std::vector<std::string> Shown() const {
    std::vector<std::string> shown;
    for (const auto& entry : face.Log)
      if (entry.rfind("progress:", 0) != 0) shown.push_back(entry);
    return shown;
  }

  FakeFace face;
  std::unique_ptr<MainWindowPresenter> presenter;
};

struct Row {
  const char* Name;
  vestrel::testing::Rig Rig;
  std::vector<std::string> Actions;
  // The file dialogs' answers: "$in" an image file of the rig's generation,
  // "$out" a new file, "$missing" a file that is not there, "-" cancel,
  // FakeFace::Throws the dialog raises an error.
  std::vector<std::string> Answers;
  std::vector<std::string> Shown;    // what the face is told, in order, progress left out
  std::vector<std::string> Offered;  // the file name each dialog offers
  int Disconnects;                   // disconnect commands the device receives
};

template <typename Param>
std::string NameOf(const ::testing::TestParamInfo<Param>& info) {
  std::string name;
  for (const char c : std::string(info.param.Name)) {
    if (std::isalnum(static_cast<unsigned char>(c)))
      name += c;
    else if (c == ' ' || c == '-')
      name += '_';
  }
  return name;
}

class PresenterActions : public PresenterTest, public ::testing::WithParamInterface<Row> {};

TEST_P(PresenterActions, TellTheFaceWhatToShow) {
  const Row& row = GetParam();
  Make(row.Rig);
  const bool image = row.Rig == Rig::Image;
  const std::string in = WriteFile("in.p572", image ? FullImageFile() : FullBlockFile());
  const auto place = [&](std::string text) {
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"$in", in},
                                   {"$out", (dir / "out.p572").string()},
                                   {"$missing", (dir / "missing.p572").string()}}) {
      if (const auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
    }
    return text;
  };
  for (const auto& answer : row.Answers) {
    if (answer == "-")
      face.Answers.emplace_back(std::nullopt);
    else
      face.Answers.emplace_back(place(answer));
  }
  chip->ClearLog();

  for (const auto& action : row.Actions) Act(action);

  std::vector<std::string> expected;
  for (const auto& entry : row.Shown) expected.push_back(place(entry));
  EXPECT_EQ(Shown(), expected);
  std::vector<std::string> offered;
  for (const auto& request : face.Requests) offered.push_back(request.FileName);
  std::vector<std::string> expectedOffered;
  for (const auto& name : row.Offered) expectedOffered.push_back(place(name));
  EXPECT_EQ(offered, expectedOffered);
  EXPECT_EQ(CountRequests(cmdDisconnect), static_cast<std::size_t>(row.Disconnects));
  EXPECT_TRUE(face.ProgressWithinMaximum);
  EXPECT_FALSE(face.Busy);
  for (const auto& caption : face.Captions) EXPECT_EQ(caption, "Vestrel");
}

const std::string Open = "open:";
const std::string Save = "save:";

INSTANTIATE_TEST_SUITE_P(
    Presenter, PresenterActions,
    ::testing::Values(
        Row{"start connected to the block loader", Rig::Block, {}, {}, {Connected11}, {}, 0},
        Row{"start connected to the image loader", Rig::Image, {}, {}, {Connected12}, {}, 0},
        Row{"start with a silent loader",
            Rig::Silent,
            {},
            {},
            {"status:Не могу прочитать версию загрузчика БОИ"},
            {},
            0},
        // Bold from the start for the rest of the run; the procedures' own
        // probe fails before any dialog; "Выход" makes no device call.
        Row{"no device: bold for the whole run",
            Rig::Absent,
            {"1", "2", "6"},
            {},
            {"bold:Устройство не подключено", "busy:1", "bold:Ошибка обмена 31", "busy:0", "busy:1",
             "bold:Ошибка обмена 31", "busy:0", "close"},
            {},
            0},
        // The image loader's whole images are read back after writing.
        Row{"upload to the image loader, program",
            Rig::Image,
            {"1"},
            {"$in"},
            {Connected12, "busy:1", Open + "$in", Connected12, "status:Стирание памяти", "status:Контроль стирания",
             "status:Загрузка программы", "status:Чтение программы", "status:Запись и проверка закончена", "busy:0"},
            {""},
            0},
        Row{"upload to the image loader, program and settings",
            Rig::Image,
            {"+3", "1"},
            {"$in"},
            {Connected12, "busy:1", Open + "$in", Connected12, "status:Стирание памяти", "status:Контроль стирания",
             "status:Загрузка программы", "status:Загрузка настроек", "status:Чтение программы",
             "status:Чтение настроек", "status:Запись и проверка закончена", "busy:0"},
            {""},
            0},
        Row{"upload to the image loader, settings alone",
            Rig::Image,
            {"-1", "+3", "1"},
            {"$in"},
            {Connected12, "busy:1", Open + "$in", Connected12, "status:Загрузка настроек", "status:Чтение настроек",
             "status:Запись и проверка закончена", "busy:0"},
            {""},
            0},
        Row{"upload to the block loader, both parts",
            Rig::Block,
            {"+3", "1"},
            {"$in"},
            {Connected11, "busy:1", Open + "$in", Connected11, "status:Стирание памяти", "status:Контроль стирания",
             "status:Загрузка программы", "status:Загрузка настроек", "status:Запись и проверка закончена", "busy:0"},
            {""},
            0},
        Row{"upload with neither part ticked",
            Rig::Block,
            {"-1", "1"},
            {"$in"},
            {Connected11, "busy:1", Open + "$in", Connected11, "status:Запись и проверка закончена", "busy:0"},
            {""},
            0},
        // A cancelled dialog keeps its name; a confirmed one takes the
        // chosen file's full path and offers it the next time.
        Row{"open dialog cancelled, then confirmed, then cancelled",
            Rig::Image,
            {"1", "1", "1"},
            {"-", "$in", "-"},
            {Connected12,
             "busy:1",
             Open + "-",
             "message:Файл не выбран",
             Connected12,
             "busy:0",
             "busy:1",
             Open + "$in",
             Connected12,
             "status:Стирание памяти",
             "status:Контроль стирания",
             "status:Загрузка программы",
             "status:Чтение программы",
             "status:Запись и проверка закончена",
             "busy:0",
             "busy:1",
             Open + "-",
             "message:Файл не выбран",
             "status:Запись и проверка закончена",
             "busy:0"},
            {"", "", "$in"},
            0},
        Row{"upload of a file that cannot be opened",
            Rig::Image,
            {"1"},
            {"$missing"},
            {Connected12, "busy:1", Open + "$missing", "message:Файл не удается открыть", Connected12, "busy:0"},
            {""},
            0},
        Row{"read-back saved, then cancelled, then saved",
            Rig::Image,
            {"2", "2", "2"},
            {"$out", "-", "$out"},
            {Connected12,
             "busy:1",
             Connected12,
             "status:Чтение программы",
             "status:Чтение закончено",
             Save + "$out",
             "status:Чтение закончено",
             "busy:0",
             "busy:1",
             "status:Чтение закончено",
             "status:Чтение программы",
             "status:Чтение закончено",
             Save + "-",
             "status:Чтение закончено",
             "busy:0",
             "busy:1",
             "status:Чтение закончено",
             "status:Чтение программы",
             "status:Чтение закончено",
             Save + "$out",
             "status:Чтение закончено",
             "busy:0"},
            {"П572-Х.p572", "$out", "$out"},
            0},
        Row{"read-back of both parts from the block loader",
            Rig::Block,
            {"+6", "2"},
            {"$out"},
            {Connected11, "busy:1", Connected11, "status:Чтение программы", "status:Чтение настроек",
             "status:Чтение закончено", Save + "$out", "status:Чтение закончено", "busy:0"},
            {"П572-Х.p572"},
            0},
        // An error raised inside a procedure ends it in an error box with a
        // full stop; the window takes input again.
        Row{"error raised inside a procedure",
            Rig::Image,
            {"1", "5"},
            {FakeFace::Throws},
            {Connected12, "busy:1", Open + FakeFace::Throws, Connected12, "busy:0",
             "error:" + std::string(FakeFace::ThrownText) + ".", "about"},
            {""},
            0},
        Row{"about box twice", Rig::Image, {"5", "5"}, {}, {Connected12, "about", "about"}, {}, 0},
        Row{"exit", Rig::Image, {"6"}, {}, {Connected12, "close"}, {}, 1},
        Row{"close box while idle", Rig::Image, {"close"}, {}, {Connected12, "closes"}, {}, 0}),
    NameOf<Row>);

// Each dialog and message box runs its own loop, in which the window paints:
// the status line behind it shows the text set last, not the step before.
struct Behind {
  const char* Name;
  vestrel::testing::Rig Rig;
  std::vector<std::string> Actions;
  std::vector<std::string> Answers;  // as in Row; "$nofolder" a file in a folder that is not there
  std::vector<std::string> Modals;   // each dialog and message box, in order
  std::vector<std::string> Status;   // the status line drawn behind each
};

class StatusBehindModals : public PresenterTest, public ::testing::WithParamInterface<Behind> {};

TEST_P(StatusBehindModals, IsTheTextSetLast) {
  const Behind& row = GetParam();
  Make(row.Rig);
  const std::string in = WriteFile("in.p572", row.Rig == Rig::Image ? FullImageFile() : FullBlockFile());
  for (const auto& answer : row.Answers) {
    if (answer == "-")
      face.Answers.emplace_back(std::nullopt);
    else if (answer == "$in")
      face.Answers.emplace_back(in);
    else if (answer == "$missing")
      face.Answers.emplace_back((dir / "missing.p572").string());
    else if (answer == "$nofolder")
      face.Answers.emplace_back((dir / "no such folder" / "out.p572").string());
    else
      face.Answers.emplace_back((dir / "out.p572").string());
  }
  for (const auto& action : row.Actions) Act(action);

  std::vector<std::string> modals;
  for (const auto& entry : face.Log) {
    if (entry.rfind("message:", 0) == 0)
      modals.push_back(entry);
    else if (entry.rfind("open:", 0) == 0 || entry.rfind("save:", 0) == 0)
      modals.push_back(entry.substr(0, 5));
  }
  EXPECT_EQ(modals, row.Modals);
  EXPECT_EQ(face.Behind, row.Status);
}

const std::string Ended = "Чтение закончено";
const std::string Uploaded = "Запись и проверка закончена";
const std::string Version12 = "Устройство USB TBP-572 ver 1.2 подключено";

INSTANTIATE_TEST_SUITE_P(
    Presenter, StatusBehindModals,
    ::testing::Values(
        Behind{"read-back of the program saved", Rig::Image, {"2"}, {"$out"}, {"save:"}, {Ended}},
        Behind{"read-back of both parts saved", Rig::Block, {"+6", "2"}, {"$out"}, {"save:"}, {Ended}},
        Behind{"read-back cancelled", Rig::Block, {"-4", "2"}, {"-"}, {"save:"}, {Ended}},
        Behind{"read-back into a folder that is not there",
               Rig::Image,
               {"2"},
               {"$nofolder"},
               {"save:", "message:Файл не удается создать"},
               {Ended, Ended}},
        Behind{
            "upload cancelled", Rig::Image, {"1"}, {"-"}, {"open:", "message:Файл не выбран"}, {Version12, Version12}},
        Behind{"upload of a file that is not there",
               Rig::Image,
               {"1"},
               {"$missing"},
               {"open:", "message:Файл не удается открыть"},
               {Version12, Version12}},
        // The next run's dialog shows the last run's end text, drawn when it ended.
        Behind{"an upload after a failed save",
               Rig::Image,
               {"2", "1", "1"},
               {"$nofolder", "$in", "-"},
               {"save:", "message:Файл не удается создать", "open:", "open:", "message:Файл не выбран"},
               {Ended, Ended, Ended, Uploaded, Uploaded}}),
    NameOf<Behind>);

TEST_F(PresenterTest, UploadThenReadBackOnTheImageLoaderGivesTheSameImage) {
  Make(Rig::Image);
  EXPECT_EQ(face.Status, "Устройство USB TBP-572 ver 1.2 подключено");
  const std::string file = WriteFile("in.p572", FullImageFile());
  face.Answers = {file, (dir / "out.p572").string()};
  presenter->SetChecked(CheckBox::UploadSettings, true);
  presenter->SetChecked(CheckBox::ReadSettings, true);

  Act("1");
  EXPECT_EQ(face.Status, "Запись и проверка закончена");
  EXPECT_FALSE(face.Busy);
  Act("2");
  EXPECT_EQ(ReadFile((dir / "out.p572").string()), ReadFile(file));
  ASSERT_EQ(face.Requests.size(), 2u);
  EXPECT_EQ(face.Requests[0].Patterns, (std::vector<std::string>{"*.p572", "*.bin"}));
  EXPECT_EQ(face.Requests[0].Caption, "Программа 572С");
  EXPECT_EQ(face.Requests[0].DefaultExtension, "p572");
  EXPECT_FALSE(face.Requests[0].Save);
  EXPECT_EQ(face.Requests[1].Patterns, (std::vector<std::string>{"*.p572"}));
  EXPECT_EQ(face.Requests[1].Caption, "Программа 572С");
  EXPECT_TRUE(face.Requests[1].Save);
  EXPECT_EQ(face.Requests[1].FileName, "П572-Х.p572");
}

// The window keeps its link open: a block-read reply that comes after its
// exchange gave up must not be taken for the next read-back's first block.
TEST_F(PresenterTest, ALateReplyInOneReadBackLeavesTheNextWholeAndRight) {
  Make(Rig::Block);
  const std::string file = WriteFile("in.p572", FullBlockFile());
  const std::string before = (dir / "before.p572").string();
  const std::string after = (dir / "after.p572").string();
  face.Answers = {file, before, after};
  Act("1");
  ASSERT_EQ(face.Status, "Запись и проверка закончена");
  Act("2");
  ASSERT_EQ(face.Status, "Чтение закончено");

  sim::Fault late = FaultAt(sim::FaultKind::LateReply, cmdReadProgram, 1);
  late.DelayMs = 1500;  // half a second after the read time-out
  chip->Loader().Faults().Add(late);
  Act("2");
  EXPECT_EQ(face.Status.rfind("Ошибка при чтении таблиц 32", 0), 0u) << face.Status;
  Act("2");
  EXPECT_EQ(face.Status, "Чтение закончено");
  EXPECT_EQ(ReadFile(after), ReadFile(before));
}

// A write the image loader acknowledged but the flash did not take (its
// erase acknowledged, not done, left a byte cleared): the window reads the
// whole image back, as the command line does, and ends with the first byte
// that differs, never with the success text.
TEST_F(PresenterTest, ImageLoaderWriteThatDidNotTakeEndsWithTheFirstByteThatDiffers) {
  Make(Rig::Image);
  const Bytes file = FullImageFile();
  ASSERT_NE(file[8 + 0x12345], 0x00);
  chip->Loader().ProgramMemory()[0x12345] = 0x00;
  chip->Loader().Faults().Add(FaultAt(sim::FaultKind::Refuse, cmdEraseAll, 1, std::nullopt, 0));
  chip->Loader().Faults().Add(FaultAt(sim::FaultKind::Refuse, cmdCheckErased, 1, std::nullopt, 0));
  face.Answers = {WriteFile("in.p572", file)};
  Act("1");
  EXPECT_EQ(face.Status, "Сбойный адрес программы 74565");
  EXPECT_EQ(std::count(face.Log.begin(), face.Log.end(), "status:Запись и проверка закончена"), 0);
  EXPECT_EQ(CountRequests(cmdReadProgram), 1u);
  const std::optional<Outcome> last = presenter->LastOutcome();
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->Step(), Step::CompareProgram);
  EXPECT_EQ(last->Offset(), std::optional<std::uint32_t>(0x12345));
}

TEST_F(PresenterTest, WhileBusyInputIsHeldOffAndTheCloseBoxRefused) {
  Make(Rig::Image);
  face.Answers = {std::nullopt};
  bool checked = true;
  // The open dialog comes while the upload runs.
  face.OnAsk = [&] {
    EXPECT_TRUE(presenter->Busy());
    EXPECT_TRUE(face.Busy);
    presenter->SetChecked(CheckBox::UploadSettings, true);
    presenter->Button1Click();
    presenter->Button2Click();
    presenter->Button5Click();
    presenter->Button6Click();
    face.Log.push_back(presenter->CloseQuery() ? "closes" : "stays");
    checked = presenter->Checked(CheckBox::UploadSettings);
  };
  Act("1");
  EXPECT_EQ(Shown(), (std::vector<std::string>{Connected12, "busy:1", "open:-", "beep", "stays",
                                               "message:Файл не выбран", Connected12, "busy:0"}));
  EXPECT_FALSE(checked);
  EXPECT_EQ(CountRequests(cmdDisconnect), 0u);
  EXPECT_TRUE(presenter->CloseQuery());
}

TEST_F(PresenterTest, CheckBoxesStartWithBothProgramPartsTicked) {
  Make(Rig::Image);
  EXPECT_TRUE(presenter->Checked(CheckBox::UploadProgram));
  EXPECT_FALSE(presenter->Checked(CheckBox::UploadSettings));
  EXPECT_TRUE(presenter->Checked(CheckBox::ReadProgram));
  EXPECT_FALSE(presenter->Checked(CheckBox::ReadSettings));
  EXPECT_EQ(face.Maximum, 100);
  EXPECT_EQ(face.Position, 0);
}

// The bar keeps its position within its maximum, as a progress control
// does: a read-back that stopped midway leaves a position far above the
// upload's first maximum (8), so the upload's first block shows at 8 + 121.
TEST_F(PresenterTest, ProgressStaysWithinItsMaximum) {
  Make(Rig::Block);
  chip->Loader().Faults().Add(FaultAt(sim::FaultKind::Silent, cmdReadProgram, 250));
  face.Answers = {WriteFile("in.p572", FullBlockFile())};
  Act("2");
  EXPECT_EQ(face.Status, "Ошибка при чтении программы 32");
  EXPECT_EQ(face.Position, 8 + 25600 + 49 * 128);
  EXPECT_EQ(face.Maximum, 8 + 25600 + 34304);

  Act("1");
  EXPECT_EQ(face.Status, "Запись и проверка закончена");
  const std::string firstBlock = "progress:129/" + std::to_string(8 + 2 * 25600 + 2 * 34304);
  EXPECT_NE(std::find(face.Log.begin(), face.Log.end(), firstBlock), face.Log.end());
  EXPECT_TRUE(face.ProgressWithinMaximum);
  EXPECT_EQ(face.Position, 0);
}

TEST(ErrorBoxText, EndsInOneFullStop) {
  EXPECT_EQ(ErrorBoxText("Сбой окна"), "Сбой окна.");
  EXPECT_EQ(ErrorBoxText("Сбой окна."), "Сбой окна.");
  EXPECT_EQ(ErrorBoxText(""), ".");
}

TEST(AboutBoxContent, IsRussianWithTheProgramsOwnGuide) {
  const AboutContent about = AboutBoxContent();
  EXPECT_EQ(about.Caption, "О программе");
  EXPECT_EQ(about.ProductName, "Vestrel");
  EXPECT_EQ(about.Version, "Версия 1.3");
  EXPECT_EQ(about.Comments, "Загрузчик программ в  БОИ ТВР-572");
  EXPECT_EQ(about.LinkText, "Руководство оператора");
  EXPECT_EQ(about.Link, "operator-guide.html");
  // No line in English: every line but the product's name has Cyrillic letters.
  for (const std::string* line : {&about.Rights, &about.Maker, &about.Credit, &about.Version})
    EXPECT_NE(line->find_first_of("\xD0\xD1"), std::string::npos) << *line;
}

TEST(PlaceMainWindow, KeepsItsPlaceWhenItFitsElseStaysOnTheScreen) {
  struct Case {
    ScreenArea Available;
    int Width, Height;
    int Left, Top;
  };
  const Case cases[] = {
      {{0, 0, 1280, 1024}, 523, 228, 435, 162},    // fits: where it always stood
      {{0, 0, 958, 390}, 523, 228, 435, 162},      // fits exactly
      {{0, 0, 800, 600}, 523, 228, 277, 162},      // too far right
      {{0, 0, 640, 400}, 523, 228, 117, 162},      // QT_SCALE_FACTOR=2 on 1280x800: right
      {{0, 0, 640, 360}, 523, 228, 117, 132},      // and too low
      {{0, 30, 800, 570}, 523, 228, 277, 162},     // a panel at the top
      {{0, 200, 800, 400}, 523, 228, 277, 200},    // a panel taller than the position's top
      {{1280, 0, 800, 600}, 523, 228, 1280, 162},  // a second screen to the right
      {{0, 0, 400, 200}, 523, 228, 0, 0},          // larger than the area: its top left corner shows
  };
  for (const Case& c : cases) {
    const ScreenPoint at = PlaceMainWindow(c.Available, c.Width, c.Height);
    EXPECT_EQ(at.Left, c.Left) << c.Available.Width << "x" << c.Available.Height;
    EXPECT_EQ(at.Top, c.Top) << c.Available.Width << "x" << c.Available.Height;
  }
}

// Both faces start the connection through the presenter, which reads the
// switch: the event character is on unless VESTREL_EVENT_CHAR is 0.
TEST_F(PresenterTest, TheWindowUsesTheEventCharacterUnlessTheVariableSaysZero) {
  struct Case {
    const char* Value;
    bool On;
  };
  const Case cases[] = {{nullptr, true}, {"0", false}, {"1", true}, {"", true}};
  for (const Case& c : cases) {
    const testing_support::EnvironmentVariable variable(EventCharVariable, c.Value);
    Make(Rig::Block);
    EXPECT_EQ(device->Link.EventCharUsed(), c.On) << (c.Value != nullptr ? c.Value : "unset");
    presenter.reset();
  }
}

}  // namespace
}  // namespace vestrel::testing
