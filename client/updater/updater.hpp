#pragma once
// The self-updater's state on the main thread: the update check runs on a
// worker and reports over a channel that `poll` drains once per frame.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "client/updater/manifest.hpp"
#include "foundation/sync/channel.hpp"

namespace client {

struct InstallHooks;

struct UpdateStatus {
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Checking {
        bool operator==(const Checking&) const = default;
    };
    struct UpToDate {
        bool operator==(const UpToDate&) const = default;
    };
    struct Available {
        bool operator==(const Available&) const = default;
    };
    // The fraction of the archive received, 0 to 1.
    struct Downloading {
        float fraction = 0.0f;
        bool operator==(const Downloading&) const = default;
    };
    struct Installing {
        bool operator==(const Installing&) const = default;
    };
    struct Failed {
        std::string text;
        bool operator==(const Failed&) const = default;
    };
    using Variant = std::variant<Idle, Checking, UpToDate, Available, Downloading, Installing, Failed>;

    Variant value;

    UpdateStatus() = default;
    template <class T>
        requires std::is_constructible_v<Variant, T>
    UpdateStatus(T v) : value(std::move(v)) {}
    template <class T>
    bool is() const { return std::holds_alternative<T>(value); }
    template <class T>
    const T* get() const { return std::get_if<T>(&value); }
    bool operator==(const UpdateStatus&) const = default;
};

// What a worker sends to the main thread.
struct UpdateMsg {
    struct UpToDate {
        bool operator==(const UpToDate&) const = default;
    };
    struct Available {
        Manifest manifest;
        bool operator==(const Available&) const = default;
    };
    struct Progress {
        float fraction = 0.0f;
        bool operator==(const Progress&) const = default;
    };
    struct Installing {
        bool operator==(const Installing&) const = default;
    };
    struct Failed {
        std::string text;
        bool operator==(const Failed&) const = default;
    };
    using Variant = std::variant<UpToDate, Available, Progress, Installing, Failed>;

    Variant value;

    UpdateMsg() = default;
    template <class T>
        requires std::is_constructible_v<Variant, T>
    UpdateMsg(T v) : value(std::move(v)) {}
    template <class T>
    bool is() const { return std::holds_alternative<T>(value); }
    template <class T>
    const T* get() const { return std::get_if<T>(&value); }
    bool operator==(const UpdateMsg&) const = default;
};

// Touched only by the main thread.
struct Updater {
    std::string base_url;
    UpdateStatus status;
    std::optional<Manifest> available;
    std::optional<quarn::Receiver<UpdateMsg>> rx;

    // Starts the one update check unless one ran or runs already.
    void start_check();
    void start_check(std::chrono::milliseconds time_limit);
    // Applies every message already queued, in order; never blocks.
    void poll();
    // Makes a manifest found at boot the available update.
    void offer_boot_update(Manifest manifest);
    // Installs the `available` manifest on a worker; defined with the install.
    void start_install();
    void start_install(const InstallHooks& hooks);
};

std::string debug_string(const UpdateStatus& s);
std::string debug_string(const Updater& u);

namespace updater {

inline constexpr std::string_view LOG_TARGET = "client::updater";
inline constexpr std::chrono::milliseconds MANIFEST_TIME_LIMIT{3000};

// The base address followed by "/downloads/manifest.txt", nothing between.
std::string manifest_url(std::string_view base_url);

std::expected<Manifest, std::string> fetch_manifest(std::string_view url,
                                                    std::chrono::milliseconds time_limit = MANIFEST_TIME_LIMIT);

// The folder of the running executable.
std::expected<std::filesystem::path, std::string> install_root();

// The blocking check at boot: the manifest when another build is published.
std::optional<Manifest> check_at_boot(std::string_view base_url);

}  // namespace updater
}  // namespace client
