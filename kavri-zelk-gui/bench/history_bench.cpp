// The window over a crafted card: two clips beside a rollback history of many runs without entries,
// dropped on the real window under Xvfb. For each size, in a process of its own: the time from the
// drop to the rollback dialog settled in the page, from unfolding History to its rows settled, and
// the peak resident memory of the program and of its web process.
//
//   xvfb-run -a -s "-screen 0 1920x1200x24" build/release/kavri-zelk-gui/zelk_history_bench
//
// ZELK_BENCH_HISTORY_RUNS lists the sizes (default "20000 200000").

#include <gtk/gtk.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/window/crafted_history.hpp"
#include "../tests/window/quiet_updates.hpp"
#include "app.hpp"
#include "project_ops.hpp"
#include "state.hpp"
#include "webui/gtk/testing.hpp"
#include "webui/gtk/window.hpp"
#include "webui/runtime.hpp"
#include "zelk/ui_assets.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zelk::gui;

namespace {

std::string status_field(const fs::path& status, const std::string& name) {
  std::ifstream in(status);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name + ":", 0) == 0) {
      const auto start = line.find_first_not_of(" \t", name.size() + 1);
      return start == std::string::npos ? std::string() : line.substr(start);
    }
  }
  return {};
}

// Peak resident memory of this process's web process (a descendant named WebKitWebProcess), MiB.
long web_process_peak_mib() {
  long peak = 0;
  const std::string self = std::to_string(::getpid());
  for (const auto& e : fs::directory_iterator("/proc")) {
    if (status_field(e.path() / "status", "Name").rfind("WebKitWebProces", 0) != 0) continue;
    std::string pid = status_field(e.path() / "status", "PPid");
    for (int depth = 0; depth < 8 && !pid.empty() && pid != "0" && pid != self; ++depth) {
      pid = status_field(fs::path("/proc") / pid / "status", "PPid");
    }
    if (pid == self) peak = std::max(peak, std::atol(status_field(e.path() / "status", "VmHWM").c_str()) / 1024);
  }
  return peak;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One size, in this (child) process: prints its row, returns whether both views settled.
bool measure(std::size_t runs) {
  if (!webui::gtk::init_test_display()) {
    std::fprintf(stderr, "no X display: run under xvfb-run\n");
    return false;
  }
  char tmpl[] = "/tmp/zelk-history-bench-XXXXXX";
  const fs::path work = mkdtemp(tmpl);
  const fs::path card = work / "Card C003";
  test::copy_two_clips(card);
  test::write_empty_runs(card, runs, [](std::size_t) { return std::string(); });
  setenv("ZELK_MEMORY_DB", (work / "zelk.db").c_str(), 1);

  webui::Signal<AppState> state(initial_state());
  state.update([](AppState& s) { s.current_project = "Bench"; });
  auto config = default_app_config();
  config.state = state;
  config.update_manager = test::quiet_update_manager();
  webui::gtk::WindowOptions options{
      "Kavri | Zelk", 1440, 900, 1100, 700, webui::gtk::Icon::decode(zelk::assets::icon_png()), false};
  auto window =
      std::make_unique<webui::gtk::Window>(std::move(options), [config] { return webui::component(App, config); });
  window->show();
  bool ok = window->settle(60s);
  auto eval = [&](const std::string& js) { return window->eval_for_test(js, 300s).has_value(); };

  double dialog_s = -1, history_s = -1;
  if (ok) {
    gchar* uri = g_filename_to_uri(card.c_str(), nullptr, nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    window->deliver_uri_list({uri});
    g_free(uri);
    ok = eval(
             "(function(){ var z = document.querySelector('.dropzone');"
             "z.dispatchEvent(new DragEvent('dragenter', {bubbles: true}));"
             "z.dispatchEvent(new DragEvent('drop', {bubbles: true, cancelable: true})); return true; })()") &&
         window->wait_until([&] { return state.peek().rollback_dialog.has_value(); }, 300s) && window->settle(300s);
    if (ok) dialog_s = seconds_since(t0);
  }
  if (ok) {
    ok = eval("(function(){ document.querySelector('.modal-actions .btn.option').click(); return true; })()") &&
         window->wait_until(
             [&] { return !state.peek().jobs.empty() && state.peek().jobs[0].state.is<JobState::Ready>(); }, 300s) &&
         window->settle(300s);
  }
  if (ok) {
    const auto t0 = std::chrono::steady_clock::now();
    ok = eval("(function(){ document.querySelector('.history-header .collapse-toggle').click(); return true; })()") &&
         window->wait_until([&] { return state.peek().history.has_value() && !state.peek().history_loading; }, 300s) &&
         window->settle(300s);
    if (ok) history_s = seconds_since(t0);
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  auto shown = [](double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f s", s);
    return s < 0 ? std::string("not settled") : std::string(buf);
  };
  std::printf("%-24zu %14s %14s %10ld %10ld\n", runs, shown(dialog_s).c_str(), shown(history_s).c_str(),
              ru.ru_maxrss / 1024, web_process_peak_mib());
  std::fflush(stdout);
  window.reset();
  std::error_code ec;
  fs::remove_all(work, ec);
  return ok;
}

}  // namespace

int main() {  // NOLINT(bugprone-exception-escape)
  std::vector<std::size_t> sizes;
  std::istringstream list(std::getenv("ZELK_BENCH_HISTORY_RUNS") ? std::getenv("ZELK_BENCH_HISTORY_RUNS")
                                                                 : "20000 200000");
  for (std::size_t n = 0; list >> n;) sizes.push_back(n);
  std::printf("%-24s %14s %14s %10s %10s\n", "runs in rollback.zelk", "dialog shown", "History shown", "app MiB",
              "web MiB");
  std::fflush(stdout);  // not again in each child
  int failed = 0;
  for (std::size_t runs : sizes) {
    // A process per size: each peak is its own, and GTK starts in the process that uses it.
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) _exit(measure(runs) ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  return failed == 0 ? 0 : 1;
}
