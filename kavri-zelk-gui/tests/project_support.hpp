#pragma once
// Helpers of the project dialog tests: direct access to the project database under test, and the
// dialog rendered headless over a state signal so that its operations and choosers have a runtime.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/project_dialog.hpp"
#include "project_ops.hpp"
#include "support.hpp"

namespace zelk::gui::test {

inline MemoryStore open_store() {
  auto store = MemoryStore::open();
  EXPECT_TRUE(store.ok());
  return std::move(*store);
}

inline void save(std::string_view project, const ProjectSettings& settings = ProjectSettings::defaults()) {
  ASSERT_TRUE(open_store().save(project, settings).ok());
}

inline std::optional<ProjectSettings> stored(std::string_view project) {
  auto got = open_store().get(project);
  EXPECT_TRUE(got.ok());
  return got.ok() ? *got : std::nullopt;
}

inline std::optional<std::string> last_project() {
  auto got = open_store().last_project();
  EXPECT_TRUE(got.ok());
  return got.ok() ? *got : std::nullopt;
}

inline std::vector<std::string> listed() {
  auto got = open_store().list_projects();
  EXPECT_TRUE(got.ok());
  return got.ok() ? *got : std::vector<std::string>{};
}

class DialogHost {
 public:
  // Opens the dialog as the header button does unless told not to.
  explicit DialogHost(AppState initial = {}, bool open = true) : col_(ProjectDialogModal, std::move(initial)) {
    if (open) this->open();
  }
  void open() {
    open_project_dialog(col_.state());
    col_.host().settle();
  }
  ColumnHost& col() { return col_; }
  webui::TestHost& host() { return col_.host(); }
  webui::FakePlatform& platform() { return col_.host().platform(); }
  webui::Signal<AppState>& state() { return col_.state(); }
  const AppState& s() const { return col_.peek(); }
  const ProjectDialog& d() const { return *col_.peek().project_dialog; }
  std::string notice() const { return d().notice.value_or("<none>"); }

 private:
  ColumnHost col_;
};

}  // namespace zelk::gui::test
