/*
 * Puts simulated chips on a bus that has its own clock in ms, apart from the µs clock of each
 * chip. The constructor builds the chips, restores their memories and derives from the schedule of
 * changes which of them start plugged in. A watch then plays that schedule: it makes the changes
 * as its waits reach them and reports the difference between one look at the bus and the next. The
 * schedule, the plug states and the bus clock are shared by all watches under one mutex.
 */
#include "backends/sim/sim_backend.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "backends/sim/loaders.h"
#include "backends/sim/pacer.h"
#include "backends/sim/sim_port.h"
#include "backends/sim/state_file.h"
#include "files/file_system.h"
#include "link/commands.h"

namespace vestrel::sim {

// The number is kept to five digits, so the text with its terminator takes 9 of the 16 bytes.
// Index 0 gives SIM00001 and index 99999 wraps to SIM00000.
std::string SimBackend::SerialFor(std::size_t index) {
  char text[16];
  std::snprintf(text, sizeof(text), "SIM%05u", static_cast<unsigned>((index + 1) % 100000));
  return text;
}

std::string SimBackend::LocationFor(std::size_t index) {
  return "sim-" + std::to_string(index + 1);
}

// What is on the bus, and the ports alive.
struct SimBackend::Bus {
  // Guards the fields below. The constructor fills them without it, since no watch can exist yet.
  std::mutex Mutex;
  // Wake() notifies it; the waits in Watch::Next() also check their own flag, so a wake meant for
  // another watch does not end them.
  std::condition_variable Changed;
  std::vector<bool> Plugged;       // per chip
  std::vector<BusChange> Changes;  // in time order
  // Changes before this index have been made. All watches share it, so a change made by one is
  // seen by the others only through Plugged.
  std::size_t NextChange = 0;
  std::uint64_t NowMs = 0;
};

SimBackend::SimBackend(SimBackendConfig config) : config_(std::move(config)), bus_(std::make_unique<Bus>()) {
  for (std::size_t i = 0; i < config_.Loaders.size(); ++i) {
    ChipConfig chip;
    chip.Description = DeviceDescription;
    chip.Serial = i < config_.Serials.size() ? config_.Serials[i] : SerialFor(i);
    auto simChip = std::make_shared<SimChip>(chip, config_.Loaders[i]);
    // Each chip gets a pacer of its own, because the time owed is kept inside the function.
    if (config_.Paced) simChip->Clock().SetPacer(MakeRealTimePacer());
    chips_.push_back(std::move(simChip));
  }
  // Needs the finished chips, as the saved memories are matched against their serial numbers and
  // loaders.
  if (!config_.StateFile.empty()) LoadState();
  bus_->Plugged.assign(chips_.size(), true);
  bus_->Changes = config_.Bus;
  // Stable, so changes due at the same time are made in the order they were configured.
  std::stable_sort(bus_->Changes.begin(), bus_->Changes.end(),
                   [](const BusChange& a, const BusChange& b) { return a.AtMs < b.AtMs; });
  // The first change of a chip tells its state before it: a chip first pulled at 500 ms starts
  // plugged in, one first plugged in at 500 ms starts off the bus. Later changes of the same chip
  // are skipped here.
  std::vector<bool> seen(chips_.size(), false);
  for (const BusChange& change : bus_->Changes) {
    if (change.Chip >= chips_.size() || seen[change.Chip]) continue;
    seen[change.Chip] = true;
    bus_->Plugged[change.Chip] = !change.Plugged;
  }
}

SimBackend::~SimBackend() {
  // Saved once: a front end that saved the state itself is not followed by a second write.
  if (!config_.StateFile.empty() && stateRead_.Ok() && !saved_) (void)SaveState();
}

// Takes over saved memories chip by chip. A chip without a matching entry keeps the memories it
// was built with, and if several entries match, the last one wins.
void SimBackend::LoadState() {
  std::error_code ec;
  if (!std::filesystem::exists(files::PathFromUtf8(config_.StateFile), ec)) return;
  const Result<std::vector<ChipMemories>> read = ReadStateFile(config_.StateFile);
  if (!read) {
    stateRead_ = Failure{read.Reason(), StatusCode::DataLoss};
    return;
  }
  const std::vector<ChipMemories>& saved = *read;
  for (const auto& chip : chips_) {
    LoaderModel& loader = chip->Loader();
    for (const ChipMemories& memories : saved) {
      if (memories.Serial != chip->Config().Serial || memories.Kind != loader.Config().Kind) continue;
      // Both sizes are compared before either memory is replaced, so a chip never ends up with
      // only half of an entry.
      if (memories.Program.size() != loader.ProgramMemory().size() ||
          memories.Settings.size() != loader.SettingsMemory().size())
        continue;
      loader.ProgramMemory() = memories.Program;
      loader.SettingsMemory() = memories.Settings;
    }
  }
  // Says that the file was read, even if none of its entries matched a chip.
  stateLoaded_ = true;
}

// Saves every chip, plugged in or not. Without a state file it succeeds at once and does not count
// as a save.
Status SimBackend::SaveState() {
  if (config_.StateFile.empty()) return {};
  std::vector<ChipMemories> memories;
  memories.reserve(chips_.size());
  for (const auto& chip : chips_) {
    const LoaderModel& loader = chip->Loader();
    memories.push_back(
        ChipMemories{chip->Config().Serial, loader.Config().Kind, loader.ProgramMemory(), loader.SettingsMemory()});
  }
  // Asked for once: a failure is the front end's to report, not the destructor's to try again.
  saved_ = true;
  return WriteStateFile(config_.StateFile, memories, config_.StateTemporaryMade);
}

// A chip that dropped off by itself is left out although its plug state is still true. The result
// follows the order of the chips.
std::vector<ChipInfo> SimBackend::PresentLocked(const std::string& description) const {
  std::vector<ChipInfo> found;
  for (std::size_t i = 0; i < chips_.size(); ++i) {
    const SimChip& chip = *chips_[i];
    if (bus_->Plugged[i] && chip.Config().Attached && !chip.Gone() && chip.Config().Description == description)
      found.push_back(ChipInfo{chip.Config().Description, chip.Config().Serial, LocationFor(i)});
  }
  return found;
}

Result<std::vector<ChipInfo>> SimBackend::Enumerate(const std::string& description) {
  std::lock_guard lock(bus_->Mutex);
  return PresentLocked(description);
}

// The serial number decides if the key has one, then the location; a key with both is matched by
// serial alone. The plug state is not looked at, so a caller that needs a chip on the bus checks
// that itself.
std::size_t SimBackend::IndexOf(const ChipKey& key) const {
  for (std::size_t i = 0; i < chips_.size(); ++i) {
    const ChipConfig& chip = chips_[i]->Config();
    const bool wanted = !key.Serial.empty()     ? chip.Serial == key.Serial
                        : !key.Location.empty() ? LocationFor(i) == key.Location
                                                : chip.Description == DeviceDescription && chip.Attached;
    if (wanted) return i;
  }
  return chips_.size();
}

// The function returned shares ownership of the chip, so it can still be called after the backend
// is gone. It is empty when no chip matches.
std::function<std::uint64_t()> SimBackend::DeviceClock(const ChipKey& key) {
  const std::size_t index = IndexOf(key);
  if (index == chips_.size()) return {};
  return [chip = chips_[index]] { return chip->Clock().NowUs(); };
}

// When no chip matches or the chip is unplugged, a channel is still returned, with a port and a
// sleeper built on a null chip.
PortChannel SimBackend::MakeChannel(const ChipKey& key) {
  std::shared_ptr<SimChip> bound;
  {
    std::lock_guard lock(bus_->Mutex);
    const std::size_t index = IndexOf(key);
    // An unplugged chip is not on the bus.
    if (index < chips_.size() && bus_->Plugged[index]) bound = chips_[index];
  }
  PortChannel channel;
  channel.Port = std::make_unique<SimPort>(bound);
  channel.Sleeper = std::make_unique<SimSleeper>(bound);
  return channel;
}

std::uint64_t SimBackend::BusNowMs() {
  std::lock_guard lock(bus_->Mutex);
  return bus_->NowMs;
}

// Turns the state of the bus into a series of arrivals and departures. It keeps the list it last
// reported and queues what differs from it, so one look can yield several events, handed out one
// per call.
class SimBackend::Watch final : public ChipWatch {
 public:
  Watch(SimBackend& backend, std::string description) : backend_(backend), description_(std::move(description)) {}

