// The console's command interpreter: help, list, reset, and reading or
// setting a tunable or a client variable. Every outcome is a console line.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "client/console/console.hpp"
#include "client/console/console_text.hpp"
#include "client/core/game_struct.hpp"
#include "game/tuning.hpp"
#include "stats/wall_clock.hpp"

namespace client::game_struct {
namespace {

namespace tuning = game::tuning;
using console::fmt;

// A finite decimal number, with its own optional sign; the whole word.
std::optional<float> parse_number(std::string_view word) {
    // from_chars takes a leading '-' but not a leading '+', so one '+' is dropped by hand. A
    // second '+' is refused on the next line, so "+5" parses and "++5" does not.
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    if (word.empty() || word.front() == '+') return std::nullopt;
    float v = 0.0f;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v, std::chars_format::general);
    // The end check refuses trailing characters: "12abc" stops at 'a' and "0x10" stops at 'x'. An
    // out-of-range number such as "1e99" sets ec, and isfinite refuses the words "inf" and "nan",
    // which from_chars itself accepts.
    if (ec != std::errc{} || end != word.data() + word.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// "-d" lowers and "+d" raises the current value; anything else is absolute.
std::optional<float> requested_value(std::string_view word, float current) {
    // The word must not be empty; split_words never yields an empty one. A leading sign always
    // means a step, so "-5" with a current value of 20 gives 15, not -5. The step may carry its
    // own sign: "--5" gives 25. A bare "-" leaves an empty rest, which parse_number refuses.
    if (word.front() == '-' || word.front() == '+') {
        const auto d = parse_number(word.substr(1));
        if (!d) return std::nullopt;
        return word.front() == '-' ? current - *d : current + *d;
    }
    return parse_number(word);
}

// A step can carry a finite value past the float range to infinity; this still brings it back to
// min or max.
float clamp_to(float v, float min, float max) { return std::min(max, std::max(min, v)); }

const tuning::Tunable* find_tunable(std::string_view name) { return tuning::find(name); }

// The tunable is a float used as a switch, and 0.5 is the threshold between off and on.
bool developer_unlocked() { return tuning::SV_DEVELOPER.value() >= 0.5f; }

}  // namespace

// Keeps console_log at 200 lines or fewer by dropping the oldest from the front. A long listing
// can therefore push out its own first lines.
void Game::console_println(std::string line) {
    console_log.push_back(std::move(line));
    if (console_log.size() > console::CONSOLE_LOG_LINES) {
        console_log.erase(console_log.begin(),
                          console_log.begin() + std::ptrdiff_t(console_log.size() - console::CONSOLE_LOG_LINES));
    }
}

// Runs one submitted line. The built-in words are tried first, then the tunables, then the client
// variables, so an earlier group hides an equal name in a later one. Words after the second are
// ignored.
void Game::execute_console_command(std::string_view line) {
    const std::string_view text = console::trim(line);
    if (text.empty()) return;
    // The echo and the log entry come before any parsing, so unknown commands and bad values are
    // recorded as well. The log path is relative and follows the working directory.
    console_println(::fmt::format("] {}", text));
    console::append_tuning_log(console::TUNING_LOG_PATH, text, services.wall_clock->now());

    const std::vector<std::string_view> words = console::split_words(text);
    // There is at least one word here: the text is trimmed and not empty, so it starts with
    // something other than white space. The words are views into the caller's line, which must
    // stay alive and unchanged until this returns.
    const std::string_view first = words[0];
    const std::optional<std::string_view> second = words.size() > 1 ? std::optional(words[1]) : std::nullopt;

    if (first == "help") {
        console_println("commands: <cvar> [val|+d|-d] | list [category] | reset <cvar> | help");
        console_println("every command is logged to tuning.log; categories: grenade weapon movement audio misc client");
        return;
    }
    if (first == "list") {
        std::vector<std::string> lines;
        for (const tuning::Tunable& t : tuning::TUNABLES) {
            const std::string_view category = tuning::group_name(t.group);
            if (!second || *second == category)
                lines.push_back(::fmt::format("  {} = {}  [{}]", t.name, fmt(t.value()), category));
        }
        // Client variables have no group of their own; "client" is a category that exists only in
        // this command.
        if (!second || *second == "client") {
            for (const console::ClSetting& s : console::CL_SETTINGS)
                lines.push_back(::fmt::format("  {} = {}  [client]", s.name, fmt(s.get(settings))));
        }
        // The list can be empty only when a category was given, because without one the client
        // variables are always added. That is what makes reading *second valid here.
        if (lines.empty()) {
            console_println(::fmt::format("no cvars match '{}'", *second));
            return;
        }
        // Each line begins with its name after the same indent, so this orders tunables and client
        // variables together by name.
        std::sort(lines.begin(), lines.end());
        for (std::string& l : lines) console_println(std::move(l));
        return;
    }
    if (first == "reset") {
        if (!second) {
            console_println("usage: reset <cvar>");
            return;
        }
        // Only tunables are looked up, since a ClSetting holds no default to go back to.
        const tuning::Tunable* t = find_tunable(*second);
        if (!t) {
            console_println(::fmt::format("unknown cvar '{}'", *second));
            return;
        }
        // The default takes the same route as a typed value, so the locks and the server request
        // apply to a reset too.
        apply_console_set(t->name, t->default_value);
        return;
    }

    if (const tuning::Tunable* t = find_tunable(first)) {
        if (!second) {
            console_println(::fmt::format("{} = {} (default {}, range [{}, {}]) \u2014 {}", t->name, fmt(t->value()),
                                          fmt(t->default_value), fmt(t->min), fmt(t->max), t->description));
            return;
        }
        // A step is worked out here against the value this client holds now, so a server receives
        // the absolute result: with 1.5 held, "+0.5" sends 2.
        const auto value = requested_value(*second, t->value());
        if (!value) {
            console_println(::fmt::format("bad value '{}'", *second));
            return;
        }
        apply_console_set(t->name, *value);
        return;
    }
    if (const console::ClSetting* s = console::find_cl_setting(first)) {
        if (!second) {
            console_println(::fmt::format("{} = {} (range [{}, {}]) \u2014 {}", s->name, fmt(s->get(settings)),
                                          fmt(s->min), fmt(s->max), s->help));
            return;
        }
        const auto value = requested_value(*second, s->get(settings));
        if (!value) {
            console_println(::fmt::format("bad value '{}'", *second));
            return;
        }
        // The setter stores what it is given, so the range has to be applied first. With cl_fov at
        // 90, "+50" asks for 140 and stores 120.
        const float stored = clamp_to(*value, s->min, s->max);
        s->set(settings, stored);
        // The new value is already in the settings at this point. A failed save only changes the
        // message; the value stays in use for the running game.
        if (auto saved = settings.save(); !saved) {
            console_println(::fmt::format("{} = {} (not saved: {})", s->name, fmt(stored), saved.error()));
        } else {
            console_println(::fmt::format("{} = {} (saved)", s->name, fmt(stored)));
        }
        return;
    }
    console_println(::fmt::format("unknown command or cvar '{}'", first));
}

// Changes a tunable by one of two routes. A replicated one is only requested from the server, and
// nothing is stored here; a local one goes through server_apply. Each path prints exactly one
// line.
void Game::apply_console_set(std::string_view name, float value) {
    const tuning::Tunable* t = find_tunable(name);
    if (!t) {
        console_println(::fmt::format("unknown cvar '{}'", name));
        return;
    }
    if (t->replicated()) {
        // This test stands before the lock test so that sv_developer gets its own message,
        // whatever its current value and whether or not there is a connection.
        if (t->name == tuning::SV_DEVELOPER.name) {
            console_println("sv_developer is server-owned \u2014 set it on the host server");
            return;
        }
        // Uses the client's own view of sv_developer to answer at once, without sending a request.
        if (t->developer_only() && !developer_unlocked()) {
            console_println(::fmt::format(
                "'{}' is locked (sv_developer is 0) \u2014 only a dev/host-map server can change it", t->name));
            return;
        }
        if (!network) {
            console_println("not connected \u2014 can't change a replicated cvar");
            return;
        }
        // The value goes out without a clamp on this side, and the message says "sent" because the
        // outcome is not known yet.
        send_reliable_to_server(messages::ClientMessage::SetCvar{std::string(t->name), value});
        console_println(::fmt::format("{} -> {} (sent to server)", t->name, fmt(value)));
        return;
    }
    // Local: the same gate and clamp as the server's own setter.
    const auto stored = tuning::server_apply(t->name, value);
    if (!stored) {
        if (stored.error() == tuning::TunableApplyError::DeveloperLocked) {
            console_println(
                ::fmt::format("'{}' is locked (sv_developer is 0) \u2014 dev/host-map server only", t->name));
        } else {
            console_println(::fmt::format("bad value '{}'", fmt(value)));
        }
        return;
    }
    // Prints the value server_apply returned rather than the one asked for, so a clamp shows up in
    // the console.
    console_println(::fmt::format("{} = {}", t->name, fmt(*stored)));
}

}  // namespace client::game_struct
