#pragma once
// The engine's own command line: the single option --override-scene.
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quarn {

struct Args {
    std::optional<std::string> override_scene;

    // Parses the whole argument list, the program path first. Never prints
    // and never exits: any failure, a request for help or version included,
    // gives no override.
    static Args parse(std::span<const std::string> arguments);
};

// This process's arguments, the program path first.
std::vector<std::string> process_arguments();

}  // namespace quarn
