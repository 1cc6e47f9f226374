// The three columns of the page.
#pragma once

#include <webui/element.hpp>

namespace zelk::gui {

webui::El SourcesColumn();
webui::El AnalysisColumn();
webui::El ProcessedColumn();

}  // namespace zelk::gui
