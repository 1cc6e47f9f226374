#pragma once
// What every input must satisfy, for the JSON-reader fuzz target and the replay of its kept
// corpus: reading a profile, a history or a history record either fails with a JSON, message or
// memory error, or gives a record that writes and reads back as itself; reading a text on demand,
// or item by item as records are read, from the text or in pieces, gives the same tree as reading
// it whole. Returns a description of the first
// fault, or nothing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelk/json.hpp"
#include "zelk/profile.hpp"
#include "zelk/rollback.hpp"

namespace zelk::fuzz {

template <class T, class Read, class Write>
std::optional<std::string> round_trip(std::string_view what, std::string_view text, Read read, Write write) {
  auto first = read(text);
  if (!first.ok()) {
    const auto kind = first.error().kind();
    if (kind != Error::Kind::Json && kind != Error::Kind::Message) return std::string(what) + ": unexpected error kind";
    if (first.error().detail().find("json.exception") != std::string::npos) return std::string(what) + ": library text";
    return std::nullopt;
  }
  auto written = write(*first);
  if (!written.ok()) return std::string(what) + " cannot be written: " + written.error().display();
  auto second = read(*written);
  if (!second.ok()) return std::string(what) + " does not read back: " + second.error().display();
  if (!(*second == *first)) return std::string(what) + " reads back different";
  return std::nullopt;
}

inline constexpr std::size_t kCompareWholeUpTo = std::size_t{64} * 1024;

// The tree of a value read item by item, built again from what the reader hands out.
inline Result<json::Value> rebuilt(const json::Reader& r, const json::Value& v) {
  if (v.type() == json::Type::Array) {
    json::Value out = json::Value::array();
    ZELK_TRY(r.items(v, [&](const json::Value& item) -> Result<void> {
      auto built = rebuilt(r, item);
      if (!built) return std::move(built).error();
      out.push(std::move(*built));
      return ok();
    }));
    return out;
  }
  if (v.type() == json::Type::Object) {
    json::Value out = json::Value::object();
    ZELK_TRY(r.members(v, [&](const std::string& key, std::size_t, const json::Value& value) -> Result<void> {
      auto built = rebuilt(r, value);
      if (!built) return std::move(built).error();
      out.push(key, std::move(*built));
      return ok();
    }));
    return out;
  }
  return v;
}

// A text handed out a few bytes at a time, as an input read in pieces would be, so that every
// token of a small text meets the end of the reader's window.
class Pieces final : public json::Input {
 public:
  Pieces(std::string_view text, std::size_t piece) : text_(text), piece_(piece) {}
  Result<std::size_t> read_at(std::uint64_t offset, char* out, std::size_t n) const override {
    if (offset >= text_.size()) return std::size_t{0};
    const std::size_t k = std::min({n, piece_, text_.size() - static_cast<std::size_t>(offset)});
    std::memcpy(out, text_.data() + offset, k);
    return k;
  }
  std::uint64_t size_hint() const override { return text_.size(); }

 private:
  std::string_view text_;
  std::size_t piece_;
};

// The tree read item by item from the text in pieces of `piece` bytes, or the reading's error.
inline Result<json::Value> rebuilt_from_pieces(std::string_view text, std::size_t piece) {
  std::optional<json::Value> tree;
  const Pieces input(text, piece);
  ZELK_TRY(json::read_input(
      input, UINT64_MAX,
      [&](const json::Reader& r, const json::Value& v) -> Result<void> {
        auto built = rebuilt(r, v);
        if (!built) return std::move(built).error();
        tree.emplace(std::move(*built));
        return ok();
      },
      [&] { tree.reset(); }));
  return tree ? std::move(*tree) : json::Value();
}

inline bool has_long_number_run(std::string_view text) {
  std::size_t run = 0;
  for (const char c : text) {
    const bool number = (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    run = number ? run + 1 : 0;
    if (run > json::kMaxNumberLength) return true;
  }
  return false;
}

inline std::optional<std::string> check_json_input(std::string_view text) {
  using profile::ProjectProfile;
  if (auto fault = round_trip<ProjectProfile>(
          "profile", text, [](std::string_view t) { return ProjectProfile::from_json(t); },
          [](const ProjectProfile& p) { return p.to_json(); })) {
    return fault;
  }
  if (auto fault = round_trip<rollback::RollbackHistory>(
          "history", text, [](std::string_view t) { return rollback::parse_history(t); },
          [](const rollback::RollbackHistory& h) { return rollback::to_json(h); })) {
    return fault;
  }
  if (auto fault = round_trip<rollback::RollbackRecord>(
          "record", text, [](std::string_view t) { return rollback::parse_record(t); },
          [](const rollback::RollbackRecord& r) { return rollback::to_json(r); })) {
    return fault;
  }
  // The whole tree costs tens of times the text; records are never read that way, so only small
  // texts are compared. Records refuse numbers the tree reads (longer than kMaxNumberLength): a
  // text with such a run of number characters reads differently, by design.
  if (text.size() > kCompareWholeUpTo || has_long_number_run(text)) return std::nullopt;
  auto whole = json::parse(text);
  auto on_demand = json::parse_on_demand(text);
  if (on_demand.ok() != whole.ok()) return std::string("on-demand parse disagrees on validity");
  if (on_demand.ok() && !(*on_demand == *whole)) return std::string("on-demand tree differs");
  json::Value streamed;
  auto read = json::read_text(text, [&](const json::Reader& r, const json::Value& v) -> Result<void> {
    auto built = rebuilt(r, v);
    if (!built) return std::move(built).error();
    streamed = std::move(*built);
    return ok();
  });
  if (read.ok() != whole.ok()) return std::string("item-by-item reading disagrees on validity");
  if (!read.ok() && read.error().display() != whole.error().display()) {
    return "item-by-item reading gives another message: " + read.error().display();
  }
  if (read.ok() && !(streamed == *whole)) return std::string("item-by-item tree differs");
  // Read in pieces: every small text at every few piece sizes, a larger one at one size (a long
  // number or literal is read again as each piece adds to it, so tiny pieces would be slow).
  std::vector<std::size_t> sizes = {4096 + text.size() % 61};
  if (text.size() <= 4096) sizes = {1, 2, 3, 5, 8, 13, 64};
  for (const std::size_t piece : sizes) {
    auto pieces = rebuilt_from_pieces(text, piece);
    const std::string at = " (pieces of " + std::to_string(piece) + ")";
    if (pieces.ok() != whole.ok()) return "reading in pieces disagrees on validity" + at;
    if (!pieces.ok() && pieces.error().display() != whole.error().display()) {
      return "reading in pieces gives another message" + at + ": " + pieces.error().display();
    }
    if (pieces.ok() && !(*pieces == *whole)) return "the tree read in pieces differs" + at;
  }
  return std::nullopt;
}

}  // namespace zelk::fuzz
