#pragma once
#include <filesystem>

namespace stats {

// <home>/.tarvex/stats.sqlite, home from HOME, else from USERPROFILE (a
// variable that is not valid UTF-8 counts as unset). Stops the program when
// neither is set.
std::filesystem::path default_db_path();

}  // namespace stats
