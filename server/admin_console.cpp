/*
 * Turns lines typed at the console into AdminCommand values, and finds maps on disk by name. The
 * reader loop prompts, takes a line and parses it into a command, a message or a blank. Commands
 * leave through the sender, so no game state is touched on the reader's thread; messages go
 * straight back to the error descriptor. The loop ends at end of input, on a read error, or when a
 * message cannot be written or a command cannot be sent. The map functions at the end do not
 * depend on the reader and look only at the file system.
 */
#include "server/admin_console.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>

#include "foundation/ron/utf8.hpp"
#include "foundation/util/white_space.hpp"

namespace server::admin {
namespace {

namespace cmd = admin_command;
namespace utf8 = quarn::ron::utf8;
using quarn::text::trim_white_space;

constexpr std::string_view PROMPT = "admin> ";
constexpr std::string_view UNICODE_ERROR = "stream did not contain valid UTF-8";

// Byte offsets of the first and the last white-space character, and the
// length of each.
struct SpaceAt {
    std::size_t at = std::string_view::npos;
    std::size_t length = 0;
};

// Walks whole UTF-8 characters, because white space outside ASCII takes several bytes. Callers
// skip the separator by its length, not by one byte.
SpaceAt find_space(std::string_view s, bool last) {
    SpaceAt found;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t next = i;
        const auto c = utf8::decode(s, next);
        if (!c) {
            // A byte that does not decode is stepped over alone, and the search goes on at the
            // next one.
            ++i;
            continue;
        }
        if (quarn::text::is_white_space(*c)) {
            found = {i, next - i};
            // For the last white space the walk goes on to the end, and each later find replaces
            // the earlier one.
            if (!last) return found;
        }
        i = next;
    }
    return found;
}

SpaceAt first_space(std::string_view s) { return find_space(s, false); }
SpaceAt last_space(std::string_view s) { return find_space(s, true); }

// Changes only A to Z and ignores the locale; the bytes of non-ASCII characters lie outside that
// range and pass through as they are.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Kept as 64 bits to serve as parse_unsigned's limit. A number accepted under it fits in 32 bits,
// so the casts that follow lose nothing.
constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

ParsedLine command(AdminCommand::Variant value) { return AdminCommand{std::move(value)}; }
ParsedLine message(std::string text) { return Message{std::move(text)}; }

// The rest split at its last white space into a trimmed head and the last
// token; none when either part is empty.
std::optional<std::pair<std::string_view, std::string_view>> split_last(std::string_view rest) {
    // Splitting at the last space lets a name contain spaces: "Big Joe 500" gives "Big Joe" and
    // "500". A lone "500" has no space and gives none.
    const SpaceAt space = last_space(rest);
    if (space.at == std::string_view::npos) return std::nullopt;
    const std::string_view head = trim_white_space(rest.substr(0, space.at));
    const std::string_view last = rest.substr(space.at + space.length);
    if (head.empty() || last.empty()) return std::nullopt;
    return std::pair{head, last};
}

ParsedLine parse_ban(std::string_view rest) {
    if (rest.empty()) return message("usage: ban <id|name> [reason]");
    // Splits at the first space, unlike money and team_switch, because the reason may hold spaces.
    // "ban Big Joe spam" targets "Big" with the reason "Joe spam", so a player with a spaced name
    // is better given by id.
    const SpaceAt space = first_space(rest);
    if (space.at == std::string_view::npos) return command(cmd::Ban{std::string(rest), "banned by admin"});
    // The reason stays exactly as typed after the one separating character.
    return command(cmd::Ban{std::string(rest.substr(0, space.at)), std::string(rest.substr(space.at + space.length))});
}

ParsedLine parse_money(std::string_view rest) {
    constexpr std::string_view usage = "usage: money <id|name> <amount>";
    const auto parts = split_last(rest);
    if (!parts) return message(std::string(usage));
    // Only the 32-bit range is checked here; the money ceiling is applied when the command runs.
    const auto amount = parse_unsigned(parts->second, U32_MAX);
    if (!amount) return message(std::string(usage));
    return command(cmd::Money{std::string(parts->first), static_cast<std::uint32_t>(*amount)});
}

ParsedLine parse_team_switch(std::string_view rest) {
    const auto parts = split_last(rest);
    if (!parts) return message("usage: team_switch <id|name> <red|blue>");
    const auto team = parse_team(parts->second);
    if (!team) return message("team must be red or blue");
    return command(cmd::TeamSwitch{std::string(parts->first), *team});
}

ParsedLine parse_team_size(std::string_view rest) {
    const auto size = parse_unsigned(rest, U64_MAX);
    if (!size) return message("usage: team_size <n>");
    // Zero is a valid number, so it gets its own message and not the usage line.
    if (*size == 0) return message("team_size must be > 0");
    return command(cmd::TeamSize{*size});
}

// A command whose whole rest is its one non-empty text.
template <class Command>
ParsedLine whole_rest(std::string_view rest, std::string_view usage) {
    // The rest arrives trimmed, so a command followed only by spaces counts as having no argument.
    if (rest.empty()) return message(std::string(usage));
    return command(Command{std::string(rest)});
}

template <class Command>
ParsedLine with_team(std::string_view rest, std::string_view usage) {
    const auto team = parse_team(rest);
    if (!team) return message(std::string(usage));
    return command(Command{*team});
}

// Expects the word already in lower case and compares it whole, so abbreviations work only where
// listed. Commands without arguments ignore the rest: "status now" runs status.
ParsedLine build(std::string_view word, std::string_view rest) {
    auto is = [&](std::initializer_list<std::string_view> words) {
        return std::find(words.begin(), words.end(), word) != words.end();
    };
    if (is({"help", "h", "?"})) return command(cmd::Help{});
    if (is({"list", "ls", "players"})) return command(cmd::List{});
    if (is({"status", "info"})) return command(cmd::Status{});
    if (is({"maps"})) return command(cmd::Maps{});
    if (is({"say"})) return whole_rest<cmd::Say>(rest, "usage: say <message>");
    if (is({"kick"})) return whole_rest<cmd::Kick>(rest, "usage: kick <id|name>");
    if (is({"ban"})) return parse_ban(rest);
    if (is({"unban"})) return whole_rest<cmd::Unban>(rest, "usage: unban <user_id|name>");
    if (is({"suspicion", "sus"})) return command(cmd::Suspicion{});
    if (is({"changelevel", "map"}))
        return whole_rest<cmd::ChangeLevel>(rest, "usage: changelevel <map_name> (see `maps`)");
    if (is({"restart_match", "restartmatch"})) return command(cmd::RestartMatch{});
    if (is({"restart_round", "restartround", "restart"})) return command(cmd::RestartRound{});
    if (is({"end_round", "endround"})) return with_team<cmd::EndRound>(rest, "usage: end_round <red|blue>");
    if (is({"halftime"})) return command(cmd::HalfTime{});
    if (is({"end_match", "endmatch"})) return with_team<cmd::EndMatch>(rest, "usage: end_match <red|blue>");
    if (is({"money"})) return parse_money(rest);
    if (is({"money_all", "moneyall"})) {
        const auto amount = parse_unsigned(rest, U32_MAX);
        if (!amount) return message("usage: money_all <amount>");
        return command(cmd::MoneyAll{static_cast<std::uint32_t>(*amount)});
    }
    if (is({"slay", "kill"})) return whole_rest<cmd::Slay>(rest, "usage: slay <id|name>");
    if (is({"team_switch", "teamswitch", "switch_team", "switchteam"})) return parse_team_switch(rest);
    if (is({"team_size", "teamsize"})) return parse_team_size(rest);
    if (is({"skip_round", "skipround"})) return command(cmd::SkipRound{});
    if (is({"force_start", "forcestart"})) return command(cmd::ForceStart{});
    return message("unknown command '" + std::string(word) + "' \u2014 try `help`");
}

// ---- The reader

std::mutex& standard_input_lock() {
    // Created on first use, which the language makes thread-safe, and shared by all readers
    // whatever descriptor they read.
    static std::mutex lock;
    return lock;
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            // A signal interrupted the call before anything was written, so the same bytes are
            // tried again.
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take fewer bytes than offered; the loop goes on with what is left.
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Lines from a descriptor, with their terminator and one "\r" before it
// removed; a last line without a terminator still counts.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}

    struct Eof {};
    struct Failed {
        std::string description;
    };
    using Result = std::variant<std::string, Eof, Failed>;

    // Returns one line per call and keeps the surplus. If reads bring "li" and then "st\nmaps\n",
    // the first call returns "list" and the next returns "maps" without reading again.
    Result next() {
        for (;;) {
            const std::size_t end = buffer_.find('\n', scanned_);
            if (end != std::string::npos) return take(end + 1);
            // The buffer holds no line end up to here, so after the next read only the new bytes
            // are searched.
            scanned_ = buffer_.size();
            // After the end of input there are no more reads: leftover text is handed out as the
            // last line, and the call after that gives Eof.
            if (ended_) {
                if (buffer_.empty()) return Eof{};
                return take(buffer_.size());
            }
            std::array<char, 4096> chunk;
            const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return Failed{std::strerror(errno)};
            }
            if (n == 0) ended_ = true;
            buffer_.append(chunk.data(), static_cast<std::size_t>(n));
        }
    }

private:
    Result take(std::size_t length) {
        std::string line = buffer_.substr(0, length);
        buffer_.erase(0, length);
        // What remains has not been searched and may already hold a complete line, so the search
        // must start again from the front.
        scanned_ = 0;
        // A line that is not valid UTF-8 counts as a read failure, which ends the reader in
        // handle_line.
        if (!utf8::valid(line)) return Failed{std::string(UNICODE_ERROR)};
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }

