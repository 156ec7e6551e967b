// The production line's rules, each as a script of what the bus and the
// units do: the line takes every step through its own calls to the watch,
// so the order is the script's and never the scheduler's.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "line/production_line.h"

namespace vestrel {
namespace {

struct Step {
  enum Kind { Arrive, Leave, End, Wait } What = Arrive;
  std::string Serial;
  std::string Location;
  std::size_t Unit = 0;  // End: the unit that ends now
  bool Ok = true;        // End: how it came out
  std::uint32_t Ms = 0;  // Wait: how long nothing happens on the bus
};

Step Arrives(std::string serial, std::string location = "1-1") {
  return Step{Step::Arrive, std::move(serial), std::move(location)};
}
Step Leaves(std::string serial, std::string location = "1-1") {
  return Step{Step::Leave, std::move(serial), std::move(location)};
}
Step Ends(std::size_t unit, bool ok = true) {
  return Step{Step::End, {}, {}, unit, ok};
}
Step Waits(std::uint32_t ms) {
  return Step{Step::Wait, {}, {}, 0, true, ms};
}

// The bus and the units at once. Next() plays the script; an End step lets
// that unit's Work() return and waits until the line was woken by it; a Wait
// step lets its time pass on the bench's clock, as much of it as each call
// waits for, the call returning nothing. Once
// the script is played the line is asked to stop, and a unit still working
// then ends as failed.
class ScriptedBench final : public ChipWatch, public LineWorker {
 public:
  ScriptedBench(std::vector<Step> script, CancelToken& stop) : script_(std::move(script)), stop_(stop) {}

  std::optional<ChipEvent> Next(std::uint32_t waitMs) override {
    std::unique_lock lock(mutex_);
    if (next_ == script_.size()) {
      stop_.Cancel();
      for (auto& [unit, outcome] : ended_) outcome = outcome.value_or(false);
      changed_.notify_all();
      return std::nullopt;
    }
    if (script_[next_].What == Step::Wait) {
      const std::uint32_t passing = std::min(script_[next_].Ms - waitedMs_, waitMs);
      nowMs_ += passing;
      waitedMs_ += passing;
      if (waitedMs_ == script_[next_].Ms) {
        waitedMs_ = 0;
        ++next_;
      }
      return std::nullopt;
    }
    const Step& step = script_[next_++];
    if (step.What != Step::End) {
      const ChipInfo chip{"USB TBP-572", step.Serial, step.Location};
      return ChipEvent{step.What == Step::Arrive ? ChipEventKind::Arrived : ChipEventKind::Left, chip};
    }
    const bool started =
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return ended_.count(step.Unit) != 0; });
    EXPECT_TRUE(started) << "unit " << step.Unit << " was never taken";
    if (!started) return std::nullopt;
    const std::size_t woken = wakes_;
    ended_[step.Unit] = step.Ok;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return wakes_ > woken; });
    return std::nullopt;
  }
  std::uint64_t NowMs() override {
    std::lock_guard lock(mutex_);
    return nowMs_;
  }
  void Wake() override {
    std::lock_guard lock(mutex_);
    ++wakes_;
    changed_.notify_all();
  }

  bool Work(std::size_t unit, const ChipInfo& /*chip*/) override {
    std::unique_lock lock(mutex_);
    ended_[unit];
    changed_.notify_all();
    changed_.wait(lock, [&] { return ended_[unit].has_value(); });
    return *ended_[unit];
  }
  void Report(std::size_t unit, const ChipInfo& chip, bool ok, bool unplugged) override {
    Reports.push_back(std::to_string(unit) + " " + ChipLabel(chip) + (ok ? " ok" : " failed") +
                      (unplugged ? " unplugged" : ""));
  }
  void Declined(const ChipInfo& chip) override { Declines.push_back(ChipLabel(chip)); }
  void Stopping(std::size_t inProgress) override { Stops.push_back(inProgress); }
  bool TakesMore() override { return Reports.size() < TakeAfterReports; }

  std::vector<std::string> Reports;
  std::vector<std::string> Declines;
  std::vector<std::size_t> Stops;           // each Stopping call, with its units in progress
  std::size_t TakeAfterReports = SIZE_MAX;  // a worker that can take no more after so many reports

 private:
  std::vector<Step> script_;
  CancelToken& stop_;
  std::size_t next_ = 0;
  std::uint32_t waitedMs_ = 0;  // of the Wait step at next_
  std::uint64_t nowMs_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::size_t, std::optional<bool>> ended_;  // units taken, and how they end once told
  std::size_t wakes_ = 0;
};

struct Case {
  const char* Name;
  std::vector<Step> Script;
  std::vector<std::string> Reports;  // in the order reported
  std::size_t Count = 0;
  std::vector<std::string> Sockets;
  std::size_t TakeAfterReports = SIZE_MAX;
  std::vector<std::string> Declines = {};
};

