/*
 * Runs Blender as a child process to export a map and finds the written file from what the child
 * prints. export_blend_to_glb drives it: the builder first, then locating script, output folder
 * and Blender, then a spawn with standard output on a pipe. read_lines echoes and collects that
 * output, and exported_path searches the collected text once the child has exited with 0. Relative
 * folders depend on the working directory, which the child inherits.
 */
#include "client/host_map/map_export.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/ron/utf8.hpp"
#include "foundation/util/white_space.hpp"

extern char** environ;

namespace client::host_map {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view LOG_MAP_EXPORT = "client::host_map";
constexpr std::string_view INSTALL_ROOT = "/opt";

// Text for messages only; "None" stands for a child that did not exit by itself, for instance one
// killed by a signal.
std::string exit_text(std::optional<int> code) { return code ? fmt::format("Some({})", *code) : "None"; }

// The inherited environment with PYTHONUNBUFFERED=1, so scripts print at once.
class BlenderEnv {
public:
    BlenderEnv() {
        // An inherited setting is dropped, so the variable appears once, with the value added
        // below.
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("PYTHONUNBUFFERED=")) text_.emplace_back(*e);
        text_.emplace_back("PYTHONUNBUFFERED=1");
        // Pointers are taken only when text_ is complete: a growing vector moves its strings and
        // would leave earlier pointers dangling. For the same reason an object must not be copied,
        // as the copy would point into the first one's strings.
        for (auto& t : text_) ptrs_.push_back(t.data());
        ptrs_.push_back(nullptr);
    }
    char** get() { return ptrs_.data(); }

private:
    std::vector<std::string> text_;
    std::vector<char*> ptrs_;
};

// A null-terminated argument vector whose pointers lead into its own strings, so it must outlive
// the spawn call and not be copied.
struct Argv {
    explicit Argv(std::string program, const std::vector<std::string>& args) {
        // The program's name goes first, as argv[0]; the arguments follow from index 1.
        text.push_back(std::move(program));
        text.insert(text.end(), args.begin(), args.end());
        for (auto& t : text) ptrs.push_back(t.data());
        ptrs.push_back(nullptr);
    }
    std::vector<std::string> text;
    std::vector<char*> ptrs;
};

// Searches PATH when the program has no slash. Returns errno on failure.
int spawn(pid_t& pid, const std::string& program, const std::vector<std::string>& args,
          posix_spawn_file_actions_t* actions) {
    // Both objects stay alive until posix_spawnp returns, which is as long as their pointers are
    // needed.
    Argv argv(program, args);
    BlenderEnv env;
    return ::posix_spawnp(&pid, program.c_str(), actions, nullptr, argv.ptrs.data(), env.get());
}

// Gives the exit code, or nothing when the child ended by a signal. Callers compare the result
// with 0, and an empty optional differs from 0, so a killed child counts as a failure.
std::optional<int> wait_exit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        // A signal delivered to this process interrupts the wait without the child having ended,
        // so that case tries again.
        if (errno != EINTR) quarn::stop(fmt::format("wait on blender: {}", std::strerror(errno)));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return std::nullopt;
}

// Tells whether the program can be run at all; its exit code is ignored.
bool started_at_all(const std::string& program, const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Keeps the probe's output, such as the version text, off the terminal.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int e = spawn(pid, program, args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (e != 0) return false;
    int status = 0;
    // The child is reaped even though its status is unused; otherwise it would remain as a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

fs::path script_path() {
    const fs::path beside = executable_dir() / "data/scripts/export_blender.py";
    if (fs::exists(beside)) return beside;
    const fs::path here = "data/scripts/export_blender.py";
    if (fs::exists(here)) return here;
    quarn::stop(fmt::format("data/scripts/export_blender.py not found. Expected at {} or under current directory.",
                            beside.string()));
}

// Splits the pipe's bytes into lines as they come; a read error ends it.
void read_lines(int fd, const LineEcho& echo, std::string& captured) {
    // Holds the line still incomplete between reads: "ab\ncd" followed by "e\n" gives the lines
    // "ab" and "cde".
    std::string pending;
    auto emit = [&](std::string line) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A line that is not valid UTF-8 becomes an empty one, so echo and the captured text still
        // get a line in its place.
        if (!quarn::ron::utf8::valid(line)) line.clear();
        echo(line);
        captured += line;
        captured += '\n';
    };
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, std::size_t(n));
        std::size_t start = 0;
        for (std::size_t lf; (lf = pending.find('\n', start)) != std::string::npos; start = lf + 1)
            emit(pending.substr(start, lf - start));
        // Erases the finished lines in one go after the loop, since start is an offset into
        // pending.
        pending.erase(0, start);
    }
    // Output that ends without a line feed still yields its last line.
    if (!pending.empty()) emit(std::move(pending));
}

}  // namespace