    int fd_;
    std::string buffer_;
    std::size_t scanned_ = 0;
    bool ended_ = false;
};

enum class Step { Next, Stop };

Step handle_line(LineReader& reader, int error_fd, quarn::Sender<AdminCommand>& sender) {
    // Held through the blocking read and until the line is dealt with, so two readers cannot split
    // the input between them in the middle of a line.
    std::lock_guard lock(standard_input_lock());
    LineReader::Result got = reader.next();
    if (std::holds_alternative<LineReader::Eof>(got)) return Step::Stop;
    if (const auto* failed = std::get_if<LineReader::Failed>(&got)) {
        write_all(error_fd, "[admin] stdin read error: " + failed->description + "\n");
        return Step::Stop;
    }
    ParsedLine parsed = parse_admin_line(std::get<std::string>(got));
    // A message that cannot be written, or below it a command that cannot be sent, stops the loop.
    if (const auto* text = std::get_if<Message>(&parsed))
        return write_all(error_fd, "[admin] " + text->text + "\n") ? Step::Next : Step::Stop;
    if (auto* command = std::get_if<AdminCommand>(&parsed))
        return sender.send(std::move(*command)) ? Step::Next : Step::Stop;
    // A blank line does nothing and leads to a fresh prompt.
    return Step::Next;
}

}  // namespace

