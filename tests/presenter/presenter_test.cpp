// The operator window's behaviour without any toolkit: what the face is told
// to show for each operator action.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "presenter/main_window_presenter.h"
#include "fake_face.h"
#include "support/sim_fixture.h"

namespace vestrel::testing {
namespace {

class PresenterTest : public SimDeviceTest {
 protected:
  void Make(bool imageLoader) {
    if (imageLoader)
      AttachImage(false);
    else
      AttachBlock(false);
    presenter = std::make_unique<MainWindowPresenter>(*device, face);
    presenter->Start();
  }
  void Click(void (MainWindowPresenter::*button)()) {
    (presenter.get()->*button)();
    face.PumpUntil([&] { return !presenter->Busy(); });
  }
  FakeFace face;
  std::unique_ptr<MainWindowPresenter> presenter;
};

TEST_F(PresenterTest, UploadThenReadBackOnTheImageLoaderGivesTheSameImage) {
  Make(true);
  EXPECT_EQ(face.status, "Устройство USB TBP-572 ver 1.2 подключено");
  const std::string file = WriteFile("in.p572", FullImageFile());
  face.answers = {file, (dir / "out.p572").string()};
  presenter->SetChecked(CheckBox::UploadSettings, true);
  presenter->SetChecked(CheckBox::ReadSettings, true);

  Click(&MainWindowPresenter::Button1Click);
  EXPECT_EQ(face.status, "Запись и проверка закончена");
  EXPECT_FALSE(face.busy);
  Click(&MainWindowPresenter::Button2Click);
  EXPECT_EQ(ReadFile((dir / "out.p572").string()), ReadFile(file));
  ASSERT_EQ(face.requests.size(), 2u);
  EXPECT_EQ(face.requests[0].Patterns, (std::vector<std::string>{"*.p572", "*.bin"}));
  EXPECT_EQ(face.requests[1].FileName, "П572-Х.p572");
  // Input was held off from the click until the end text showed.
  const auto busyOn = std::find(face.log.begin(), face.log.end(), "busy:1");
  const auto busyOff = std::find(face.log.begin(), face.log.end(), "busy:0");
  EXPECT_LT(busyOn, busyOff);
}

}  // namespace
}  // namespace vestrel::testing
