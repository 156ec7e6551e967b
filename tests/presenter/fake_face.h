#pragma once
// A face for tests: records what the presenter tells it to draw and ask, in
// order, answers the file dialogs as scripted, and runs the work posted to the
// window's thread when the test pumps it (the test's thread is the window's).

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "presenter/window_face.h"

namespace vestrel::testing {

class FakeFace final : public WindowFace {
 public:
  // An answer that makes the file dialog raise an error with ThrownText.
  static constexpr const char* Throws = "<throws>";
  static constexpr const char* ThrownText = "Диалог не открылся";

  // Everything in call order: "status:TEXT", "bold:TEXT", "progress:POS/MAX",
  // "busy:1", "message:TEXT", "error:TEXT", "open:NAME", "save:NAME",
  // "about", "close", "beep" (and what a test adds itself).
  std::vector<std::string> Log;
  std::string Status;
  bool Bold = false;
  int Maximum = -1;
  int Position = -1;
  bool Busy = false;
  std::vector<FileRequest> Requests;
  // The answer of the next file dialogs, in order; nullopt: cancelled.
  std::deque<std::optional<std::string>> Answers;
  std::vector<AboutContent> Abouts;
  bool Closed = false;
  // False once a position above its maximum (or below 0) was drawn.
  bool ProgressWithinMaximum = true;
  // The status line as drawn when each file dialog and message box opened,
  // in order: what the operator sees behind it.
  std::vector<std::string> Behind;
  // Runs while a file dialog is shown (before it answers).
  std::function<void()> OnAsk;

  void ShowStatus(const std::string& text, bool isBold) override {
    Status = text;
    Bold = isBold;
    Log.push_back((isBold ? "bold:" : "status:") + text);
  }
  void ShowProgress(int max, int pos) override {
    Maximum = max;
    Position = pos;
    if (pos < 0 || pos > max) ProgressWithinMaximum = false;
    Log.push_back("progress:" + std::to_string(pos) + "/" + std::to_string(max));
  }
  void ShowBusy(bool isBusy) override {
    Busy = isBusy;
    Log.push_back(std::string("busy:") + (isBusy ? "1" : "0"));
  }
  void ShowMessage(const std::string& caption, const std::string& text, MessageKind kind) override {
    Behind.push_back(Status);
    Log.push_back((kind == MessageKind::Error ? "error:" : "message:") + text);
    Captions.push_back(caption);
  }
  std::optional<std::string> AskForFile(const FileRequest& request) override {
    Requests.push_back(request);
    Behind.push_back(Status);
    std::optional<std::string> answer;
    if (!Answers.empty()) {
      answer = Answers.front();
      Answers.pop_front();
    }
    Log.push_back((request.Save ? "save:" : "open:") + answer.value_or("-"));
    if (OnAsk) OnAsk();
    if (answer == Throws) throw std::runtime_error(ThrownText);
    return answer;
  }
  void ShowAboutBox(const AboutContent& content) override {
    Abouts.push_back(content);
    Log.push_back("about");
  }
  void CloseWindow() override {
    Closed = true;
    Log.push_back("close");
  }
  void Beep() override { Log.push_back("beep"); }
  void PostToWindowThread(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(work));
    arrived_.notify_all();
  }

  // Runs posted work on this (the window's) thread until `done` holds.
  void PumpUntil(const std::function<bool()>& done) {
    while (!done()) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [&] { return !posted_.empty(); });
        work = std::move(posted_.front());
        posted_.pop_front();
      }
      work();
    }
  }

  std::vector<std::string> Captions;  // of the message boxes

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::function<void()>> posted_;
};

}  // namespace vestrel::testing
