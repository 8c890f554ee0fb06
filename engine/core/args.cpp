/*
 * Reads the engine's options with CLI11 and recovers the process's arguments from the Linux proc
 * file system, so no argv from main is needed. process_arguments yields the list in the form parse
 * expects.
 */
#include "engine/core/args.hpp"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace quarn {

Args Args::parse(std::span<const std::string> arguments) {
    CLI::App app("Engine command line", "quarn-impl");
    app.set_version_flag("-V,--version", "1.0.1");
    app.footer("Author: the engine developers");
    std::string scene;
    app.add_option("--override-scene", scene)->option_text("OVERRIDE_SCENE");

    if (!arguments.empty()) app.name(std::filesystem::path(arguments.front()).filename().string());
    std::vector<std::string> rest;
    // Ending the reversed range one short drops the program path: {game, --override-scene, a}
    // becomes {a, --override-scene}.
    if (arguments.size() > 1) {
        // CLI11 takes the arguments last first.
        rest.assign(arguments.rbegin(), arguments.rend() - 1);
    }
    try {
        app.parse(rest);
    } catch (const CLI::Error&) {
        return {};
    }
    Args args;
    if (app.count("--override-scene") > 0) args.override_scene = scene;
    return args;
}

std::vector<std::string> process_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < all.size()) {
        // A NUL ends each argument, so an empty argument between two NULs is kept and the last NUL
        // adds nothing.
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        out.emplace_back(all, start, end - start);
        start = end + 1;
    }
    return out;
}

}  // namespace quarn
