// Chips coming and going, as a backend that can only list them reports it.

#include "link/port/chip_watch.h"

#include <deque>

#include <gtest/gtest.h>

namespace vestrel {
namespace {

using Kind = ChipEventKind;

// Chips by serial number; "@1-2": a chip without one, at 1-2.
std::vector<ChipInfo> Chips(std::initializer_list<const char*> names) {
  std::vector<ChipInfo> chips;
  for (const char* name : names) {
    if (name[0] == '@')
      chips.push_back(ChipInfo{"USB TBP-572", "", name + 1});
    else
      chips.push_back(ChipInfo{"USB TBP-572", name, ""});
  }
  return chips;
}

std::string Written(const std::vector<ChipEvent>& events) {
  std::string text;
  for (const ChipEvent& e : events) {
    text += e.Kind == Kind::Arrived ? "+" : "-";
    text += ChipLabel(e.Chip) + " ";
  }
  return text;
}

TEST(ChipListChanges, DeparturesFirstThenArrivalsByListOrder) {
  struct Case {
    std::vector<ChipInfo> Before, After;
    std::string Events;
  };
  const Case cases[] = {
      {{}, Chips({"A", "B"}), "+A +B "},
      {Chips({"A", "B"}), Chips({"B", "A"}), ""},
      {Chips({"A", "B"}), Chips({"C", "B"}), "-A +C "},
      {Chips({"A", "B"}), {}, "-A -B "},
      // Without serial numbers, chips are told apart by where they sit.
      {Chips({"@1-1"}), Chips({"@1-2", "@1-1"}), "+at 1-2 "},
      {Chips({"@1-1", "@1-2"}), Chips({"@1-2"}), "-at 1-1 "},
  };
  for (const Case& c : cases) EXPECT_EQ(Written(ChipListChanges(c.Before, c.After)), c.Events);
}

TEST(PollingChipWatch, ReportsWhatChangedBetweenTwoListingsAndNothingWhenTheBusCannotBeListed) {
  // Each listing in turn; nullopt: the bus could not be listed.
  std::deque<std::optional<std::vector<ChipInfo>>> listings = {Chips({"A"}), Chips({"A", "B"}), std::nullopt,
                                                               Chips({"B"}), Chips({"B"})};
  PollingChipWatch watch(
      [&](std::vector<ChipInfo>& chips) {
        auto next = listings.front();
        if (listings.size() > 1) listings.pop_front();
        if (!next) return false;
        chips = *next;
        return true;
      },
      0);
  std::vector<ChipEvent> events;
  for (int i = 0; i < 8; ++i)
    if (auto e = watch.Next(0)) events.push_back(*e);
  EXPECT_EQ(Written(events), "+A +B -A ");
}

TEST(PollingChipWatch, WakeEndsAWaitAtOnce) {
  PollingChipWatch watch([](std::vector<ChipInfo>&) { return true; }, 60000);
  EXPECT_FALSE(watch.Next(0));  // the first listing: nothing there
  watch.Wake();
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(watch.Next(60000));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
}

}  // namespace
}  // namespace vestrel
