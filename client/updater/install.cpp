#include "client/updater/install.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <spawn.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <vector>

#include "client/settings/build_settings.hpp"
#include "client/util/exit_process.hpp"
#include "client/util/sha256.hpp"
#include "client/updater/http_get.hpp"
#include "client/updater/zip_extract.hpp"
#include "client/util/worker_thread.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

extern char** environ;

namespace client {

namespace fs = std::filesystem;

namespace {

std::string os_error(std::error_code ec) { return fmt::format("{} (os error {})", ec.message(), ec.value()); }
std::string errno_error(int code) { return os_error(std::error_code(code, std::generic_category())); }

// One install per install root: an exclusive lock on a file beside the
// update folders, held until the install ends.
class InstallLock {
public:
    InstallLock() = default;
    explicit InstallLock(int fd) : fd_(fd) {}
    InstallLock(InstallLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    InstallLock& operator=(InstallLock&& o) noexcept {
        if (this != &o) {
            release();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~InstallLock() { release(); }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // Fails with "another update install is running" when the lock is held.
    static std::expected<InstallLock, std::string> acquire(const fs::path& root, bool create) {
        fs::path path = root / updater::LOCK_FILE;
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
        if (fd < 0) return std::unexpected(fmt::format("locking {}: {}", path.string(), errno_error(errno)));
        InstallLock lock(fd);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) return std::unexpected(std::string("another update install is running"));
            return std::unexpected(fmt::format("locking {}: {}", path.string(), errno_error(errno)));
        }
        return lock;
    }

private:
    int fd_ = -1;
};

// The downloaded archive: size, digest and progress kept while writing.
struct Download {
    int fd = -1;
    std::uint64_t expected_bytes = 0;
    std::uint64_t total = 0;
    std::uint64_t last_report = 0;
    Sha256 digest;
    std::string write_error;
    const UpdateSink* sink = nullptr;

