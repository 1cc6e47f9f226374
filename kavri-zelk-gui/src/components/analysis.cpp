#include "components/analysis.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "events.hpp"
#include "naming_setup.hpp"
#include "plan_view_cache.hpp"
#include "settings_store.hpp"
#include "variables_help_ops.hpp"
#include "webui/runtime.hpp"
#include "worker.hpp"
#include "zelk/text.hpp"

namespace zelk::gui {

using webui::El;
using webui::Event;
using webui::h;
using StateSignal = webui::Signal<AppState>;

// The checks run from the most basic to the most specific and the first hit wins, so a single
// reason is shown at a time. A ready job with no groups and no destination reads "no usable MXF
// files", not "choose a destination folder". The destination matters only when files are not
// renamed in place.
std::optional<std::string> readiness_text(const AppState& state, const std::optional<PlanView>& plan) {
  if (!plan) return "no job selected";
  const Job* job = state.selected();
  if (!job || !job->state.is<JobState::Ready>()) return "job is not ready";
  if (plan->groups.empty()) return "no usable MXF files";
  if (!plan->conflicts.empty()) return "naming conflicts must be resolved";
  if (!state.settings.in_place && !state.settings.destination) return "choose a destination folder";
  return std::nullopt;
}

void process_selected_job(StateSignal state, const JobSender& sender, PlanViewCache* shown) {
  const AppState& s = state.peek();
  const Job* job = s.selected();
  if (!job || !job->analysis) return;
  const std::string operation = s.settings.in_place ? "move" : s.settings.operation;
  fs::path target;
  if (s.settings.in_place) {
    if (job->folders.empty()) return;
    target = job->folders.front();
  } else {
    if (!s.settings.destination) return;
    target = *s.settings.destination;
  }
  // The plan on screen when there is one (its targets checked again), else planned afresh.
  std::optional<JobPlan> reused;
  Result<JobPlan, ErrorText> planned = ErrorText{};
  JobPlan* plan = nullptr;
  if (shown) {
    reused = shown->plan_to_run(s);
    if (reused) plan = &*reused;
  } else {
    planned = build_job_plan(*job->analysis, s.settings, job->slash_choices);
    if (planned.ok()) plan = &*planned;
  }
  if (!plan || !plan->conflicts.empty() || plan->plan.empty()) return;
  const JobId id = job->id;
  state.update([&](AppState& w) {
    if (Job* j = w.find_job(id)) j->state = JobState::Processing{0, 0};
    // Saved right after the render that shows Processing, not before it.
    persist_settings_soon(w);
  });
  start_processing(sender, id, std::move(plan->plan), operation, std::move(target));
}

namespace {

// Writes one settings field and saves the settings, as every control does.
template <class Write>
webui::HandlerFn settings_handler(StateSignal state, Write write) {
  // The write and the request to save happen in one state update, so a control cannot change a
  // setting without also asking for it to be saved. The lambda is mutable because update is called
  // on its own captured signal.
  return [state, write](const Event& ev) mutable {
    state.update([&](AppState& s) {
      write(s.settings, ev);
      persist_settings_soon(s);
    });
  };
}

El option(const std::string& value, const std::string& label) { return h("option").attr("value", value).text(label); }

El select(const std::string& value, std::vector<El> options, webui::HandlerFn on_change) {
  El sel = h("select");
  sel.children(std::move(options)).value(value).on_change(std::move(on_change));
  return sel;
}

El text_input(const std::string& value, webui::HandlerFn on_input) {
  El in = h("input");
  in.attr("type", "text").value(value).on_input(std::move(on_input));
  return in;
}

El checkbox_label(bool checked, const std::string& label, webui::HandlerFn on_change) {
  El box = h("input");
  box.attr("type", "checkbox").checked(checked).on_change(std::move(on_change));
  return h("label").child(std::move(box)).text(label);
}

El settings_bar(StateSignal state, const Settings& st) {
  El bar = h("div");
  bar.cls("settings-bar");
  const bool variables = st.mode == "variables";

  bar.child(h("label").text("Naming").child(
      select(st.mode, {option("package_name", "Package name"), option("variables", "Variables")},
             settings_handler(state, [](Settings& s, const Event& e) { s.mode = e.value; }))));

  if (variables) {
    El help = h("button");
    help.cls("header-btn icon-btn")
        .title("Variables help")
        .child(webui::icon("help", 18))
        .on_click([state](const Event&) mutable { state.update([](AppState& w) { open_variables_help(w); }); });
    bar.child(h("label")
                  .text("Pattern")
                  .child(std::move(help))
                  .child(text_input(
                      st.pattern, settings_handler(state, [](Settings& s, const Event& e) { s.pattern = e.value; }))));
    bar.child(h("label").text("Prefix").child(
        text_input(st.prefix, settings_handler(state, [](Settings& s, const Event& e) { s.prefix = e.value; }))));
  }

  bar.child(checkbox_label(st.res_marker, "_Hi/_Lo marker",
                           settings_handler(state, [](Settings& s, const Event& e) { s.res_marker = e.checked; })));

  if (!variables) {
    bar.child(h("label")
                  .text("'/' in name")
                  .child(select(
                      st.slash_mode,
                      {option("combine", "Combine sides"), option("left", "Take left"), option("right", "Take right")},
                      settings_handler(state, [](Settings& s, const Event& e) {
                        s.slash_mode = e.value;
                        s.slash_remembered = false;
                      }))));
    if (st.slash_mode == "combine") {
      El sep = text_input(st.slash_separator, settings_handler(state, [](Settings& s, const Event& e) {
                            s.slash_separator = e.value;
                            s.slash_remembered = false;
                          }));
      sep.style("width: 4em;");
      bar.child(h("label").text("Separator").child(std::move(sep)));
    }
  }

  bar.child(
      checkbox_label(st.use_audio_labels, "Use learned audio labels",
                     settings_handler(state, [](Settings& s, const Event& e) { s.use_audio_labels = e.checked; })));
  bar.child(checkbox_label(st.in_place, "Rename in place",
                           settings_handler(state, [](Settings& s, const Event& e) { s.in_place = e.checked; })));

  if (!st.in_place) {
    bar.child(h("label")
                  .text("Operation")
                  .child(select(st.operation, {option("copy", "Copy"), option("move", "Move")},
                                settings_handler(state, [](Settings& s, const Event& e) { s.operation = e.value; }))));
    const std::string label =
        st.destination ? "Dest: " + text::decode_lossy(st.destination->native()) : std::string("Choose destination…");
    bar.child(h("button").cls("btn danger").text(label).on_click([state](const Event&) mutable {
      // The destination is not part of the stored settings.
      if (auto folder = webui::choose_folder()) {
        state.update([&](AppState& s) { s.settings.destination = fs::path(*folder); });
      }
    }));
  }
  return bar;
}

// Lists at most ten lines and gives no sign of the rest. With 12 failed files the caller's title
// still says 12 while ten are listed, so a full count has to go into the title.
El list_banner(const char* colour, const std::string& title, const std::vector<std::string>& lines) {
  El list = h("ul");
  for (std::size_t i = 0; i < lines.size() && i < 10; ++i) list.child(h("li").text(lines[i]));
  return h("div")
      .cls(std::string("banner ") + colour)
      .child(h("div").cls("banner-title").text(title))
      .child(std::move(list));
}

El group_card_now(const GroupView& g) {
  El header = h("div");
  header.cls("group-header").child(h("span").cls("package-name").text(g.name));
  if (g.codec) header.child(h("span").cls("res-badge codec").text(*g.codec));
  header.child(h("span").cls("res-badge " + g.res_class).text(g.resolution));

  El card = h("div");
  card.cls("group-card").child(std::move(header));
  if (g.essence_warning) {
    card.child(
        h("div").cls("essence-warning").text(fmt::format("⚠ {} — the package may be incomplete", *g.essence_warning)));
  }
  for (const PlanItemView& item : g.items) {
    card.child(h("div")
                   .cls(item.conflict ? "rename-row conflict" : "rename-row")
                   .child(h("span").cls("track").text(item.track))
                   .child(h("span").cls("old-name").text(item.old_name))
                   .child(h("span").cls("arrow").text("→"))
                   .child(h("span").cls("new-name").text(item.new_name)));
  }
  return card;
}

// The card is built only when the page does not hold it with the same token already. The view
// lives in the column's cache, which nothing changes before this render's diff builds the card.
El group_card(const GroupView& g, std::uint64_t token) {
  // The key joins name and resolution, so two groups of one name, in different resolutions, stay
  // separate cards.
  return El::reuse("div", token, [&g] { return group_card_now(g); }).key(g.name + "|" + g.resolution);
}

// ---- Windowed cards ----
// A job of a thousand clips would put some 15,000 nodes in the page, and every change of the
// settings would patch and restyle all of them. Past a certain length of list, only the cards
// near the visible part of the column are in the page; above and below them one spacer each
// stands for the cards left out, exactly as tall, so the scroll bar and every position read as
// with the whole list. The heights below are those the stylesheet fixes for these elements.
constexpr double kCardBorder = 2;      // .group-card: 1px border above and below
constexpr double kHeaderHeight = 38;   // .group-header
constexpr double kWarningHeight = 16;  // .essence-warning
constexpr double kRowHeight = 30;      // .rename-row
constexpr double kGap = 10;            // .column-body: gap between its children
constexpr double kPadding = 12;        // .column-body: padding
// Lists shorter than this (about ten screens) are always whole.
constexpr double kWindowFrom = 10000;
// Before the page reported the column's size: a tall screen.
constexpr double kDefaultViewport = 1600;

// Where each card begins and how tall it is, measured from the first card's top.
struct CardLayout {
  std::vector<double> tops;  // one more entry than cards: where a card after the last would begin
  std::vector<double> heights;
  explicit CardLayout(const std::vector<GroupView>& groups) {
    tops.reserve(groups.size() + 1);
    heights.reserve(groups.size());
    double y = 0;
    for (const GroupView& g : groups) {
      tops.push_back(y);
      heights.push_back(kCardBorder + kHeaderHeight + (g.essence_warning ? kWarningHeight : 0) +
                        kRowHeight * static_cast<double>(g.items.size()));
      y += heights.back() + kGap;
    }
    tops.push_back(y);
  }
  std::size_t count() const { return heights.size(); }
  double span() const { return count() ? tops.back() - kGap : 0; }
};

// The column's scroll position as the page last reported it, and how much stood above the first
// card then (settings, title, banners): the whole content but the cards. A list of other cards
// shown next keeps what stands above them, not the height of the content.
struct ScrollView {
  double top = 0;
  double height = kDefaultViewport;
  double above = 0;
  bool operator==(const ScrollView&) const = default;
};

// The cards in the page: [first, last) of `count`.
struct CardRange {
  std::size_t first = 0;
  std::size_t last = 0;
  std::size_t count = 0;
  bool covers(const CardRange& r) const { return count == r.count && first <= r.first && r.last <= last; }
};

// The cards that meet the view widened by `margin` viewports above and below.
CardRange cards_in_view(const CardLayout& layout, const ScrollView& v, double margin) {
  const std::size_t n = layout.count();
  const double from = v.top - kPadding - v.above - margin * v.height;
  const double to = v.top + v.height - kPadding - v.above + margin * v.height;
  CardRange r;
  r.count = n;
  // The first card whose bottom lies below `from`, then the first whose top lies at `to` or below.
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (layout.tops[mid] + layout.heights[mid] > from) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  r.first = lo;
  const auto begin = layout.tops.begin();
  r.last = static_cast<std::size_t>(
      std::lower_bound(begin + static_cast<std::ptrdiff_t>(lo), begin + static_cast<std::ptrdiff_t>(n), to) - begin);
  return r;
}

// Stands for the cards [first, last): their heights and the gaps between them.
El spacer(const CardLayout& layout, std::size_t first, std::size_t last, const char* key) {
  const double height = layout.tops[last] - layout.tops[first] - kGap;
  return h("div").cls("group-spacer").style(fmt::format("height: {}px;", height)).key(key);
}

El column(El body) {
  return h("div")
      .cls("column")
      .child(h("div").cls("column-header").child(h("h2").text("Analysis")))
      .child(std::move(body));
}

}  // namespace

El AnalysisColumn() {
  auto state = webui::use_context<StateSignal>();
  auto sender = webui::use_context<JobSender>();
  // Computed again only when what the plan depends on changed, not on every change of the state.
  auto& cache = webui::use_once<std::shared_ptr<PlanViewCache>>([] { return std::make_shared<PlanViewCache>(); });

  const AppState& s = state.get();
  const Job* job = s.selected();
  if (!job) {
    return column(h("div")
                      .cls("column-body")
                      .child(h("div")
                                 .cls("analysis-empty")
                                 .text("Nothing to analyse yet.\nDrop a folder in the Jobs column — its package groups "
                                       "and proposed new names will "
                                       "appear here.")));
  }
  // `seen` holds every report of the page; `scroll` asks for a render when the cards in the page
  // no longer cover the view.
  auto scroll = webui::use_signal(ScrollView{});
  auto& seen = webui::use_once<std::shared_ptr<ScrollView>>([] { return std::make_shared<ScrollView>(); });
  auto& shown = webui::use_once<std::shared_ptr<CardRange>>([] { return std::make_shared<CardRange>(); });
  // A long job's cards in the page get their new names first; the rest of its cards and the
  // conflict check follow in a render of their own, right after this one.
  std::optional<std::pair<std::size_t, std::size_t>> in_page;
  if (shown->last - shown->first < shown->count) in_page.emplace(shown->first, shown->last);
  const std::optional<PlanView>& plan = cache->view(s, in_page);
  if (cache->names_only()) webui::Runtime::current()->request_render();

  El body = h("div");
  body.cls("column-body").child(settings_bar(state, s.settings));

  std::string folders;
  for (const fs::path& f : job->folders) {
    if (!folders.empty()) folders += '\n';
    folders += text::decode_lossy(f.native());
  }
  body.child(h("div")
                 .style("padding: 2px 4px;")
                 .child(h("div").style("font-weight: 700;").text(job->title()))
                 .child(h("div").cls("summary-line").text(folders)));

  static const std::vector<GroupView> kNoCards;
  auto layout = std::make_shared<const CardLayout>(plan ? plan->groups : kNoCards);
  const bool windowed = layout->span() > kWindowFrom;
  // Reported also while the list is whole or empty: a long list shown next starts from where the
  // page really stands (a shorter content pulls the position back).
  body.on("scroll", [scroll, seen, shown, layout, windowed](const Event& ev) mutable {
    *seen =
        ScrollView{ev.scroll_top, ev.client_height, std::max(0.0, ev.scroll_height - 2 * kPadding - layout->span())};
    if (windowed && !shown->covers(cards_in_view(*layout, *seen, 0.25))) scroll.set(*seen);
  });

  if (plan && !plan->conflicts.empty()) {
    body.child(list_banner("amber", "Naming conflicts — resolve before processing", plan->conflicts));
  }
  if (plan) {
    if (!plan->failures.empty()) {
      body.child(list_banner("red", fmt::format("{} file(s) failed metadata extraction", plan->failures.size()),
                             plan->failures));
    }
    const auto& tokens = cache->group_tokens();
    CardRange range{0, layout->count(), layout->count()};
    if (windowed) {
      scroll.get();  // a render for each view that the cards in the page no longer cover
      // Kept while the view stays well inside it, so that small scrolls cost no render.
      if (!shown->covers(cards_in_view(*layout, *seen, 0.25))) *shown = cards_in_view(*layout, *seen, 0.75);
      range = *shown;
      // The card under the pointer may leave the page as the view moves on, and with it the
      // keyboard's hold on the column (PageDown, End): a click anywhere in it focuses the column.
      body.attr("tabindex", "-1");
    } else {
      *shown = range;
    }
    if (range.first > 0) body.child(spacer(*layout, 0, range.first, "spacer-above"));
    for (std::size_t i = range.first; i < range.last; ++i) body.child(group_card(plan->groups[i], tokens[i]));
    if (range.last < range.count) body.child(spacer(*layout, range.last, range.count, "spacer-below"));
  }

  const std::optional<std::string> why = readiness_text(s, plan);
  El bar = h("div");
  bar.cls("action-bar");
  if (why) bar.child(h("span").cls("summary-line").style("margin-right: auto;").text(*why));
  bar.child(h("button")
                .cls("btn primary")
                .disabled(why.has_value())
                .text("Process")
                .on_click([state, sender, shown = cache](const Event&) {
                  process_selected_job(state, sender, shown.get());
                }));

  El col = column(std::move(body));
  col.child(std::move(bar));
  return col;
}

}  // namespace zelk::gui