  // Works in a fixed order: queued events first, then a wake, then the busy state, then a look at
  // the bus, and only then the next scheduled change. An event already queued is therefore never
  // lost to a wake, which stays set for the following call.
  std::optional<ChipEvent> Next(std::uint32_t waitMs) override {
    Bus& b = *backend_.bus_;
    std::unique_lock lock(b.Mutex);
    const auto realWait = std::chrono::milliseconds(waitMs);
    for (;;) {
      if (!pending_.empty()) {
        ChipEvent event = std::move(pending_.front());
        pending_.pop_front();
        return event;
      }
      if (wake_) {
        wake_ = false;
        return std::nullopt;
      }
      // While the caller works on chips the bus stands still, and no chip is looked at.
      if (busy_) {
        b.Changed.wait_for(lock, realWait, [&] { return wake_; });
        wake_ = false;
        return std::nullopt;
      }
      // The look comes before the schedule moves on, so the chips present at the start are
      // reported before the first change is made.
      if (LookLocked()) continue;
      if (b.NextChange < b.Changes.size()) {
        // This wait passes on the bus clock alone; no real time is spent.
        if (!MakeNextChangesLocked(waitMs)) return std::nullopt;
        continue;
      }
      // Nothing will change any more: wait in real time, so that the caller
      // does not spin, and let the bus clock move on by a wait that ran out.
      if (!b.Changed.wait_for(lock, realWait, [&] { return wake_; })) b.NowMs += waitMs;
      wake_ = false;
      return std::nullopt;
    }
  }

