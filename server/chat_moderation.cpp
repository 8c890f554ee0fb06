/*
 * Decides whether a chat line contains a listed word or something that looks like a link. For
 * words, the line is split at white space, each piece is folded to plain letters and compared
 * whole with a list loaded once from disk; single letters in a row are also joined and compared.
 * Links are judged on the raw pieces instead, because folding would drop the dots and slashes they
 * are recognised by. The checks only return an answer, and what follows from it is up to the
 * caller.
 */
#include "server/chat_moderation.hpp"

#include <algorithm>
#include <array>
#include <fstream>

#include "foundation/log/fatal.hpp"
#include "foundation/util/white_space.hpp"

namespace server::chat_moderation {
namespace {

constexpr std::size_t MIN_SLUR_LETTERS = 4;
constexpr std::size_t MAX_SLUR_LETTERS = 7;
// Letters written one per word are read as a word from this many on.
constexpr std::size_t MIN_SPELLED_LETTERS = 4;

// Written without the dot and in lower case, because is_link compares them with the whole text
// after the host's last dot.
constexpr std::array<std::string_view, 18> LINK_ENDINGS = {"io",  "gg",  "tv",  "be",  "co",  "me",
                                                           "ly",  "gl",  "com", "net", "org", "app",
                                                           "dev", "xyz", "gov", "edu", "link", "stream"};

// Changes ASCII capitals only and leaves every other byte alone, whatever the locale.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_letter(char c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_alnum(char c) { return is_letter(ascii_lower(c)) || (c >= '0' && c <= '9'); }

// The letter a character stands for, or 0 when it stands for none.
char folded(char c) {
    c = ascii_lower(c);
    if (is_letter(c)) return c;
    switch (c) {
        case '!': case '1': return 'i';
        case '$': case '5': return 's';
        case '0': return 'o';
        case '3': return 'e';
        case '4': case '@': return 'a';
        case '7': return 't';
        case '8': return 'b';
        default: return 0;
    }
}

// Strips surrounding punctuation, cuts the host out of the rest, and accepts it if a listed ending
// follows a plausible label. "file.txt" fails on its ending, and "e.g." is trimmed to "e.g" and
// fails on its one-letter label.
bool is_link(std::string token) {
    std::transform(token.begin(), token.end(), token.begin(), ascii_lower);
    if (token.find("://") != std::string::npos) return true;
    const auto first = std::find_if(token.begin(), token.end(), is_ascii_alnum);
    const auto last = std::find_if(token.rbegin(), token.rend(), is_ascii_alnum).base();
    // Without a letter or digit, first is at the end and last at the beginning. Leaving here also
    // keeps the dereference below valid.
    if (first >= last) return false;
    const std::string_view core(&*first, static_cast<std::size_t>(last - first));
    if (core.size() > 3 && core.starts_with("www.")) return true;
    // Path, port, query and fragment are cut off first, so that a dot in them is not taken for the
    // host's last one.
    const std::string_view host = core.substr(0, core.find_first_of("/?:#"));
    const std::size_t dot = host.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view ending = host.substr(dot + 1);
    const std::string_view before = host.substr(0, dot);
    const std::size_t label_start = before.rfind('.');
    // Only the label directly before the ending is examined. In "wait...me" it is empty, so the
    // length test turns the token down.
    const std::string_view label = label_start == std::string_view::npos ? before : before.substr(label_start + 1);
    if (label.size() < 2) return false;
    if (!std::all_of(label.begin(), label.end(), [](char c) { return is_ascii_alnum(c) || c == '-'; })) return false;
    return std::find(LINK_ENDINGS.begin(), LINK_ENDINGS.end(), ending) != LINK_ENDINGS.end();
}

}  // namespace

// Compares whole words, so a longer word that merely contains a listed one does not match.
bool HardSlurList::contains(std::string_view normalized) const {
    return std::find(words.begin(), words.end(), normalized) != words.end();
}

HardSlurList load_hard_slurs(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) quarn::fatal_contentf("hard-slur list '{}' cannot be read", path.string());
    HardSlurList list;
    std::string line;
    // The count includes skipped lines, so the number in the error message is the one an editor
    // shows.
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        // getline leaves the carriage return of a Windows line ending in place, and it would fail
        // the letters-only test.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        const bool letters_only = std::all_of(line.begin(), line.end(), is_letter);
        if (!letters_only || line.size() < MIN_SLUR_LETTERS || line.size() > MAX_SLUR_LETTERS) {
            quarn::fatal_contentf("hard-slur list '{}' line {}: '{}' is not a word of {} to {} letters a to z",
                                  path.string(), number, line, MIN_SLUR_LETTERS, MAX_SLUR_LETTERS);
        }
        list.words.push_back(std::move(line));
    }
    return list;
}

const HardSlurList& hard_slurs() {
    // Loaded once and kept for the life of the process, so a changed file takes effect only after
    // a restart.
    static const HardSlurList list = load_hard_slurs(std::filesystem::path(HARD_SLURS_PATH));
    return list;
}

std::string normalize(std::string_view text) {
    std::string letters;
    letters.reserve(text.size());
    for (char c : text)
        if (const char f = folded(c)) letters.push_back(f);
    std::string out;
    out.reserve(letters.size());
    // Runs are measured after folding and dropping, so "h3e-ello" becomes "heeello" and then
    // "hello": the three e's are cut to one while the pair of l's stays.
    for (std::size_t i = 0; i < letters.size();) {
        std::size_t run = 1;
        while (i + run < letters.size() && letters[i + run] == letters[i]) ++run;
        out.append(run == 2 ? 2 : 1, letters[i]);
        i += run;
    }
    return out;
}

bool contains_hard_slur(std::string_view line, const HardSlurList& list) {
    std::string spelled;
    std::size_t spelled_words = 0;
    const auto spelled_run_matches = [&] {
        // Folded once more because joining the words can create new runs. The minimum counts
        // words, not the letters left after that.
        const bool hit = spelled_words >= MIN_SPELLED_LETTERS && list.contains(normalize(spelled));
        spelled.clear();
        spelled_words = 0;
        return hit;
    };
    // Whole words are checked before any spelled-out run.
    bool spelled_hit = false;
    for (std::string_view word : quarn::text::split_white_space(line)) {
        const std::string n = normalize(word);
        if (list.contains(n)) return true;
        if (n.size() == 1) {
            spelled += n;
            ++spelled_words;
        } else {
            // The lambda must be called first: it also clears the run, and with the operands
            // swapped an earlier hit would skip it and let separate runs grow together.
            spelled_hit = spelled_run_matches() || spelled_hit;
        }
    }
    return spelled_run_matches() || spelled_hit;
}

bool contains_hard_slur(std::string_view line) { return contains_hard_slur(line, hard_slurs()); }

bool contains_link(std::string_view line) {
    for (std::string_view token : quarn::text::split_white_space(line))
        if (is_link(std::string(token))) return true;
    return false;
}

}  // namespace server::chat_moderation
