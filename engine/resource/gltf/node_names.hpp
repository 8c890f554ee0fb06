#pragma once
// Makes the node names of an imported graph unique while keeping every name
// as the start of its new name: the game finds nodes by name and by
// substrings of names ("muzzle"), so no text is ever removed.
#include <filesystem>

namespace quarn {

class Graph;

// Nodes sharing a name get "+" and the number of consecutive ancestors of
// the same name; those still equal get "+" and the name of the first
// ancestor level at which their ancestors' names all differ. What cannot be
// separated is left and logged as an error; `path` only names the resource
// in that line.
void resolve_name_conflicts(const std::filesystem::path& path, Graph& graph);

}  // namespace quarn