  std::uint64_t NowMs() override {
    std::lock_guard lock(backend_.bus_->Mutex);
    return backend_.bus_->NowMs;
  }

  void SetBusy(bool busy) override {
    std::lock_guard lock(backend_.bus_->Mutex);
    busy_ = busy;
  }

  // The flag is set under the mutex, so a Next() about to wait cannot miss it. It stays set until
  // a Next() takes it, even if none is running now.
  void Wake() override {
    {
      std::lock_guard lock(backend_.bus_->Mutex);
      wake_ = true;
    }
    backend_.bus_->Changed.notify_all();
  }

 private:
  // Compares the chips on the bus now with those reported; true when their
  // arrivals and departures were queued as events.
  bool LookLocked() {
    // The reported list starts empty, so chips already on the bus count as arrivals at the first
    // look.
    std::vector<ChipInfo> now = backend_.PresentLocked(description_);
    const std::vector<ChipEvent> changes = ChipListChanges(reported_, now);
    reported_ = std::move(now);
    pending_.insert(pending_.end(), changes.begin(), changes.end());
    return !changes.empty();
  }

  // Makes the bus's next changes (those due at one time) when they fall
  // within `waitMs` of its clock, which moves on to their time; false when
  // they come later, and the clock has moved on by the wait.
  bool MakeNextChangesLocked(std::uint32_t waitMs) {
    Bus& b = *backend_.bus_;
    const std::uint64_t at = b.Changes[b.NextChange].AtMs;
    // With the clock at 100, a wait of 50 and a change due at 180, the clock moves to 150 and
    // nothing happens; the same wait again reaches 180 and makes the change.
    if (at > b.NowMs + waitMs) {
      b.NowMs += waitMs;
      return false;
    }
    b.NowMs = std::max(b.NowMs, at);
    // Changes of one time are made together, so a look sees only their net result.
    while (b.NextChange < b.Changes.size() && b.Changes[b.NextChange].AtMs == at) {
      const BusChange& change = b.Changes[b.NextChange++];
      if (change.Chip >= backend_.chips_.size()) continue;
      SimChip& chip = *backend_.chips_[change.Chip];
      // Plugging in closes the port and drops its bytes, so a chip that is already present and
      // working is left as it is.
      if (change.Plugged && (!b.Plugged[change.Chip] || chip.Gone())) chip.PlugIn();
      b.Plugged[change.Chip] = change.Plugged;
    }
    return true;
  }

  SimBackend& backend_;
  std::string description_;
  std::vector<ChipInfo> reported_;
  std::deque<ChipEvent> pending_;
  bool wake_ = false;  // these two under the bus's mutex
  bool busy_ = false;
};

Result<std::unique_ptr<ChipWatch>> SimBackend::WatchChips(const std::string& description) {
  return std::unique_ptr<ChipWatch>(std::make_unique<Watch>(*this, description));
}

// Cuts the list at its commas: in "block,image" the first word ends at 5 and the next starts at 6.
// An empty list, a doubled comma or a comma at the end gives an empty word, which is refused like
// any other unknown word.
Result<std::vector<LoaderConfig>> ParseLoaderList(const std::string& list) {
  std::vector<LoaderConfig> loaders;
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = list.find(',', from);
    const std::string word = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    if (word == "block") {
      loaders.push_back(BlockLoader());
    } else if (word == "image") {
      loaders.push_back(ImageLoader());
    } else {
      return Failure{"\"" + word + "\" is not a loader generation"};
    }
    if (comma == std::string::npos) return loaders;
    from = comma + 1;
  }
}

}  // namespace vestrel::sim
