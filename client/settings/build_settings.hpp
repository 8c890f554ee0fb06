#pragma once
// Values fixed when the game is built (the CMake cache's TARVEX_DEFAULT_SERVER_IP,
// TARVEX_UPDATE_URL, TARVEX_UPDATE_PUBLIC_KEY), kept in one generated file of
// their own so that changing one recompiles that file alone.
#include <string_view>

namespace client::build_settings {

std::string_view default_server_ip();
std::string_view update_url();
std::string_view update_public_key();

}  // namespace client::build_settings
