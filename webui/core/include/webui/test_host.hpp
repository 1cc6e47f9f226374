// Renders components without GTK: a hand-driven loop, an in-memory document fed by the same
// patches the page gets, scripted choosers, and events that bubble as in the page.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webui/document.hpp"
#include "webui/element.hpp"
#include "webui/loop.hpp"
#include "webui/runtime.hpp"

namespace webui {

// Choosers answer from a script; links are recorded.
class FakePlatform : public Platform {
 public:
  // The next chooser returns these paths; answer_cancel() makes it return nothing.
  void answer(std::vector<std::string> paths) { answers_.push_back({false, std::move(paths)}); }
  void answer_cancel() { answers_.push_back({true, {}}); }
  std::optional<std::vector<std::string>> choose(const ChooserRequest& request) override;
  void open_uri(const std::string& uri) override { opened.push_back(uri); }

  std::vector<ChooserRequest> requests;  // every chooser opened, in order
  std::vector<std::string> opened;       // every link opened
  std::function<void()> while_open;      // runs while a chooser is open (re-entrancy tests)

 private:
  struct Answer {
    bool cancel = true;
    std::vector<std::string> paths;
  };
  std::deque<Answer> answers_;
};

class TestHost {
 public:
  explicit TestHost(RootFn root);

  // Renders (the first time) and runs every pending task, render and effect.
  void settle();
  void advance(std::chrono::milliseconds by);

  std::string html() const { return document_.html(); }
  const std::vector<El>& tree() const { return runtime_.tree(); }

  // Simple selectors: "div.job-card", "button[title=\"Remove job\"]", ".a .b" (descendant).
  std::vector<const El*> find_all(std::string_view selector) const;
  // The only or first match; throws std::out_of_range when nothing matches.
  const El& find(std::string_view selector) const;
  bool exists(std::string_view selector) const { return !find_all(selector).empty(); }
  // The first match whose text content equals `text`.
  const El& find_text(std::string_view selector, std::string_view text) const;

  // Events as a user makes them: the value is put into the control first, then the event
  // bubbles from the node through every listening ancestor until one stops it. Each returns
  // whether the page would have prevented the default action. Tasks are settled afterwards.
  bool click(const El& node);
  bool input(const El& node, std::string value);
  bool change(const El& node, std::string value);
  bool check(const El& node, bool checked);
  bool keydown(const El& node, std::string key);
  bool drag(const El& node, std::string type);  // dragenter, dragleave, dragover
  bool drop(const El& node, std::vector<std::string> paths);
  // The element scrolled to `top` with the given viewport and content heights (no bubbling).
  void scroll(const El& node, double top, double height, double total);

  FakePlatform& platform() { return platform_; }
  ManualLoop& loop() { return loop_; }
  Runtime& runtime() { return runtime_; }
  Document& document() { return document_; }

 private:
  bool fire(const El& node, const Event& ev);

  ManualLoop loop_;
  Document document_;
  FakePlatform platform_;
  Runtime runtime_;
};

// Concatenated text of a node and its descendants.
std::string text_content(const El& node);

}  // namespace webui
