// An in-memory document that applies patch messages as the page script does: the headless
// stand-in for the web view, and the reference the page is compared with.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "webui/element.hpp"
#include "webui/runtime.hpp"

namespace webui {

class Document : public PageSink {
 public:
  struct Node {
    std::uint64_t id = 0;
    std::uint64_t parent = 0;
    bool is_text = false;
    std::string tag;   // elements
    std::string text;  // texts
    std::map<std::string, std::string> attrs;
    std::map<std::string, PropValue> props;
    std::map<std::string, int> listeners;  // event type -> 1 stop | 2 prevent
    std::vector<std::uint64_t> children;
  };

  Document();
  // Applies one patch message (its text is the page's form and not read here); throws
  // std::runtime_error when an op does not fit the document (the diff produced something the
  // page could not apply).
  void send(const nlohmann::json& message, const std::string& text) override;

  const Node* node(std::uint64_t id) const;
  Node* node(std::uint64_t id);
  const Node& root() const { return *node(0); }
  std::string html() const;         // the root's children, as to_html writes trees
  nlohmann::json dom_json() const;  // as to_dom_json writes trees
  std::size_t size() const { return nodes_.size(); }

 private:
  std::uint64_t build(const nlohmann::json& spec, std::uint64_t parent);
  void forget(std::uint64_t id);
  void detach(std::uint64_t id);
  void attach(std::uint64_t parent, std::uint64_t id, const nlohmann::json& before);
  void html_into(std::uint64_t id, std::string& out) const;
  nlohmann::json json_of(std::uint64_t id) const;

  std::unordered_map<std::uint64_t, Node> nodes_;
};

}  // namespace webui
