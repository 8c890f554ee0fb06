// The command log: read whole, one entry appended, the newest 1000 lines
// written back atomically.
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <system_error>
#include <vector>

#include "client/console/console.hpp"
#include "foundation/log/log.hpp"
#include "foundation/platform/file.hpp"
#include "game/protocol/wire.hpp"

namespace client::console {
namespace {

// The target name given to this log's own diagnostic messages.
constexpr std::string_view LOG_TUNING_LOG = "client::console";

// The whole log, or empty text when there is none to keep. A log that is not
// UTF-8 is renamed aside rather than overwritten.
std::string read_log(const std::filesystem::path& path) {
    auto text = quarn::read_file(path);
    // A failed read counts as an empty log, which is how the first command comes to create the
    // file.
    if (!text) return {};
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
    if (game::protocol::wire::valid_utf8(bytes)) return std::move(*text);
    std::filesystem::path backup = path;
    // += extends the file name itself, giving "tuning.log.bak"; /= would add a path component.
    backup += ".bak";
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing, so a failed rename
    // ends in a warning and not in an exception from a console command.
    std::filesystem::rename(path, backup, ec);
    if (ec) {
        quarn::log::warn(LOG_TUNING_LOG, "{} is not UTF-8 and could not be set aside: {}", path.string(), ec.message());
    } else {
        quarn::log::warn(LOG_TUNING_LOG, "{} is not UTF-8; kept as {}", path.string(), backup.string());
    }
    return {};
}

// Returns copies, not views, because the caller passes a temporary string that is gone after the
// statement. "a\r\nb" gives "a" and "b"; a final line feed adds no empty line, while a blank line
// in the middle is kept.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, lf - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        start = lf + 1;
    }
    return lines;
}

}  // namespace

std::string utc_timestamp(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    // floor rounds towards the past, and the clamp below then keeps the count from going negative.
    // 90061 seconds split into one day and 01:01:01, which prints as "1970-01-02 01:01:01".
    auto secs = floor<seconds>(now).time_since_epoch();
    if (secs.count() < 0) secs = seconds{0};
    const sys_days day = floor<days>(sys_seconds{secs});
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> tod{sys_seconds{secs} - day};
    return ::fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", int(ymd.year()), unsigned(ymd.month()),
                         unsigned(ymd.day()), tod.hours().count(), tod.minutes().count(), tod.seconds().count());
}

// Every call reads and rewrites the whole file, so its cost grows with the log up to the line
// limit.
void append_tuning_log(const std::filesystem::path& path, std::string_view command,
                       std::chrono::system_clock::time_point now) {
    std::vector<std::string> lines = split_lines(read_log(path));
    lines.push_back(::fmt::format("[{}] {}", utc_timestamp(now), command));
    // The new entry is already counted, so a full log of 1000 lines makes 1001, first is 1, and
    // the oldest line is left out.
    const std::size_t first = lines.size() > TUNING_LOG_LINES ? lines.size() - TUNING_LOG_LINES : 0;
    std::string out;
    for (std::size_t i = first; i < lines.size(); ++i) {
        out += lines[i];
        out += '\n';
    }
    // The caller is not told of a failure; it appears only as a debug message, and the command
    // still runs.
    if (auto written = quarn::write_file_atomic(path, out); !written) {
        quarn::log::debug(LOG_TUNING_LOG, "tuning.log not written: {}", written.error().message);
    }
}

}  // namespace client::console
