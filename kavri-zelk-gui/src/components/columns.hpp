// The three columns of the page.
#pragma once

#include "components/analysis.hpp"
#include "components/processed.hpp"
#include "components/sources.hpp"
