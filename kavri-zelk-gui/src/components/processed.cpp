/*
 * Shows what became of processed jobs, with the project's earlier runs above them. processed_items
 * flattens the jobs in AppState into plain display items, and processed_card turns each item into
 * a card. History is loaded on demand: an effect requests it once the section is unfolded, and
 * history_section draws whatever the state holds for the current project. Fold states live in
 * signals local to the column, not in AppState.
 */
#include "components/processed.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "events.hpp"
#include "webui/runtime.hpp"
#include "worker.hpp"
#include "zelk/text.hpp"

namespace zelk::gui {

using webui::El;
using webui::Event;
using webui::h;
using StateSignal = webui::Signal<AppState>;

// Returns a whole style declaration, rounded to a whole percent: 1 of 3 gives "width: 33%;". A
// total of 0 gives 0% instead of dividing zero by zero.
std::string progress_width(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return "width: 0%;";
  const double percent = static_cast<double>(done) / static_cast<double>(total) * 100.0;
  return fmt::format("width: {:.0f}%;", percent);
}

namespace {

// A span.path with a line-break opportunity after each separator: a long path wraps between its
// folders, and inside a name only when the name alone is wider than the row.
El path_text(const std::string& path) {
  El span = h("span");
  span.cls("path");
  std::size_t start = 0;
  // For "a/b/c" this emits "a/", a break, "b/", a break, and leaves "c" for the text after the
  // loop. Each separator stays at the end of its piece, so the visible path is unchanged.
  for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start)) {
    span.text(path.substr(start, slash + 1 - start)).child(h("wbr"));
    start = slash + 1;
  }
  // Without a slash this is the whole path; after a trailing slash `start` equals the length, for
  // which substr returns an empty string.
  span.text(path.substr(start));
  return span;
}

}  // namespace

// Items keep the order of `state.jobs`. They are copies, so drawing a card needs no access to the
// job.
std::vector<ProcessedItem> processed_items(const AppState& state) {
  std::vector<ProcessedItem> items;
  for (const Job& job : state.jobs) {
    const JobState& st = job.state;
    // A rollback's outcome stays in view after the new analysis that follows it.
    if (!st.is<JobState::Processing>() && !st.is<JobState::Done>() && !st.is<JobState::RolledBack>() &&
        !st.is<JobState::Failed>() && !job.rollback_message) {
      continue;
    }
    ProcessedItem item;
    item.id = job.id;
    item.title = job.title();
    const Chip chip = st.chip();
    // The class does more than styling: processed_card also compares it with "done" to decide on
    // the Rollback button.
    item.chip_class = chip.cls;
    item.chip_label = chip.label;
    if (const auto* p = st.get<JobState::Processing>()) item.progress = std::pair{p->done, p->total};
    if (job.report) {
      // Completed pairs are cut down to file names, while failures below keep the full path.
      for (const auto& [source, target] : job.report->completed) {
        item.completed.emplace_back(file_name_text(source), file_name_text(target));
      }
      for (const auto& [source, error] : job.report->failures) {
        item.failures.emplace_back(text::decode_lossy(source.native()), error);
      }
      item.warnings = job.report->warnings;
      item.rollback_file = text::decode_lossy(job.report->rollback_file.native());
      // The path is kept beside its decoded text because lossy decoding may not be reversible; the
      // text is for display, the path for the rollback itself.
      item.rollback_path = job.report->rollback_file;
    }
    // These are copied outside the report block, so a rollback's outcome shows even for a job that
    // has no report.
    item.rollback_message = job.rollback_message;
    item.rollback_failures = job.rollback_failures;
    if (const auto* f = st.get<JobState::Failed>()) item.error = f->error;
    items.push_back(std::move(item));
  }
  return items;
}

