#pragma once
// A scripted run's state at each simulated second, one line per field, so
// that two plays of the same run can be compared line by line: where they
// part, the line names the second, the tick and the field.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace client {
struct TestInputPlayer;
}

namespace client::test_input {

// The file a client on the injected clock writes in its working folder.
inline constexpr std::string_view STATE_DUMP_FILE = "state-dump.txt";

// The simulated second to dump now, once per second and only on the
// injected clock; nothing otherwise.
std::optional<std::int64_t> state_dump_second_due();

// Lines "<second> <tick> <field> <value>" for one snapshot.
class StateDumpLines {
public:
    StateDumpLines(std::int64_t second, std::uint64_t tick) : second_(second), tick_(tick) {}
    void add(std::string_view field, std::string_view value);
    // Each field of the harness record with a digest of its text (the
    // records grow with the run; a digest keeps the file small).
    void add_harness(const TestInputPlayer& player);
    const std::string& text() const { return text_; }

private:
    std::int64_t second_;
    std::uint64_t tick_;
    std::string text_;
};

// Appends to STATE_DUMP_FILE; a failing write is logged once and the run
// goes on.
void append_state_dump(const std::string& text);

// Where two dumps first part: "second S tick T field F: 'a' vs 'b'", or
// nothing when they are the same.
std::optional<std::string> first_dump_difference(std::string_view a, std::string_view b);

}  // namespace client::test_input
