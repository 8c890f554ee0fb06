#pragma once
// A map's file or folder name as players see it.
#include <string>
#include <string_view>

namespace client::ui::main_menu {

// Drops a trailing "_baked" (names of 6 bytes or more), turns '_' into
// spaces and upper-cases the first character.
std::string prettify_map_name(std::string_view name);

}  // namespace client::ui::main_menu
