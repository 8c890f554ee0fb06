#pragma once
// The foundation's dynamic-type registry and error, as the engine names them.
#include "foundation/util/dynamic_user_data.hpp"