TEST(LineScript, EachRuleOfTheLine) {
  const Case cases[] = {
      {"a chip arriving while another is worked on is taken at once",
       {Arrives("A", "1-1"), Arrives("B", "1-2"), Ends(2), Ends(1)},
       {"2 B ok", "1 A ok"},
       0,
       {},
       SIZE_MAX},
      {"a chip left in place after its unit is not taken again",
       {Arrives("A"), Ends(1), Arrives("A")},
       {"1 A ok"},
       0,
       {},
       SIZE_MAX},
      {"a bounce while the unit fails: the board is taken again once the unit is reported",
       {Arrives("A"), Leaves("A"), Arrives("A"), Ends(1, false), Ends(2)},
       {"1 A failed unplugged", "2 A ok"},
       0,
       {},
       SIZE_MAX},
      {"a bounce in the last exchange of a unit that came out well: taken again",
       {Arrives("A"), Leaves("A"), Arrives("A"), Ends(1), Ends(2)},
       {"1 A ok", "2 A ok"},
       0,
       {},
       SIZE_MAX},
      {"a bounce that ends with the board gone: nothing more",
       {Arrives("A"), Leaves("A"), Arrives("A"), Leaves("A"), Ends(1, false)},
       {"1 A failed unplugged"},
       0,
       {},
       SIZE_MAX},
      {"chips without serial numbers are told apart by their sockets",
       {Arrives("", "1-1"), Arrives("", "1-2"), Ends(1), Ends(2, false), Leaves("", "1-1"), Arrives("", "1-1"),
        Ends(3)},
       {"1 at 1-1 ok", "3 at 1-1 ok", "2 at 1-2 failed"},
       0,
       {},
       SIZE_MAX},
      {"the count reached, the line ends and takes no further chip",
       {Arrives("A", "1-1"), Arrives("B", "1-2"), Arrives("C", "1-3"), Ends(1), Ends(2)},
       {"1 A ok", "2 B ok"},
       2,
       {},
       SIZE_MAX,
       {"C"}},
      {"a chip the watch holds when the last unit ends is told it was not taken",
       {Arrives("A", "1-1"), Arrives("B", "1-2"), Ends(1), Ends(2), Arrives("C", "1-3"), Arrives("D", "2-1")},
       {"1 A ok", "2 B ok"},
       2,
       {"1-1", "1-2", "1-3"},
       SIZE_MAX,
       {"C"}},
      {"a socket filter leaves the chips of other fixtures alone",
       {Arrives("A", "1-1"), Arrives("B", "1-2"), Arrives("C", "2-1.4"), Ends(1), Ends(2)},
       {"1 B ok", "2 C ok"},
       0,
       {"1-2", "2-1.4"},
       SIZE_MAX},
      // The grace (1 s) for a failed unit's chip to leave is time on the
      // watch's clock, however often the watch returned before it passed.
      {"a failed unit's chip leaving within the grace, the watch returning often: unplugged",
       {Arrives("A"), Ends(1, false), Waits(100), Waits(100), Waits(100), Waits(100), Waits(100), Waits(100),
        Waits(100), Waits(100), Waits(100), Leaves("A")},
       {"1 A failed unplugged"},
       0,
       {},
       SIZE_MAX},
      {"a failed unit's chip leaving once the grace has passed: failed, not unplugged",
       {Arrives("A"), Ends(1, false), Waits(1000), Leaves("A")},
       {"1 A failed"},
       0,
       {},
       SIZE_MAX},
      {"a worker that can take no more stops the line as a stop request does",
       {Arrives("A", "1-1"), Ends(1), Arrives("B", "1-2")},
       {"1 A ok"},
       0,
       {},
       1,
       {"B"}},
  };
  for (const Case& c : cases) {
    CancelToken stop;
    ScriptedBench bench(c.Script, stop);
    bench.TakeAfterReports = c.TakeAfterReports;
    LineSettings settings;
    settings.Count = c.Count;
    settings.Stop = &stop;
    settings.Sockets = c.Sockets;
    const LineSummary summary = RunLine(bench, bench, settings);
    EXPECT_EQ(bench.Reports, c.Reports) << c.Name;
    EXPECT_EQ(summary.Taken, c.Reports.size()) << c.Name;
    EXPECT_EQ(bench.Declines, c.Declines) << c.Name;
  }
}

// A stop request that comes after the line's first look in a round, here
// while it reads the clock, is still told to the worker before the line
// ends: the operator's Ctrl+C is always answered.
class StopWhileLooking final : public ChipWatch, public LineWorker {
 public:
  explicit StopWhileLooking(CancelToken& stop) : stop_(stop) {}
  std::optional<ChipEvent> Next(std::uint32_t /*waitMs*/) override { return std::nullopt; }
  void Wake() override {}
  std::uint64_t NowMs() override {
    stop_.Cancel();
    return 0;
  }
  bool Work(std::size_t /*unit*/, const ChipInfo& /*chip*/) override { return true; }
  void Report(std::size_t /*unit*/, const ChipInfo& /*chip*/, bool /*ok*/, bool /*unplugged*/) override {}
  void Stopping(std::size_t inProgress) override { Stops.push_back(inProgress); }
  std::vector<std::size_t> Stops;

 private:
  CancelToken& stop_;
};

// The stop request comes (the script is played) while unit 2 still works:
// the worker hears of it once, with that one unit in progress, and the unit
// is still reported.
TEST(LineScript, AStopWithAUnitInProgressIsToldOnceWithItsCount) {
  CancelToken stop;
  ScriptedBench bench({Arrives("A", "1-1"), Arrives("B", "1-2"), Ends(1)}, stop);
  LineSettings settings;
  settings.Stop = &stop;
  const LineSummary summary = RunLine(bench, bench, settings);
  EXPECT_EQ(bench.Stops, std::vector<std::size_t>{1});
  EXPECT_EQ(bench.Reports, (std::vector<std::string>{"1 A ok", "2 B failed"}));
  EXPECT_EQ(summary.Taken, 2u);
}

TEST(LineScript, AStopRequestSeenLateInARoundIsStillAnswered) {
  CancelToken stop;
  StopWhileLooking bench(stop);
  LineSettings settings;
  settings.Stop = &stop;
  const LineSummary summary = RunLine(bench, bench, settings);
  EXPECT_EQ(summary.Taken, 0u);
  EXPECT_EQ(bench.Stops, std::vector<std::size_t>{0});
}

}  // namespace
}  // namespace vestrel
