/*
 * Builds the three page columns as fixed frames, each a titled header above a body with a text for
 * the empty case. The functions read no state and take no arguments, so each call gives the same
 * elements.
 */
#include "components/columns.hpp"

#include <webui/runtime.hpp>

#include "state.hpp"

namespace zelk::gui {

using webui::El;
using webui::h;

namespace {
// Puts the header first and the body after it. The body is taken by value and moved in, so callers
// can pass a freshly built element. The unnamed namespace keeps this helper apart from same-named
// ones in other sources.
El column(const char* title, El body) {
  return h("div").cls("column").children(h("div").cls("column-header").child(h("h2").text(title)), std::move(body));
}
}  // namespace

// The column frames with their empty states; the views fill them in.
El SourcesColumn() {
  return column("Jobs", h("div").cls("column-body").children(
                            h("div").cls("dropzone").children(
                                h("div").cls("big").text("Drop folders here"),
                                h("div").cls("small").text("or click to browse — e.g. Avid MediaFiles/MXF/1")),
                            h("div").cls("analysis-empty").text("No jobs yet.\nDrop a folder of MXF media to get started.")));
}

El AnalysisColumn() {
  return column("Analysis", h("div").cls("column-body").child(h("div").cls("analysis-empty").text(
                                "Nothing to analyse yet.\nDrop a folder in the Jobs column — its package groups and "
                                "proposed new names will appear here.")));
}

El ProcessedColumn() {
  return column("Processed", h("div").cls("column-body").child(h("div").cls("processed-empty").text(
                                 "Nothing processed yet.\nAnalyse a job, then hit Process — progress and results "
                                 "land here.")));
}

}  // namespace zelk::gui
