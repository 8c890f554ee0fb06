/*
 * Vets a map name received from a server, first by its text and then on disk, and separately asks
 * the resource hub whether the file's extension leads to a model loader.
 */
#include "client/net/map_path_check.hpp"

#include <fmt/core.h>

#include <filesystem>

#include "engine/resource/model.hpp"
#include "foundation/resource/resource_data.hpp"
#include "foundation/resource/resource_hub.hpp"

namespace client::map_path_check {

std::expected<std::string, std::string> checked_map_path(std::string_view map) {
    constexpr std::string_view prefix = "data/maps/";
    const auto refuse = [&](std::string_view why) {
        return std::unexpected(fmt::format("server named map {:?}: {}", std::string(map), why));
    };
    // Read as unsigned char so that UTF-8 bytes from 0x80 up do not turn negative and fall below
    // 0x20.
    for (unsigned char c : map)
        if (c < 0x20 || c == 0x7f) return refuse("control character");
    if (map.find('\\') != std::string_view::npos) return refuse("backslash");
    if (!map.starts_with(prefix) || map.size() == prefix.size()) return refuse("not a file under data/maps/");
    std::string_view rest = map;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (part.empty() || part == "." || part == "..") return refuse("not a plain relative path");
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
        // "data/maps/a/" ends up here: removing its last slash leaves nothing, and the loop would
        // otherwise end and accept the name.
        if (rest.empty()) return refuse("not a plain relative path");
    }
    std::error_code ec;
    // symlink_status looks at the last component itself, so a symlink there is refused even when
    // it points to a regular file.
    const auto status = std::filesystem::symlink_status(std::filesystem::path(std::string(map)), ec);
    if (ec || !std::filesystem::is_regular_file(status)) return refuse("no such regular file");
    return std::string(map);
}

bool names_loadable_model(quarn::ResourceHub& hub, const std::string& path) {
    const auto loader = hub.find_loader(quarn::resource_extension(path));
    return loader && loader->data_type_uuid() == quarn::Model::static_type_uuid();
}

}  // namespace client::map_path_check