    bool take(std::string_view piece) {
        total += piece.size();
        // No more than the manifest announced is ever written.
        if (total > expected_bytes) return false;
        digest.update(piece);
        std::size_t done = 0;
        while (done < piece.size()) {
            ssize_t n = ::write(fd, piece.data() + done, piece.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                write_error = errno_error(errno);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        if (total - last_report >= updater::PROGRESS_STEP_BYTES) {
            float fraction = std::min(static_cast<float>(total) / static_cast<float>(expected_bytes), 1.0f);
            (*sink)(UpdateMsg::Progress{fraction});
            last_report = total;
        }
        return true;
    }
};

std::string size_mismatch(std::uint64_t got, std::uint64_t expected) {
    return fmt::format("size mismatch: got {} bytes, manifest says {}", got, expected);
}

std::expected<void, std::string> download(std::string_view base_url, const Manifest& manifest, const fs::path& file,
                                          const UpdateSink& sink, std::chrono::milliseconds time_limit) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(fmt::format("creating payload: {}", errno_error(errno)));
    Download d;
    d.fd = fd;
    d.expected_bytes = manifest.bytes;
    d.sink = &sink;
    auto got = updater::get(updater::archive_url(base_url), time_limit,
                            [&](std::string_view piece) { return d.take(piece); });
    int close_rc = ::close(fd);
    int close_errno = errno;
    if (!got) {
        const auto& f = got.error();
        if (d.total > d.expected_bytes) return std::unexpected(size_mismatch(d.total, d.expected_bytes));
        if (!d.write_error.empty()) return std::unexpected(fmt::format("writing payload: {}", d.write_error));
        if (f.stage == updater::HttpFailure::Stage::Body) return std::unexpected(fmt::format("downloading: {}", f.text));
        return std::unexpected(f.text);
    }
    if (close_rc != 0) return std::unexpected(fmt::format("writing payload: {}", errno_error(close_errno)));
    if (d.total != d.expected_bytes) return std::unexpected(size_mismatch(d.total, d.expected_bytes));
    std::string digest = to_hex(d.digest.finish());
    if (digest != manifest.sha256)
        return std::unexpected(fmt::format("checksum mismatch: got {}, manifest says {}", digest, manifest.sha256));
    return {};
}

std::error_code rename_entry(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
}

}  // namespace

InstallHooks::InstallHooks()
    : install_root([] { return updater::install_root(); }),
      relaunch([](const fs::path& exe, const fs::path& dir) -> std::expected<void, std::string> {
          auto pid = updater::spawn_detached(exe, dir);
          if (!pid) return std::unexpected(pid.error());
          return {};
      }),
      exit([](int status) { exit_process(status); }),
      public_key_hex(updater::build_public_key()) {}

void Updater::start_install() { start_install(InstallHooks{}); }

void Updater::start_install(const InstallHooks& hooks) {
    if (!available) return;
    Manifest manifest = *available;
    if (status.is<UpdateStatus::Downloading>() || status.is<UpdateStatus::Installing>()) return;
    status = UpdateStatus::Downloading{0.0f};
    auto [tx, receiver] = quarn::channel<UpdateMsg>();
    rx = std::move(receiver);
    updater::init_http();
    spawn_worker([tx = std::move(tx), base = base_url, manifest = std::move(manifest), hooks]() mutable {
        auto result = updater::download_and_install(
            base, manifest, [&tx](const UpdateMsg& msg) { (void)tx.send(msg); }, hooks);
        if (!result) (void)tx.send(UpdateMsg::Failed{std::move(result.error())});
    });
}

namespace updater {

std::string_view build_public_key() { return build_settings::update_public_key(); }

std::string archive_url(std::string_view base_url) {
    return fmt::format("{}/downloads/tarvex-{}.zip", base_url, PLATFORM);
}

std::expected<void, std::string> download_and_install(std::string_view base_url, const Manifest& manifest,
                                                      const UpdateSink& sink, const InstallHooks& hooks) {
    // Nothing unsigned is fetched, let alone installed.
    if (auto verified = verify_signature(manifest, hooks.public_key_hex); !verified)
        return std::unexpected(verified.error());

    auto root = hooks.install_root();
    if (!root) return std::unexpected(root.error());
    auto lock = InstallLock::acquire(*root, true);
    if (!lock) return std::unexpected(lock.error());

    const fs::path staging = *root / STAGING_DIR;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(staging, ec))) {
        fs::remove_all(staging, ec);
        if (ec) return std::unexpected(fmt::format("clearing {}: {}", staging.string(), os_error(ec)));
    }
    fs::create_directories(staging, ec);
    if (ec) return std::unexpected(fmt::format("creating {}: {}", staging.string(), os_error(ec)));

    const fs::path payload_zip = staging / "payload.zip";
    if (auto got = download(base_url, manifest, payload_zip, sink, hooks.time_limit); !got)
        return std::unexpected(got.error());

    sink(UpdateMsg::Installing{});
    const fs::path extract = staging / "extract";
    if (auto unpacked = extract_archive(payload_zip, extract); !unpacked) return std::unexpected(unpacked.error());
    const fs::path payload_dir = extract / PLATFORM;
    if (!fs::is_directory(payload_dir, ec))
        return std::unexpected(fmt::format("payload has no `{}/` directory — wrong zip layout", PLATFORM));

    if (auto swapped = swap_into_place(*root, payload_dir); !swapped) return std::unexpected(swapped.error());
    quarn::log::info(LOG_TARGET, "Update installed into {}", root->string());
    fs::remove_all(staging, ec);
    // The new build cleans up at its start; it must not find the lock held.
    lock->release();

