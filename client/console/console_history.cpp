// The console's input aids: completion of the first word and the history of
// submitted lines.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "client/console/console.hpp"
#include "client/console/console_text.hpp"
#include "client/core/game_struct.hpp"
#include "game/tuning.hpp"

namespace client::game_struct {
namespace {

constexpr std::size_t MAX_SUGGESTIONS = 12;
constexpr std::size_t MAX_HISTORY = 100;
constexpr std::array<std::string_view, 3> COMMAND_WORDS = {"help", "list", "reset"};

}  // namespace

std::vector<std::string> Game::console_suggestions(std::string_view input) const {
    std::vector<std::string> out;
    // Any white space, even in front, ends completion, because only the first word is completed.
    if (console::trim(input).empty() || console::holds_white_space(input)) return out;
    const auto consider = [&](std::string_view candidate) {
        if (candidate.starts_with(input)) out.emplace_back(candidate);
    };
    for (std::string_view word : COMMAND_WORDS) consider(word);
    for (const game::tuning::Tunable& t : game::tuning::TUNABLES) consider(t.name);
    for (const console::ClSetting& s : console::CL_SETTINGS) consider(s.name);
    // Sorting brings equal names together, which unique needs, and makes the cut below keep the
    // first 12 in alphabetical order.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    if (out.size() > MAX_SUGGESTIONS) out.resize(MAX_SUGGESTIONS);
    return out;
}

// Moves the selection while there are suggestions and otherwise walks the history, where a
// negative delta goes to older lines. In the history only the sign of delta counts: one entry per
// call.
void Game::console_suggest_move(std::int32_t delta) {
    const std::vector<std::string> list = console_suggestions(console_input);
    if (!list.empty()) {
        const auto n = std::int64_t(list.size());
        // The stored selection may be left over from a longer list, so it is limited to the
        // current one.
        const auto sel = std::int64_t(std::min(console_suggest_sel, list.size() - 1));
        // Wraps both ways. The signed type and the added n matter because % keeps the sign: with 3
        // entries, 0 and -1 give -1, then 2, the last entry.
        console_suggest_sel = std::size_t(((sel + delta) % n + n) % n);
        return;
    }
    if (delta < 0) {
        if (console_history.empty()) return;
        // The first step back starts at the newest line, and the oldest line repeats once reached.
        const std::size_t pos = console_history_pos ? (*console_history_pos == 0 ? 0 : *console_history_pos - 1)
                                                    : console_history.size() - 1;
        console_history_pos = pos;
        console_input = console_history[pos];
        return;
    }
    // Not in the history, so there is nothing newer and the typed text stays.
    if (!console_history_pos) return;
    // Stepping past the newest line leaves the history with an empty input.
    if (*console_history_pos + 1 >= console_history.size()) {
        console_history_pos.reset();
        console_input.clear();
        return;
    }
    console_history_pos = *console_history_pos + 1;
    console_input = console_history[*console_history_pos];
}

// Fills in the chosen name with its current value, ready for editing. The space after the name
// also ends completion, since console_suggestions returns nothing for input with white space.
void Game::console_accept_suggestion() {
    const std::vector<std::string> list = console_suggestions(console_input);
    if (list.empty()) return;
    const std::string& entry = list[std::min(console_suggest_sel, list.size() - 1)];
    if (const game::tuning::Tunable* t = game::tuning::find(entry)) {
        console_input = ::fmt::format("{} {}", entry, console::fmt(t->value()));
    } else if (const console::ClSetting* s = console::find_cl_setting(entry)) {
        console_input = ::fmt::format("{} {}", entry, console::fmt(s->get(settings)));
    } else {
        console_input = ::fmt::format("{} ", entry);
    }
    console_suggest_sel = 0;
    console_history_pos.reset();
}

void Game::console_push_history(std::string_view line) {
    const std::string_view text = console::trim(line);
    if (text.empty()) return;
    // Only a direct repeat is dropped: "a", "b", "a" keeps all three.
    if (!console_history.empty() && console_history.back() == text) return;
    console_history.emplace_back(text);
    if (console_history.size() > MAX_HISTORY) {
        console_history.erase(console_history.begin(),
                              console_history.begin() + std::ptrdiff_t(console_history.size() - MAX_HISTORY));
    }
}

}  // namespace client::game_struct