namespace {

El fold_button(bool folded, webui::HandlerFn toggle) {
  return h("button")
      .cls("collapse-toggle")
      .title(folded ? "Expand" : "Collapse")
      .text(folded ? "▸" : "▾")
      .on_click(std::move(toggle));
}

El failure_row(const std::string& path, const std::string& error) {
  return h("div")
      .cls("result-row")
      .child(h("span").cls("mark err").text("✗"))
      .child(path_text(path).text(": " + error));
}

// The succeeded and failed counts are added only when something failed; otherwise the file count
// stands alone. Folder and creation time together form the key, so repeated runs in one folder
// remain separate entries.
El history_entry(const ProcessedHistoryEntry& e) {
  const std::string folder = text::decode_lossy(e.folder.native());
  std::string meta = fmt::format("{} · {} · {} files", e.created_utc, e.operation, e.files);
  if (e.failed != 0) meta += fmt::format(" · {} succeeded · {} failed", e.succeeded, e.failed);
  return h("div")
      .cls("history-entry")
      .key(folder + "|" + e.created_utc)
      .child(h("div")
                 .cls("history-entry-main")
                 .child(h("span").cls("path").title(folder).text(file_name_text(e.folder)))
                 .child(h("span").cls("chip " + text::ascii_lower(e.status)).text(e.status)))
      .child(h("div").cls("history-entry-meta").text(meta));
}

El history_section(const AppState& s, webui::Signal<bool> collapsed) {
  const bool folded = collapsed.get();
  // History loaded for another project counts as none; without the comparison, its runs would
  // appear under the current project after a switch. The pointer refers into `s` and is used only
  // during this call.
  const ProjectHistory* shown =
      s.history && s.current_project && *s.current_project == s.history->project ? &*s.history : nullptr;

  El section = h("div");
  section.cls("history-section")
      .child(h("div")
                 .cls("processed-header history-header")
                 .child(h("div").cls("job-title").text("History"))
                 .child(h("span").cls("summary-line").text(shown ? fmt::format("{} runs", shown->entries.size()) : ""))
                 .child(fold_button(folded, [collapsed](const Event&) mutable { collapsed.set(!collapsed.peek()); })));
  if (folded) return section;

  El list = h("div");
  list.cls("history-list");
  // Loading is tested first, or a pending load would read as a project without runs.
  if (s.history_loading) {
    list.child(h("div").cls("summary-line").text("Loading…"));
  } else if (!shown || shown->entries.empty()) {
    list.child(h("div").cls("summary-line").text("No processed runs for this project."));
  } else {
    // A history from elsewhere may hold any number of runs: the newest are listed, the rest counted.
    const std::size_t listed = std::min(shown->entries.size(), kListedHistoryEntries);
    for (std::size_t i = 0; i < listed; ++i) list.child(history_entry(shown->entries[i]));
    // With three entries more than kListedHistoryEntries, the line reads "3 older runs not
    // listed", while the header still gives the full count.
    if (listed < shown->entries.size()) {
      list.child(
          h("div").cls("summary-line").text(fmt::format("{} older runs not listed", shown->entries.size() - listed)));
    }
  }
  section.child(std::move(list));
  return section;
}

// `collapsed` holds the ids of folded cards, so a job not yet in it starts unfolded. Title and
// chip are added before the early return and therefore stay visible on a folded card.
El processed_card(const ProcessedItem& item, bool folded, webui::Signal<std::set<JobId>> collapsed,
                  const JobSender& sender) {
  const JobId id = item.id;
  El card = h("div");
  card.cls("job-card " + item.chip_class).key(std::to_string(id));
  card.child(h("div")
                 .cls("processed-header")
                 .child(h("div").cls("job-title").text(item.title))
                 .child(fold_button(folded, [collapsed, id](const Event&) mutable {
                   collapsed.update([id](std::set<JobId>& ids) {
                     // erase returns how many ids it removed: 1 means the card was folded and is
                     // now open, 0 means it was open and its id must be inserted.
                     if (!ids.erase(id)) ids.insert(id);
                   });
                 })));
  card.child(h("span").cls("chip " + item.chip_class).text(item.chip_label));
  if (folded) return card;

  if (item.progress) {
    const auto [done, total] = *item.progress;
    card.child(h("div").cls("progress-track").child(h("div").cls("progress-fill").style(progress_width(done, total))));
    card.child(h("div").cls("summary-line").text(fmt::format("{} / {} files", done, total)));
  }
  if (item.error) card.child(h("div").cls("banner red").style("margin-top: 8px;").text(*item.error));
  if (!item.completed.empty() || !item.failures.empty()) {
    card.child(h("div")
                   .cls("summary-line")
                   .child(h("b").text(std::to_string(item.completed.size())))
                   .text(" succeeded · ")
                   .child(h("b").text(std::to_string(item.failures.size())))
                   .text(" failed"));
    El rows = h("div");
    rows.style("margin-top: 6px;");
    // Only successes are capped: with 120 completed files the line above says 120 and 50 rows
    // follow, while failures are all listed.
    for (std::size_t i = 0; i < item.completed.size() && i < 50; ++i) {
      const auto& [old_name, new_name] = item.completed[i];
      rows.child(h("div")
                     .cls("result-row")
                     .child(h("span").cls("mark ok").text("✓"))
                     .child(h("span")
                                .cls("path")
                                .text(old_name + " ")
                                .child(h("span").cls("arrow").text("→"))
                                .text(" " + new_name)));
    }
    for (const auto& [path, error] : item.failures) rows.child(failure_row(path, error));
    card.child(std::move(rows));
  }
  if (!item.warnings.empty()) {
    El list = h("ul");
    for (const auto& w : item.warnings) list.child(h("li").text(w));
    card.child(h("div")
                   .cls("banner amber")
                   .style("margin-top: 8px;")
                   .child(h("div").cls("banner-title").text("Verification discrepancies"))
                   .child(std::move(list)));
  }
  if (item.rollback_message) card.child(h("div").cls("summary-line").text(*item.rollback_message));
  if (!item.rollback_failures.empty()) {
    El rows = h("div");
    rows.style("margin-top: 6px;");
    for (const auto& [path, error] : item.rollback_failures) rows.child(failure_row(path, error));
    card.child(std::move(rows));
  }
  if (item.rollback_file) {
    card.child(h("div").cls("rollback-path").text("Rollback file: " + *item.rollback_file));
    if (item.chip_class == "done" && item.rollback_path) {
      // The handler gets its own copies of path and id, because `item` belongs to a list that ends
      // with the render.
      const fs::path file = *item.rollback_path;
      card.child(h("div")
                     .cls("result-actions")
                     .child(h("button").cls("btn danger").text("Rollback").on_click([sender, id, file](const Event&) {
                       start_rollback(sender, id, file);
                     })));
    }
  }
  return card;
}

}  // namespace

