/*
 * Writes what happens on the link to the console's trace, one line an event. Each handler joins
 * the prefix, a mark (">" for a request, "<" for a reply, "~" for the rest) and its own text. The
 * clock is read when the line is built, not when the bytes moved. The console is held by reference
 * and must outlive the observer.
 */
#include "cli/output/trace_observer.h"

#include <cstdio>

#include "cli/output/hex.h"
#include "cli/output/shown_text.h"
#include "core/texts.h"

namespace vestrel::cli {

TraceObserver::TraceObserver(Console& console, std::string serial, std::function<std::uint64_t()> nowUs)
    : console_(console), serial_(std::move(serial)), nowUs_(std::move(nowUs)) {}

// Splits microseconds into seconds and a six-digit rest: 2024100 gives "[    2.024100] ". With no
// clock the stamp is zero, and an empty serial leaves out its space too.
std::string TraceObserver::Prefix() const {
  const std::uint64_t us = nowUs_ ? nowUs_() : 0;
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "[%5llu.%06llu] ", static_cast<unsigned long long>(us / 1000000),
                static_cast<unsigned long long>(us % 1000000));
  return std::string(stamp) + (serial_.empty() ? "" : Shown(serial_) + " ");
}

void TraceObserver::OnRequest(std::span<const std::uint8_t> frame) {
  console_.Trace(Prefix() + "> " + HexBytes(frame));
}

void TraceObserver::OnReply(std::span<const std::uint8_t> frame, ResultCode result) {
  console_.Trace(Prefix() + "< " + HexBytes(frame) + " (rc " + CodeText(result) + ")");
}

void TraceObserver::NoteEventChar(bool on) {
  console_.Trace(Prefix() + "~ event character " + (on ? "on" : "off"));
}

void TraceObserver::OnEventChar(std::optional<std::uint8_t> character) {
  // Holds "off" until a character overwrites it; "0x8B" and its terminator take five of the eight
  // bytes.
  char text[8] = "off";
  if (character) std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(*character));
  console_.Trace(Prefix() + "~ event character " + text);
}

// Only the drained case uses waitedMs; the other two report the byte count alone.
void TraceObserver::OnResync(ResyncEvent event, std::uint32_t bytes, std::uint32_t waitedMs) {
  const std::string count = std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  switch (event) {
    case ResyncEvent::DroppedBeforeRequest:
      console_.Trace(Prefix() + "~ " + count + " waiting before the request dropped");
      return;
    case ResyncEvent::Drained:
      console_.Trace(Prefix() + "~ line drained: " + count + " dropped, quiet after " + std::to_string(waitedMs) +
                     " ms");
      return;
    case ResyncEvent::LaterReplyTaken:
      console_.Trace(Prefix() + "~ a later reply followed: the " + count + " before it dropped, it is the answer");
      return;
  }
}

}  // namespace vestrel::cli