std::string_view bake_label(const BakeOptions& bake) {
    if (bake.skip_bake) return "no bake";
    if (bake.fast_bake) return "fast bake (1 sample, noisy preview)";
    return "full bake (RAM-aware auto worker count)";
}

// A full bake with 4 workers and no GPU gives --bake --bake-workers 4 --no-bake-gpu. Without a
// worker count the flag is left out and the script decides.
std::vector<std::string> bake_flags(const BakeOptions& bake) {
    if (bake.skip_bake) return bake.fast_bake ? std::vector<std::string>{"--fast-bake"} : std::vector<std::string>{};
    std::vector<std::string> flags{bake.fast_bake ? "--fast-bake" : "--bake"};
    if (bake.bake_workers) {
        flags.emplace_back("--bake-workers");
        flags.push_back(std::to_string(*bake.bake_workers));
    }
    if (bake.no_bake_gpu) flags.emplace_back("--no-bake-gpu");
    return flags;
}

void echo_to_stdout(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    // Standard output is usually buffered in blocks when it is not a terminal, so progress would
    // otherwise show up late.
    std::fflush(stdout);
}

fs::path executable_dir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) quarn::stop(fmt::format("can't resolve current_exe: {}", ec.message()));
    if (!exe.has_parent_path()) quarn::stop("exe path has no parent");
    return exe.parent_path();
}

std::string blender_executable() {
    if (started_at_all("blender", {"--version"})) return "blender";
    std::error_code ec;
    // If the folder cannot be opened, the iterator equals the end and the search falls through to
    // the stop. Directory order is unspecified, so with several installs any of them may come
    // first.
    for (fs::directory_iterator it(INSTALL_ROOT, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->path().filename().string().starts_with("blender")) continue;
        const fs::path candidate = it->path() / "blender";
        // A separate error code, so that a failed check on one candidate does not end the loop
        // through ec.
        std::error_code exists_ec;
        if (fs::exists(candidate, exists_ec)) return candidate.string();
    }
    quarn::stop("blender not found on PATH or under /opt/blender*/blender. Install Blender or add blender to PATH.");
}

// Prefers the folder beside the executable, then the one under the working directory; only when
// neither exists is the first created.
fs::path map_output_dir() {
    const fs::path beside = executable_dir() / "data/maps";
    if (fs::exists(beside)) return beside;
    if (fs::exists("data/maps")) return "data/maps";
    std::error_code ec;
    fs::create_directories(beside, ec);
    if (ec) quarn::stop(fmt::format("failed to create {}: {}", beside.string(), ec.message()));
    return beside;
}

