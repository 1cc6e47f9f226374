/*
 * Opens one chooser at a time and hands its answer back to the caller. The free functions build a
 * request and reach the thread's runtime through run_chooser; Runtime::choose then marks the
 * runtime as modal, waits for the platform and reposts the tasks that were put off meanwhile. A
 * cancelled chooser and one refused because another is open both come back empty, so callers can't
 * tell them apart.
 */
#include "webui/choosers.hpp"

#include <stdexcept>
#include <utility>

#include "webui/runtime.hpp"

namespace webui {

std::optional<std::vector<std::string>> Runtime::choose(const ChooserRequest& request) {
  if (in_modal_) return std::nullopt;
  in_modal_ = true;
  std::optional<std::vector<std::string>> result;
  try {
    result = platform_.choose(request);
  } catch (...) {
    in_modal_ = false;
    throw;
  }
  in_modal_ = false;
  // Done only once in_modal_ is false: post_task defers while it is set and would put these
  // straight back into deferred_.
  auto waiting = std::move(deferred_);
  deferred_.clear();
  for (auto& fn : waiting) post_task(std::move(fn));
  return result;
}

namespace {
std::optional<std::vector<std::string>> run_chooser(const ChooserRequest& req) {
  Runtime* rt = Runtime::current();
  if (!rt) throw std::logic_error("webui: chooser outside a runtime");
  return rt->choose(req);
}
std::optional<std::string> first_of(std::optional<std::vector<std::string>> r) {
  if (!r || r->empty()) return std::nullopt;
  return r->front();
}
}  // namespace

std::optional<std::string> choose_folder(std::string title) {
  return first_of(run_chooser({ChooserRequest::Kind::Folder, std::move(title), std::nullopt, {}, std::nullopt}));
}

std::vector<std::string> choose_folders(std::string title) {
  auto r = run_chooser({ChooserRequest::Kind::Folders, std::move(title), std::nullopt, {}, std::nullopt});
  return r ? std::move(*r) : std::vector<std::string>{};
}

std::optional<std::string> choose_file(FileFilter filter, std::string title) {
  return first_of(run_chooser({ChooserRequest::Kind::OpenFile, std::move(title), std::nullopt, {}, std::move(filter)}));
}

std::optional<std::string> choose_save_path(FileFilter filter, std::string suggested_name, std::string title) {
  return first_of(run_chooser(
      {ChooserRequest::Kind::SaveFile, std::move(title), std::nullopt, std::move(suggested_name), std::move(filter)}));
}

void open_uri(const std::string& uri) {
  if (Runtime* rt = Runtime::current()) rt->platform().open_uri(uri);
}

}  // namespace webui
