#pragma once
// Parses register texts one after another in memory it keeps: reading the dictionary's three
// registers and then the labels through one parser touches that memory once, and a build spends
// much of its time taking fresh memory from the system.

#include <cstddef>
#include <memory>

namespace mxf_regxml {

namespace detail {
struct RegisterParserAccess;
}

class RegisterParser {
 public:
  RegisterParser();
  RegisterParser(const RegisterParser&) = delete;
  RegisterParser& operator=(const RegisterParser&) = delete;
  ~RegisterParser();

 private:
  friend struct detail::RegisterParserAccess;
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace mxf_regxml
