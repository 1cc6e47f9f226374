#pragma once
// The engine and store names the application uses, brought into one namespace in one place.

#include "zelk/config.hpp"
#include "zelk/grouping.hpp"
#include "zelk/memory.hpp"
#include "zelk/naming.hpp"
#include "zelk/pipeline.hpp"
#include "zelk/plan.hpp"
#include "zelk/resolution.hpp"
#include "zelk/rollback.hpp"

namespace zelk::gui {

using config::NamingConfig;
using convention::NameConvention;
using grouping::EssenceGap;
using grouping::FileGroup;
using memory::kDefaultProject;
using memory::MemoryStore;
using memory::ProjectSettings;
using mxf::MxfFile;
using mxf::TrackKind;
using naming::NamingEngine;
using pipeline::Analysis;
using pipeline::ExecutionReport;
using pipeline::FileProgress;
using pipeline::PlanItem;
using resolution::Resolution;
using rollback::EntryStatus;
using rollback::RollbackHistory;
using rollback::RollbackRecord;

}  // namespace zelk::gui
