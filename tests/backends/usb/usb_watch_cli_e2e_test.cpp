// vestrel-cli upload --watch through the libusb backend while emulated chips
// are plugged into the emulated bus one after another and one is pulled in
// the middle of its upload: one line per unit, in the output and the log.

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backends/sim/loaders.h"
#include "backends/usb/emulated_usb_device.h"
#include "link/commands.h"
#include "support/image_files.h"
#include "support/scratch_folder.h"

namespace vestrel {
namespace {

using Json = nlohmann::json;
using usbtest::ChipStrings;
using usbtest::EmulatedUsbBus;
using usbtest::EmulatedUsbDevice;

// The program's standard output, line by line as it comes.
class LineReader {
 public:
  explicit LineReader(std::FILE* out) : fd_(fileno(out)) {}
  // The next line; what has come of it when none ends within 30 s.
  std::string Next() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      if (const auto end = pending_.find('\n'); end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      if (std::chrono::steady_clock::now() >= deadline) return pending_;
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) return pending_;
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
  }

 private:
  int fd_;
  std::string pending_;
};

std::string Text(const std::filesystem::path& path) {
  const auto bytes = testing::ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

ChipStrings Unit(const char* serial) {
  return ChipStrings{"FTDI", "USB TBP-572", serial};
}

// While the second unit is being worked on, taking the third opens the
// second's node once more to read its strings: the emulated node keeps each
// open file's transfers apart, as usbfs does.
TEST(UsbWatchCli, ThreeUnitsPluggedInTurnOnePulledMidUploadEachReportedAndLoggedOnce) {
  testing::ScratchFolder scratch;
  const std::string image = (scratch.Path() / "image.p572").string();
  const std::string log = (scratch.Path() / "line.jsonl").string();
  testing::WriteBytes(scratch.Path() / "image.p572", testing::FullImageFile(4));
  EmulatedUsbBus bus;  // before the program starts: it finds the bus through the environment

  const std::string command = std::string(VESTREL_CLI_PATH) + " --backend libusb --latency 1 --log " + log +
                              " upload " + image + " --watch --count 3 2>" + (scratch.Path() / "err.txt").string();
  std::FILE* out = ::popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  LineReader reader(out);
  std::vector<std::string> lines;

  auto first = std::make_unique<EmulatedUsbDevice>(bus, 1, sim::ImageLoader(), Unit("TBP00001"));
  lines.push_back(reader.Next());  // left plugged in: never taken again

  // The second unit's erase is answered only after 5 s; it is pulled while the program waits.
  EmulatedUsbDevice second(bus, 2, sim::ImageLoader(), Unit("TBP00002"));
  second.Locked([](sim::LoaderModel& loader, usbtest::EmulatedFtdi&) {
    sim::Fault late = sim::MakeFault(sim::FaultKind::LateReply, cmdEraseAll);
    late.DelayMs = 5000;
    loader.Faults().Add(late);
  });
  const auto erasing = [&] {
    return second.Locked([](sim::LoaderModel& loader, usbtest::EmulatedFtdi&) {
      for (const auto& request : loader.Requests())
        if (request.size() > 1 && request[1] == cmdEraseAll) return true;
      return false;
    });
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!erasing() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(erasing());
  EmulatedUsbDevice third(bus, 3, sim::ImageLoader(), Unit("TBP00003"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the third unit is taken meanwhile
  second.Unplug();
  for (int i = 0; i < 3; ++i) lines.push_back(reader.Next());
  const int status = ::pclose(out);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << Text(scratch.Path() / "err.txt");

  // On the terminal: a line per unit as it ended, then the summary.
  std::map<std::string, std::string> text;
  for (std::size_t i = 0; i < 3; ++i) text[lines[i].substr(5, lines[i].find(' ', 5) - 5)] = lines[i];
  ASSERT_EQ(text.size(), 3u) << lines[0] << "\n" << lines[1] << "\n" << lines[2];
  EXPECT_EQ(text["TBP00001"].find("PASS TBP00001 at 1-1: Запись и проверка закончена, "), 0u) << text["TBP00001"];
  EXPECT_EQ(text["TBP00003"].find("PASS TBP00003 at 1-3: Запись и проверка закончена, "), 0u) << text["TBP00003"];
  EXPECT_NE(text["TBP00002"].find(" (unplugged), "), std::string::npos) << text["TBP00002"];
  EXPECT_EQ(lines[3].find("boards: 3, done 2, failed 1; units: 3;"), 0u) << lines[3];

  // The log: exactly one JSON line per unit, in the same order, then the summary.
  const std::string logged = Text(scratch.Path() / "line.jsonl");
  std::vector<Json> records;
  for (std::size_t from = 0, end; (end = logged.find('\n', from)) != std::string::npos; from = end + 1) {
    Json record = Json::parse(logged.substr(from, end - from), nullptr, false);
    const std::string event = record.is_object() ? record.value("event", "") : "";
    if (event == "result" || event == "summary") records.push_back(std::move(record));  // a unit's end, the run's
  }
  ASSERT_EQ(records.size(), 4u) << logged;
  std::map<std::string, Json> units;
  for (std::size_t i = 0; i < 3; ++i) {
    const Json& unit = records[i];
    ASSERT_TRUE(unit.is_object()) << logged;
    EXPECT_EQ(unit["event"], "result");
    EXPECT_EQ(unit["serial"], lines[i].substr(5, lines[i].find(' ', 5) - 5));
    EXPECT_EQ(unit["file_sha256"].get<std::string>().size(), 64u);
    EXPECT_LE(unit["started"].get<std::string>(), unit["ended"].get<std::string>());
    units[unit["serial"].get<std::string>()] = unit;
  }
  EXPECT_EQ(units["TBP00001"]["unit"], 1);
  for (const char* serial : {"TBP00001", "TBP00003"}) {
    EXPECT_EQ(units[serial]["ok"], true) << units[serial];
    EXPECT_EQ(units[serial]["status"], "Запись и проверка закончена") << units[serial];
    EXPECT_EQ(units[serial]["unplugged"], false) << units[serial];
  }
  EXPECT_EQ(units["TBP00002"]["ok"], false);
  EXPECT_EQ(units["TBP00002"]["outcome"], "device_failed");
  EXPECT_EQ(units["TBP00002"]["unplugged"], true) << units["TBP00002"];
  const Json& summary = records[3];
  EXPECT_EQ(summary["event"], "summary");
  EXPECT_EQ(summary["units"], 3);
  EXPECT_EQ(summary["done"], 2);
  EXPECT_EQ(summary["failed"], 1);
  EXPECT_EQ(summary["exit_code"], 1);
}

// The file is read once, before the first unit: replaced on the disk in the
// middle of a shift, it changes nothing. The next unit is programmed with
// the bytes of the start, which its line's hash and its read-back are of.
TEST(UsbWatchCli, AFileReplacedMidShiftIsNotTakenUp) {
  testing::ScratchFolder scratch;
  const auto original = testing::FullImageFile(4);
  const std::string image = (scratch.Path() / "image.p572").string();
  const std::string log = (scratch.Path() / "line.jsonl").string();
  testing::WriteBytes(scratch.Path() / "image.p572", original);
  EmulatedUsbBus bus;

  const std::string command = std::string(VESTREL_CLI_PATH) + " --backend libusb --latency 1 --log " + log +
                              " upload " + image + " --program --settings --watch --count 2 2>" +
                              (scratch.Path() / "err.txt").string();
  std::FILE* out = ::popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  LineReader reader(out);
  std::vector<std::string> lines;
  EmulatedUsbDevice first(bus, 1, sim::ImageLoader(), Unit("TBP00001"));
  lines.push_back(reader.Next());
  // Another image in its place, as a new release copied over it would be.
  testing::WriteBytes(scratch.Path() / "image.p572", testing::FullImageFile(9));
  EmulatedUsbDevice second(bus, 2, sim::ImageLoader(), Unit("TBP00002"));
  for (int i = 0; i < 2; ++i) lines.push_back(reader.Next());
  const int status = ::pclose(out);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << Text(scratch.Path() / "err.txt");
  EXPECT_EQ(lines[0].find("PASS TBP00001 at 1-1: Запись и проверка закончена, "), 0u) << lines[0];
  EXPECT_EQ(lines[1].find("PASS TBP00002 at 1-2: Запись и проверка закончена, "), 0u) << lines[1];

  const std::vector<std::uint8_t> wanted(original.begin() + 8, original.begin() + 8 + 120576);
  const std::vector<std::uint8_t> wantedSettings(original.begin() + 8 + 120576, original.end());
  second.Locked([&](sim::LoaderModel& loader, usbtest::EmulatedFtdi&) {
    EXPECT_TRUE(std::equal(wanted.begin(), wanted.end(), loader.ProgramMemory().begin()));
    EXPECT_TRUE(std::equal(wantedSettings.begin(), wantedSettings.end(), loader.SettingsMemory().begin()));
  });
  // One hash throughout: the units' and the summary's, of the bytes read at the start.
  const std::string logged = Text(scratch.Path() / "line.jsonl");
  std::vector<Json> records;
  for (std::size_t from = 0, end; (end = logged.find('\n', from)) != std::string::npos; from = end + 1) {
    Json record = Json::parse(logged.substr(from, end - from), nullptr, false);
    const std::string event = record.is_object() ? record.value("event", "") : "";
    if (event == "result" || event == "summary") records.push_back(std::move(record));  // a unit's end, the run's
  }
  ASSERT_EQ(records.size(), 3u) << logged;
  for (const Json& record : records) EXPECT_EQ(record["file_sha256"], records[0]["file_sha256"]) << record;
  EXPECT_EQ(records[1]["verified"], true) << records[1];
}

// A board that fails, is re-seated and then passes is one board, done: the
// summary counts boards by their last result, and the run ends well.
TEST(UsbWatchCli, ABoardThatFailsThenPassesOnReplugCountsOnceAsDone) {
  testing::ScratchFolder scratch;
  const std::string image = (scratch.Path() / "image.p572").string();
  testing::WriteBytes(scratch.Path() / "image.p572", testing::FullImageFile(4));
  EmulatedUsbBus bus;
  const std::string command = std::string(VESTREL_CLI_PATH) + " --backend libusb --latency 1 --json upload " + image +
                              " --watch --count 2 2>" + (scratch.Path() / "err.txt").string();
  std::FILE* out = ::popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  LineReader reader(out);
  std::vector<Json> records;
  const auto next = [&](const char* event) {
    for (;;) {
      const Json record = Json::parse(reader.Next(), nullptr, false);
      if (!record.is_object()) return record;
      if (record.value("event", "") == event) return record;
    }
  };
  {
    // The wrong loader answers first (a board from another batch in the socket): refused.
    EmulatedUsbDevice board(bus, 1, sim::BlockLoader(), Unit("TBP00005"));
    records.push_back(next("result"));
  }  // pulled out
  EmulatedUsbDevice again(bus, 1, sim::ImageLoader(), Unit("TBP00005"));
  records.push_back(next("result"));
  records.push_back(next("board"));
  records.push_back(next("summary"));
  const int status = ::pclose(out);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << Text(scratch.Path() / "err.txt");
  EXPECT_EQ(records[0]["ok"], false) << records[0];
  EXPECT_EQ(records[1]["ok"], true) << records[1];
  EXPECT_EQ(records[2]["units"], 2) << records[2];
  EXPECT_EQ(records[2]["first_pass"], false);
  EXPECT_EQ(records[2]["ok"], true);
  const Json& summary = records[3];
  EXPECT_EQ(summary["boards"], 1) << summary;
  EXPECT_EQ(summary["done"], 1);
  EXPECT_EQ(summary["failed"], 0);
  EXPECT_EQ(summary["units"], 2);
  EXPECT_EQ(summary["first_pass_yield"], 0.0);
  EXPECT_EQ(summary["exit_code"], 0);
}

}  // namespace
}  // namespace vestrel