    const fs::path exe = *root / EXECUTABLE;
    if (auto started = hooks.relaunch(exe, *root); !started)
        return std::unexpected(fmt::format("relaunching {}: {}", exe.string(), started.error()));
    quarn::log::info(LOG_TARGET, "Relaunched {} after update", exe.string());
    std::cerr << "[EXIT] update installed, relaunched\n";
    hooks.exit(0);
    return {};
}

std::string boot_banner(const Manifest& manifest) {
    return fmt::format("[UPDATE] {} published ({} MB) — installing before launch", manifest.version,
                       manifest.bytes / 1000000);
}

std::string progress_line(const UpdateMsg& msg) {
    if (const auto* p = msg.get<UpdateMsg::Progress>()) {
        float percent = p->fraction * 100.0f;
        // Below 0 or not a number reads as 0; halves round away from zero.
        auto shown = percent > 0.0f ? static_cast<std::uint64_t>(std::round(percent)) : 0;
        return fmt::format("[UPDATE] downloading {}%", shown);
    }
    if (msg.is<UpdateMsg::Installing>()) return "[UPDATE] installing — do not close";
    if (const auto* f = msg.get<UpdateMsg::Failed>()) return fmt::format("[UPDATE] failed: {}", f->text);
    quarn::invariant_failed("the install path never checks the manifest");
}

void install_blocking(std::string_view base_url, const Manifest& manifest, const InstallHooks& hooks) {
    std::cerr << boot_banner(manifest) << '\n';
    auto print = [](const UpdateMsg& msg) { std::cerr << progress_line(msg) << '\n'; };
    auto result = download_and_install(base_url, manifest, print, hooks);
    if (!result) print(UpdateMsg::Failed{std::move(result.error())});
}

std::expected<void, std::string> swap_into_place(const fs::path& root, const fs::path& payload,
                                                 const RenameEntry& rename) {
    const RenameEntry move_entry = rename ? rename : RenameEntry(rename_entry);
    const fs::path old = root / OLD_DIR;
    std::error_code ec;
    if (fs::exists(old, ec)) {
        fs::remove_all(old, ec);
        if (ec) return std::unexpected(fmt::format("update: clearing {}: {}", old.string(), os_error(ec)));
    }
    fs::create_directory(old, ec);
    if (ec) return std::unexpected(fmt::format("update: creating {}: {}", old.string(), os_error(ec)));

    fs::directory_iterator it(payload, ec);
    if (ec) return std::unexpected(fmt::format("update: reading {}: {}", payload.string(), os_error(ec)));
    // Listed whole first: the moves take entries out of the folder being read.
    std::vector<fs::path> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::unexpected(fmt::format("update: reading payload entry: {}", os_error(ec)));
        entries.push_back(it->path());
    }
    if (ec) return std::unexpected(fmt::format("update: reading payload entry: {}", os_error(ec)));

    struct Move {
        fs::path from, to;
    };
    std::vector<Move> done;
    auto undo = [&](std::string failure) -> std::unexpected<std::string> {
        std::string restore_errors;
        for (auto m = done.rbegin(); m != done.rend(); ++m) {
            if (auto back = move_entry(m->to, m->from)) {
                restore_errors += fmt::format("; restoring {}: {}", m->from.string(), os_error(back));
            }
        }
        return std::unexpected(failure + restore_errors);
    };
    for (const fs::path& source : entries) {
        const fs::path dest = root / source.filename();
        if (fs::exists(dest, ec)) {
            const fs::path aside = old / source.filename();
            if (auto moved = move_entry(dest, aside))
                return undo(fmt::format("update: moving {} aside: {}", dest.string(), os_error(moved)));
            done.push_back({dest, aside});
        }
        if (auto moved = move_entry(source, dest))
            return undo(fmt::format("update: installing {} -> {}: {}", source.string(), dest.string(), os_error(moved)));
        done.push_back({source, dest});
    }
    return {};
}

void remove_leftovers() {
    auto root = install_root();
    if (!root) return;
    remove_leftovers(*root);
}

void remove_leftovers(const fs::path& root) {
    std::error_code ec;
    InstallLock lock;
    if (fs::exists(root / LOCK_FILE, ec)) {
        auto held = InstallLock::acquire(root, false);
        if (!held) {
            quarn::log::info(LOG_TARGET, "Leftover update directories kept: {}", held.error());
            return;
        }
        lock = std::move(*held);
    }
    for (std::string_view name : {STAGING_DIR, OLD_DIR}) {
        const fs::path dir = root / name;
        if (!fs::exists(dir, ec)) continue;
        fs::remove_all(dir, ec);
        if (ec) quarn::log::warn(LOG_TARGET, "Could not remove {}: {}", dir.string(), os_error(ec));
        else quarn::log::info(LOG_TARGET, "Removed leftover update directory {}", dir.string());
    }
}

std::expected<pid_t, std::string> spawn_detached(const fs::path& exe, const fs::path& dir) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::string exe_text = exe.string();
    char* argv[] = {exe_text.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return std::unexpected(errno_error(rc));
    return pid;
}

}  // namespace updater
}  // namespace client