void maybe_rerun_builder(const fs::path& blend) {
    const fs::path builder = blend.parent_path() / "build.py";
    std::error_code ec;
    if (!fs::exists(builder, ec)) return;
    // Stays empty when the source's time cannot be read, as when it is missing, and the builder
    // then runs whatever its own age.
    std::optional<fs::file_time_type> blend_time;
    if (auto t = fs::last_write_time(blend, ec); !ec) blend_time = t;
    const fs::file_time_type builder_time = fs::last_write_time(builder, ec);
    if (ec) quarn::stop(fmt::format("can't stat {}: {}", builder.string(), ec.message()));
    // Equal times count as up to date; the builder must be strictly newer.
    if (blend_time && !(builder_time > *blend_time)) return;

    quarn::log::info(LOG_MAP_EXPORT,
                     "[HOST-MAP] build.py is newer than map.blend (or map.blend missing) — re-running {} to regenerate {}",
                     builder.string(), blend.string());
    const std::string blender = blender_executable();
    pid_t pid = -1;
    if (const int e = spawn(pid, blender, {"--background", "--python", builder.string()}, nullptr); e != 0)
        quarn::stop(fmt::format("failed to spawn {}: {}", blender, std::strerror(e)));
    const std::optional<int> code = wait_exit(pid);
    if (code != 0) quarn::stop(fmt::format("build.py failed (exit {}). Path: {}", exit_text(code), builder.string()));
    // An exit code of 0 does not prove that the builder saved to this path.
    if (!fs::exists(blend, ec))
        quarn::stop(fmt::format("build.py finished but did not produce {} — does the builder call "
                                "`bpy.ops.wm.save_as_mainfile(filepath=...)` with that exact path?",
                                blend.string()));
}

std::optional<std::string> exported_path(std::string_view captured) {
    constexpr std::string_view prefix = "Exported: ";
    while (!captured.empty()) {
        const std::size_t lf = captured.find('\n');
        const std::string_view line = captured.substr(0, lf);
        captured = lf == std::string_view::npos ? std::string_view{} : captured.substr(lf + 1);
        if (!line.starts_with(prefix)) continue;
        const std::string path(quarn::text::trim_white_space(line.substr(prefix.size())));
        std::error_code ec;
        // A line naming no regular file is passed over and the search goes on. A relative path is
        // looked up from this process's working directory.
        if (!path.empty() && fs::is_regular_file(path, ec)) return path;
    }
    return std::nullopt;
}

fs::path export_blend_to_glb(const fs::path& blend, const BakeOptions& bake, const LineEcho& echo) {
    // Comes before the existence check because the builder may be what creates the source.
    maybe_rerun_builder(blend);
    std::error_code ec;
    if (!fs::exists(blend, ec)) quarn::stop(fmt::format("--host-map: {} does not exist", blend.string()));
    const fs::path script = script_path();
    const fs::path out_dir = map_output_dir();
    const std::string blender = blender_executable();
    quarn::log::info(LOG_MAP_EXPORT, "[HOST-MAP] Exporting {} via Blender ({}). Cache hits skip the pipeline entirely.",
                     blend.string(), bake_label(bake));

    // Blender stops reading options at "--"; what follows, including the bake flags appended
    // below, is for the script.
    std::vector<std::string> args{"--background", blend.string(), "--python", script.string(),
                                  "--",           "--out-dir",    out_dir.string()};
    const auto flags = bake_flags(bake);
    args.insert(args.end(), flags.begin(), flags.end());

    int out[2];
    // Close-on-exec keeps both pipe ends out of the child, apart from the duplicate made as its
    // descriptor 1. Standard error is not redirected.
    if (::pipe2(out, O_CLOEXEC) != 0) quarn::stop("stdout was piped");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    const int e = spawn(pid, blender, args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (e != 0) {
        ::close(out[0]);
        quarn::stop(fmt::format("failed to spawn {}: {}", blender, std::strerror(e)));
    }
    std::string captured;
    // Reads to the end before waiting: a child that filled the pipe while nobody read would block
    // and never exit. The end is seen only because the parent has already closed its own write
    // end.
    read_lines(out[0], echo, captured);
    ::close(out[0]);
    const std::optional<int> code = wait_exit(pid);
    if (code != 0) quarn::stop(fmt::format("Blender export failed (exit {}).", exit_text(code)));

    const std::optional<std::string> result = exported_path(captured);
    if (!result) quarn::stop("Blender exited successfully but no 'Exported: <path>' line was printed.");
    quarn::log::info(LOG_MAP_EXPORT, "[HOST-MAP] Exported GLB: {}", *result);
    return *result;
}

}  // namespace client::host_map