El ProcessedColumn() {
  auto state = webui::use_context<StateSignal>();
  auto sender = webui::use_context<JobSender>();
  auto collapsed_cards = webui::use_signal(std::set<JobId>{});
  auto history_collapsed = webui::use_signal(true);

  // Loads history only when the section is open, a project is set, its history isn't already held
  // and no load is running.
  webui::use_effect([state, sender, history_collapsed]() mutable {
    if (history_collapsed.get()) return;
    const AppState& s = state.get();
    if (!s.current_project) return;
    if (s.history && s.history->project == *s.current_project) return;
    if (s.history_loading) return;
    // The name is copied before the update below, so the load doesn't depend on a reference into
    // state that is being changed.
    const std::string project = *s.current_project;
    // The flag is raised before the request, so a further run of this effect stops at the check
    // above instead of loading twice.
    state.update([](AppState& w) { w.history_loading = true; });
    load_project_history(sender, project);
  });

  const AppState& s = state.get();
  El body = h("div");
  body.cls("column-body").child(history_section(s, history_collapsed));
  const std::vector<ProcessedItem> items = processed_items(s);
  if (items.empty()) {
    body.child(h("div")
                   .cls("processed-empty")
                   .text("Nothing processed yet.\nAnalyse a job, then hit Process — progress and results land here."));
  }
  const std::set<JobId>& folded = collapsed_cards.get();
  for (const auto& item : items) body.child(processed_card(item, folded.count(item.id) > 0, collapsed_cards, sender));

  return h("div")
      .cls("column")
      .child(h("div").cls("column-header").child(h("h2").text("Processed")))
      .child(std::move(body));
}

}  // namespace zelk::gui
