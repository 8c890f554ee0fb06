/*
 * Writes and compares the per-second snapshots of a simulated run. A caller asks whether a second
 * is due, gathers the lines in StateDumpLines and appends their text to the dump file;
 * first_dump_difference later walks two such texts side by side.
 */
#include "client/test_input/state_dump.hpp"

#include <fstream>

#include <fmt/core.h>

#include "client/test_input/debug_text.hpp"
#include "client/test_input/sim_clock.hpp"
#include "foundation/log/log.hpp"

namespace client::test_input {
namespace {

constexpr std::string_view LOG_STATE_DUMP = "client::test_input::state_dump";

// 64-bit FNV-1a. Differing digests prove that the texts differ.
std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

struct HarnessDigests {
    StateDumpLines& lines;
    template <class T, class... Rule>
    void field(std::string_view name, const T& member, Rule...) {
        // The script itself never changes during a run.
        if (name == "scenario") return;
        json_fields::DebugOut out;
        json_fields::append_debug(out, member);
        lines.add(name, fmt::format("{:016x}", fnv1a(out.text)));
    }
};

std::string_view line_field(std::string_view line, std::size_t skip) {
    // Without a space, find gives npos and the added 1 wraps to 0, so nothing is removed. In "12
    // 768 kills ab", skip 2 gives "kills".
    for (std::size_t i = 0; i < skip; ++i) line.remove_prefix(std::min(line.size(), line.find(' ') + 1));
    return line.substr(0, line.find(' '));
}

std::string_view next_line(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return line;
}

}  // namespace

std::optional<std::int64_t> state_dump_second_due() {
    // Starts at -1 so that second 0 is due. A jump from second 3 to 7 yields 7 alone.
    static std::int64_t last = -1;
    const std::optional<std::chrono::nanoseconds> elapsed = simulated_elapsed();
    if (!elapsed) return std::nullopt;
    const std::int64_t second = std::chrono::duration_cast<std::chrono::seconds>(*elapsed).count();
    if (second <= last) return std::nullopt;
    last = second;
    return second;
}

void StateDumpLines::add(std::string_view field, std::string_view value) {
    text_ += fmt::format("{} {} {} {}\n", second_, tick_, field, value);
}

void StateDumpLines::add_harness(const TestInputPlayer& player) {
    HarnessDigests digests{*this};
    // The visitor takes members by const reference and only reads them.
    const_cast<TestInputPlayer&>(player).describe(digests);
}

void append_state_dump(const std::string& text) {
    static bool warned = false;
    std::ofstream out(std::string(STATE_DUMP_FILE), std::ios::app | std::ios::binary);
    out << text;
    // Flushed before the check, since a failed write may show only once the buffer empties.
    out.flush();
    if (!out && !warned) {
        warned = true;
        quarn::log::warn(LOG_STATE_DUMP, "cannot write {}; the run goes on without it", STATE_DUMP_FILE);
    }
}

std::optional<std::string> first_dump_difference(std::string_view a, std::string_view b) {
    while (!a.empty() || !b.empty()) {
        // An exhausted dump goes on giving empty lines, so the shorter dump differs at its first
        // missing line, shown as "<end>".
        const std::string_view la = next_line(a);
        const std::string_view lb = next_line(b);
        if (la == lb) continue;
        // Name the place by whichever line has one.
        const std::string_view at = la.empty() ? lb : la;
        return fmt::format("second {} tick {} field {}: '{}' vs '{}'", line_field(at, 0), line_field(at, 1),
                           line_field(at, 2), la.empty() ? "<end>" : la, lb.empty() ? "<end>" : lb);
    }
    return std::nullopt;
}

}  // namespace client::test_input
