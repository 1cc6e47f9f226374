#pragma once
// The job-event channel: worker threads send, the reducer task on the UI thread receives.

#include "state.hpp"
#include "webui/channel.hpp"

namespace zelk::gui {

using JobSender = webui::Sender<JobEvent>;
using JobReceiver = webui::Receiver<JobEvent>;

}  // namespace zelk::gui
