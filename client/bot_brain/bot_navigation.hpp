#pragma once
// The bots' navigation grid and flow fields.
#include "client/nav_field/flow_field.hpp"
#include "client/nav_field/nav_grid.hpp"
