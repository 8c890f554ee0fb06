#include "client/updater/updater.hpp"

#include <fmt/core.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "client/updater/http_get.hpp"
#include "client/util/worker_thread.hpp"
#include "foundation/log/log.hpp"
#include "game/float_text.hpp"
#include "game/protocol/build_id.hpp"

namespace client {

namespace {

std::string_view game_version() { return game::protocol::build_id(); }

}  // namespace

std::string debug_string(const UpdateStatus& s) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, UpdateStatus::Idle>) return "Idle";
            else if constexpr (std::is_same_v<T, UpdateStatus::Checking>) return "Checking";
            else if constexpr (std::is_same_v<T, UpdateStatus::UpToDate>) return "UpToDate";
            else if constexpr (std::is_same_v<T, UpdateStatus::Available>) return "Available";
            else if constexpr (std::is_same_v<T, UpdateStatus::Downloading>)
                return fmt::format("Downloading({})", game::debug_f32(v.fraction));
            else if constexpr (std::is_same_v<T, UpdateStatus::Installing>) return "Installing";
            else return fmt::format("Failed(\"{}\")", v.text);
        },
        s.value);
}

std::string debug_string(const Updater& u) {
    return fmt::format("Updater {{ base_url: \"{}\", status: {}, available: {}, rx: {} }}", u.base_url,
                       debug_string(u.status), u.available ? fmt::format("Some({})", debug_string(*u.available)) : "None",
                       u.rx ? "Some(Receiver { .. })" : "None");
}

void Updater::start_check() { start_check(updater::MANIFEST_TIME_LIMIT); }

void Updater::start_check(std::chrono::milliseconds time_limit) {
    if (!status.is<UpdateStatus::Idle>()) return;
    status = UpdateStatus::Checking{};
    auto [tx, receiver] = quarn::channel<UpdateMsg>();
    rx = std::move(receiver);
    std::string url = updater::manifest_url(base_url);
    updater::init_http();
    spawn_worker([tx = std::move(tx), url = std::move(url), time_limit]() mutable {
        auto manifest = updater::fetch_manifest(url, time_limit);
        UpdateMsg msg;
        if (!manifest) msg = UpdateMsg::Failed{std::move(manifest.error())};
        else if (manifest->hash == game_version()) msg = UpdateMsg::UpToDate{};
        else msg = UpdateMsg::Available{std::move(*manifest)};
        (void)tx.send(std::move(msg));
    });
}

void Updater::poll() {
    if (!rx) return;
    for (UpdateMsg& msg : rx->drain()) {
        std::visit(
            [&](auto& m) {
                using T = std::decay_t<decltype(m)>;
                if constexpr (std::is_same_v<T, UpdateMsg::UpToDate>) {
                    quarn::log::info(updater::LOG_TARGET, "Client is up to date ({})", game_version());
                    status = UpdateStatus::UpToDate{};
                } else if constexpr (std::is_same_v<T, UpdateMsg::Available>) {
                    quarn::log::info(updater::LOG_TARGET, "Update available: {} (hash {}), we are {}", m.manifest.version,
                                     m.manifest.hash, game_version());
                    available = std::move(m.manifest);
                    status = UpdateStatus::Available{};
                } else if constexpr (std::is_same_v<T, UpdateMsg::Progress>) {
                    status = UpdateStatus::Downloading{m.fraction};
                } else if constexpr (std::is_same_v<T, UpdateMsg::Installing>) {
                    status = UpdateStatus::Installing{};
                } else {
                    quarn::log::warn(updater::LOG_TARGET, "Update failed: {}", m.text);
                    status = UpdateStatus::Failed{std::move(m.text)};
                }
            },
            msg.value);
    }
}

void Updater::offer_boot_update(Manifest manifest) {
    quarn::log::info(updater::LOG_TARGET, "Update available at boot: {} (hash {}), we are {}", manifest.version,
                     manifest.hash, game_version());
    available = std::move(manifest);
    status = UpdateStatus::Available{};
}

namespace updater {

std::string manifest_url(std::string_view base_url) { return fmt::format("{}/downloads/manifest.txt", base_url); }

std::expected<Manifest, std::string> fetch_manifest(std::string_view url, std::chrono::milliseconds time_limit) {
    auto body = get_text(url, time_limit);
    if (!body) {
        const HttpFailure& f = body.error();
        if (f.stage == HttpFailure::Stage::Body) return std::unexpected(fmt::format("reading manifest: {}", f.text));
        return std::unexpected(f.text);
    }
    return read_manifest(*body);
}

std::expected<std::filesystem::path, std::string> install_root() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(fmt::format("current_exe: {} (os error {})", ec.message(), ec.value()));
    if (!exe.has_parent_path() || exe.parent_path() == exe)
        return std::unexpected(fmt::format("{} has no parent directory", exe.string()));
    return exe.parent_path();
}

std::optional<Manifest> check_at_boot(std::string_view base_url) {
    auto manifest = fetch_manifest(manifest_url(base_url));
    if (!manifest) {
        quarn::log::warn(LOG_TARGET, "Update check failed: {}", manifest.error());
        return std::nullopt;
    }
    if (manifest->hash == game_version()) {
        quarn::log::info(LOG_TARGET, "Client is up to date ({})", game_version());
        return std::nullopt;
    }
    return std::move(*manifest);
}

}  // namespace updater
}  // namespace client
