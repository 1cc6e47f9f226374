// Set-up for window tests under Xvfb. Never used by the application.
#pragma once

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>

#include "webui/gtk/window.hpp"

namespace webui::gtk {

// False when there is no X display. WebKit's web-process sandbox refuses to start as root,
// so it is turned off here, for tests run as root only.
inline bool init_test_display() {
  if (geteuid() == 0) setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
  prepare_environment();
  return gtk_init_check(nullptr, nullptr);
}

}  // namespace webui::gtk