// Kept by hand apart from build, so a new or renamed command has to be changed in both. The short
// aliases are not listed.
const std::string_view HELP_TEXT =
    "admin commands (beta console):\n"
    " help show this text\n"
    " list list connected players (id, name, team, hp, $, kda)\n"
    " status server map, phase, round, scores, player count\n"
    " maps list available .glb maps in data/maps/\n"
    " say <message> broadcast chat from 'Server'\n"
    " kick <id|name> kick a player\n"
    " ban <id|name> [reason] permanent ban (identity + machine MAC), then kick\n"
    " unban <user_id|name> remove ALL bans for a user (stats-DB user id or exact name)\n"
    " suspicion moderation overview: reports + anticheat flags (14d)\n"
    " changelevel <map> switch map; all players stay connected\n"
    " restart_match scores 0-0, round 1, respawn everyone\n"
    " restart_round advance to a fresh round (scores preserved)\n"
    " end_round <red|blue> force current round winner\n"
    " halftime swap sides and start a fresh round\n"
    " end_match <red|blue> declare match over with given winner\n"
    " money <id|name> <amt> SET a player's money to exactly <amt>\n"
    " money_all <amt> SET every player's money to <amt>\n"
    " slay <id|name> instantly kill a player\n"
    " team_switch <id|name> <red|blue> force a team change (kills + respawns them)\n"
    " team_size <n> live-resize the per-team cap (refuses shrink below current pop)\n"
    " skip_round force current round into RoundEnd (no winner)\n"
    " force_start comp-only: bypass ready-up, start match with current roster\n";

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
    // One leading plus is accepted: "+5" is 5, while "++5" and "-5" fail the digit test.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports values beyond 64 bits; the last test applies the caller's own limit,
    // which is itself allowed.
    if (error != std::errc{} || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

bool write_to_standard_error(std::string_view text) { return write_all(STDERR_FILENO, text); }

std::optional<game::Team> parse_team(std::string_view text) {
    const std::string word = ascii_lower(trim_white_space(text));
    if (word == "red" || word == "r") return game::Team::Red;
    if (word == "blue" || word == "b") return game::Team::Blue;
    return std::nullopt;
}

ParsedLine parse_admin_line(std::string_view line) {
    // Trimming first means that the first space found must end the command word: "  Kick  Bob "
    // gives the word "kick" and the rest "Bob".
    const std::string_view trimmed = trim_white_space(line);
    if (trimmed.empty()) return Blank{};
    const SpaceAt space = first_space(trimmed);
    std::string_view word = trimmed;
    std::string_view rest;
    if (space.at != std::string_view::npos) {
        word = trimmed.substr(0, space.at);
        // Several spaces may follow the word, so the rest is trimmed again.
        rest = trim_white_space(trimmed.substr(space.at + space.length));
    }
    // Every command word is short ASCII, so a longer word never matches.
    return build(ascii_lower(word), rest);
}

void print_prompt() { (void)write_to_standard_error(PROMPT); }

void run_admin_reader(int input_fd, int error_fd, quarn::Sender<AdminCommand> sender) {
    LineReader reader(input_fd);
    (void)write_all(error_fd, PROMPT);
    while (handle_line(reader, error_fd, sender) == Step::Next) (void)write_all(error_fd, PROMPT);
}

std::thread start_admin_reader(int input_fd, int error_fd, quarn::Sender<AdminCommand> sender) {
    // The sender is moved into the new thread. The caller must join or detach the returned thread,
    // since destroying a joinable one ends the program.
    return std::thread(run_admin_reader, input_fd, error_fd, std::move(sender));
}

void spawn_stdin_admin_reader(quarn::Sender<AdminCommand> sender) {
    // Detached because the thread spends its time in a blocking read, and a join would wait until
    // the input ends.
    start_admin_reader(STDIN_FILENO, STDERR_FILENO, std::move(sender)).detach();
}

// ---- Maps

namespace {

// In order of preference: a folder with both files resolves to the baked one.
constexpr std::array<std::string_view, 2> MAP_FILES{"map_baked.glb", "map.glb"};

void scan_root(const std::filesystem::path& root, std::string_view prefix, bool skip_hidden,
               std::vector<std::string>& names) {
    // A root that is missing or cannot be opened adds no names and raises no error.
    std::error_code ec;
    std::filesystem::directory_iterator it(root, ec);
    if (ec) return;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        const std::filesystem::directory_entry& entry = *it;
        // Separate from the error of the walk, so one entry that cannot be examined is skipped and
        // the scan goes on.
        std::error_code kind_error;
        if (!entry.is_directory(kind_error)) continue;
        const std::string name = entry.path().filename().string();
        // Names that are not UTF-8 are left out, since the console accepts only UTF-8 lines and
        // nobody could type them. The underscore rule applies to the maps root only.
        if (!utf8::valid(name) || (skip_hidden && name.starts_with('_'))) continue;
        const bool holds_map = std::any_of(MAP_FILES.begin(), MAP_FILES.end(), [&](std::string_view file) {
            std::error_code exists_error;
            return std::filesystem::exists(entry.path() / file, exists_error);
        });
        if (holds_map) names.push_back(std::string(prefix) + name);
    }
}

}  // namespace

std::vector<std::string> scan_available_maps(const MapRoots& roots) {
    std::vector<std::string> names;
    scan_root(roots.maps, "", true, names);
    scan_root(roots.tests, "_tests/", false, names);
    // Directory order is unspecified, so the names are sorted by byte value, which puts "_tests/"
    // after capitals and before small letters.
    std::sort(names.begin(), names.end());
    return names;
}

std::filesystem::path resolve_map_name(std::string_view map, const MapRoots& roots) {
    // A name ending in .glb is taken as a path to the file itself: it is neither joined to a root
    // nor checked here.
    if (map.ends_with(".glb")) return std::filesystem::path(map);
    std::vector<std::filesystem::path> candidates;
    // The maps root is tried in full before the tests root, so a name found in both resolves to
    // the one under maps.
    for (const auto* root : {&roots.maps, &roots.tests})
        for (std::string_view file : MAP_FILES) candidates.push_back(*root / map / file);
    for (const auto& candidate : candidates) {
        std::error_code ec;
        if (std::filesystem::exists(candidate, ec)) return candidate;
    }
    // With no match the first candidate is still returned, which gives the caller a path to name
    // in its error; the caller must check that it exists.
    return candidates.front();
}

}  // namespace server::admin
