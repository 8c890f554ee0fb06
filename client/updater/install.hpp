#pragma once
// Downloading, proving and installing a published build, then relaunching:
// the menu path on a worker, the boot path on the calling thread, and the
// clean-up of leftover update folders at start.
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>

#include "client/updater/updater.hpp"

namespace client {

// The pieces of an install that tests replace: where it installs, how the
// new build is started, how the process ends, the key and the time limit.
struct InstallHooks {
    std::function<std::expected<std::filesystem::path, std::string>()> install_root;
    // Starts the executable with no arguments in the folder; the system error on failure.
    std::function<std::expected<void, std::string>(const std::filesystem::path& exe, const std::filesystem::path& dir)>
        relaunch;
    std::function<void(int status)> exit;
    // The Ed25519 public key (64 hex digits) manifests must be signed with.
    std::string public_key_hex;
    std::chrono::milliseconds time_limit{30000};

    // The real install root, spawn and exit, and the build's key.
    InstallHooks();
};

using UpdateSink = std::function<void(const UpdateMsg&)>;
// Renames one folder entry; the swap's only file-system move.
using RenameEntry = std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;

namespace updater {

inline constexpr std::string_view STAGING_DIR = ".tarvex-update";
inline constexpr std::string_view OLD_DIR = ".tarvex-old";
inline constexpr std::string_view LOCK_FILE = ".tarvex-update.lock";
inline constexpr std::string_view EXECUTABLE = "client";
inline constexpr std::uint64_t PROGRESS_STEP_BYTES = 1000000;

// The build's update signing key (a build setting; empty when none).
std::string_view build_public_key();

// base + "/downloads/tarvex-linux.zip".
std::string archive_url(std::string_view base_url);

// Returns the failure text; on success ends the process through hooks.exit(0)
// (and returns nothing only when that hook returns, as in tests).
std::expected<void, std::string> download_and_install(std::string_view base_url, const Manifest& manifest,
                                                      const UpdateSink& sink, const InstallHooks& hooks = {});

// The boot path: prints the banner and progress lines on standard error.
void install_blocking(std::string_view base_url, const Manifest& manifest, const InstallHooks& hooks = {});

// "[UPDATE] <version> published (<MB> MB) — installing before launch"
std::string boot_banner(const Manifest& manifest);
// The boot path's line for one message, without the line feed.
std::string progress_line(const UpdateMsg& msg);

// Moves the payload's top-level entries into the root, the replaced ones into
// `.tarvex-old`. A failure part-way moves everything back before reporting.
std::expected<void, std::string> swap_into_place(const std::filesystem::path& root, const std::filesystem::path& payload,
                                                 const RenameEntry& rename = {});

// Removes leftover `.tarvex-update` and `.tarvex-old`; skipped while an
// install holds the lock.
void remove_leftovers();
void remove_leftovers(const std::filesystem::path& root);

// Starts `exe` with no arguments in `dir`, standard streams inherited; not waited for.
std::expected<pid_t, std::string> spawn_detached(const std::filesystem::path& exe, const std::filesystem::path& dir);

}  // namespace updater
}  // namespace client
