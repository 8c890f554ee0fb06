#pragma once
// The build identifier a client sends in Connect and the server compares
// with its own: 12 lower-case hexadecimal characters fixed at build time.
#include <string>
#include <string_view>

namespace game::protocol {

std::string_view build_id();

// "Version mismatch: server <server>, you have <client>. Please download the
// new version."
std::string version_mismatch_reason(std::string_view server_id, std::string_view client_id);

}  // namespace game::protocol
