#pragma once
// The tests every relayed chat line goes through: folding look-alikes,
// listed hard slurs (also spelled one letter per word) and links.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace server::chat_moderation {

// Where the server reads its hard-slur list, relative to the data folder's
// parent (the working directory).
inline constexpr std::string_view HARD_SLURS_PATH = "data/moderation/hard_slurs.txt";

// Normalized words (a to z only, 4 to 7 letters).
struct HardSlurList {
    std::vector<std::string> words;
    bool contains(std::string_view normalized) const;
};

// One word per line; empty lines and lines starting with "#" are skipped.
// A missing file or a word that is not 4 to 7 letters a to z stops the
// program with a "FATAL: " message naming the file and line.
HardSlurList load_hard_slurs(const std::filesystem::path& path);

// The server's list, read from HARD_SLURS_PATH on first use.
const HardSlurList& hard_slurs();

// ASCII capitals lowered, look-alike digits and symbols turned into letters,
// everything else not a to z dropped, runs of three or more equal letters
// cut to one.
std::string normalize(std::string_view text);

bool contains_hard_slur(std::string_view line, const HardSlurList& list);
bool contains_hard_slur(std::string_view line);
bool contains_link(std::string_view line);

}  // namespace server::chat_moderation
