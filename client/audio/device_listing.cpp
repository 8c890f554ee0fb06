// Device lists and readable names (see the header).
#include "client/audio/device_listing.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>

#include "foundation/log/log.hpp"

extern char** environ;

namespace client::audio::device_listing {
namespace {

// clean_description tries each entry once, in this order. "X HiFi Analog Stereo" therefore loses
// both endings, while "X Analog Stereo HiFi" loses only the last. The leading space keeps a device
// called just "HiFi" from being emptied.
constexpr std::array<std::string_view, 6> SUFFIXES = {" Analog Stereo", " Analog Mono", " Digital Stereo",
                                                       " Mono Fallback", " Stereo Fallback", " HiFi"};

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
// The size test has to come first: for a text shorter than the suffix the subtraction would wrap
// round and substr would throw.
bool ends_with(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

std::string_view trim(std::string_view s) {
    const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

// Invalid UTF-8 sequences become U+FFFD.
std::string decode_utf8_lossy(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto c = static_cast<unsigned char>(in[i]);
        // The lead byte gives the sequence length; 0 marks a stray continuation byte or a value
        // that cannot start a sequence.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = len > 0 && i + len <= in.size();
        for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(in[i + k]) & 0xC0) == 0x80;
        // C0 and C1 could only begin overlong forms of one-byte characters.
        if (ok && len == 2 && c < 0xC2) ok = false;
        if (ok) {
            out.append(in.substr(i, len));
            i += len;
        } else {
            // Only one byte is skipped, so the bytes after a broken lead are examined again: E2
            // followed by "A" yields U+FFFD and then "A".
            out += "\xEF\xBF\xBD";
            i += 1;
        }
    }
    return out;
}

// The lines are views into the text, which must outlive them. A final newline adds no empty line,
// and a carriage return is dropped only in front of a newline.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    // Reads to the end of the stream instead of asking for a size first, since files under /proc
    // report a size of 0.
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return ss.str();
}

// Last resort for a readable name. "alsa_output.pci-0000_00_1f.3.analog-stereo" loses its prefix
// and the part after the last dot, and ends as "pci 0000 00 1f.3". Names without either prefix
// come back unchanged.
std::string cleaned_raw_name(const std::string& raw) {
    std::string rest;
    if (starts_with(raw, "alsa_output."))
        rest = raw.substr(12);
    else if (starts_with(raw, "alsa_input."))
        rest = raw.substr(11);
    else
        return raw;
    if (const auto dot = rest.rfind('.'); dot != std::string::npos) rest.resize(dot);
    std::replace(rest.begin(), rest.end(), '_', ' ');
    std::replace(rest.begin(), rest.end(), '-', ' ');
    return rest;
}

}  // namespace

const Flavour OUTPUT{"sinks", false, false, "Sink #", "[audio-out]", "output", "client::audio::output_device"};
// PulseAudio also lists a ".monitor" source for each sink, which records what that sink plays;
// monitors are dropped here so they are not offered as microphones.
const Flavour INPUT{"sources", true, true, "Source #", "[voice]", "input", "client::voice_capture"};

std::optional<std::string> run_pactl(const std::vector<std::string>& args) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child, apart from the copy that dup2 places on
    // its standard output.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> owned{"pactl"};
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of owned, so that vector must not change or go away before the
    // spawn.
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "pactl", &actions, nullptr, argv.data(), environ);
    // The parent's write end is closed next, whether or not the spawn worked. While it stayed
    // open, read would not report end of file and every call would run into the deadline.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return std::nullopt;
    }
    std::string out;
    bool timed_out = false;
    // One deadline covers the whole output, so a program that keeps trickling data cannot extend
    // it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    char buf[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int r = ::poll(&p, 1, int(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            timed_out = r == 0;
            if (r < 0) break;
            continue;
        }
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, std::size_t(n));
    }
    ::close(fds[0]);
    // The kill must precede the wait, which would otherwise block for as long as pactl runs. The
    // wait is needed in either case so that no zombie process remains.
    if (timed_out) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// Splits at spaces, commas and colons and returns what follows the first "CARD=":
// "plughw:CARD=PCH,DEV=0" gives "PCH".
std::optional<std::string> card_of(std::string_view raw) {
    std::size_t start = 0;
    while (start <= raw.size()) {
        const std::size_t end = raw.find_first_of(" ,:", start);
        const std::string_view piece = raw.substr(start, end == std::string_view::npos ? raw.npos : end - start);
        if (piece.size() >= 5 && starts_with(piece, "CARD=")) return std::string(piece.substr(5));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

// The lower rank wins when enumerate has several names for one card.
int device_rank(std::string_view raw) {
    if (starts_with(raw, "plughw:")) return 0;
    if (starts_with(raw, "hw:")) return 1;
    if (starts_with(raw, "sysdefault:")) return 2;
    return 3;
}

std::vector<std::string> enumerate(AudioHost& host, const Flavour& f) {
    std::vector<std::string> names;
    if (auto out = run_pactl({"list", std::string(f.pactl_kind), "short"})) {
        const std::string text = decode_utf8_lossy(*out);
        for (std::string_view line : lines_of(text)) {
            // A short listing has tab-separated columns with the name second, so
            // "3<tab>name<tab>driver" is cut down to "name"; lines without a tab are skipped.
            const std::size_t tab = line.find('\t');
            if (tab == std::string_view::npos) continue;
            std::string_view field = line.substr(tab + 1);
            if (const std::size_t second = field.find('\t'); second != std::string_view::npos) field.remove_suffix(field.size() - second);
            if (f.drop_monitors && ends_with(field, ".monitor")) continue;
            names.emplace_back(field);
        }
    }
    // The device layer is asked only when pactl yielded no usable name, so the two sources are
    // never mixed in one list.
    if (names.empty()) {
        if (auto devices = host.devices()) {
            for (const DevicePtr& d : *devices) {
                if (!d || (f.capture ? !d->can_capture() : !d->can_play())) continue;
                if (auto n = d->name()) names.push_back(std::move(*n));
            }
        }
    }
    // Keeps one name per card. From "hw:CARD=PCH,DEV=0", "default" and "plughw:CARD=PCH,DEV=0" the
    // result is "default", then the plughw name. On equal rank the first name stays, so a second
    // DEV of the same card and prefix is dropped.
    std::vector<std::string> without_card;
    std::vector<std::string> cards;
    std::map<std::string, std::string> by_card;
    for (std::string& name : names) {
        auto card = card_of(name);
        if (!card) {
            without_card.push_back(std::move(name));
            continue;
        }
        auto it = by_card.find(*card);
        if (it == by_card.end()) {
            cards.push_back(*card);
            by_card.emplace(*card, std::move(name));
        } else if (device_rank(name) < device_rank(it->second)) {
            it->second = std::move(name);
        }
    }
    // The map is sorted by card, so the separate list is what preserves the order in which cards
    // were first seen. They follow all names without a card.
    for (const std::string& card : cards) without_card.push_back(std::move(by_card[card]));
    return without_card;
}

std::string clean_description(std::string_view text) {
    for (std::string_view suffix : SUFFIXES)
        if (ends_with(text, suffix)) text.remove_suffix(suffix.size());
    return std::string(trim(text));
}

// Tries the sources from best to worst: the pactl description, the ALSA card list, then the tidied
// raw name. Each failure falls through to the next, so there is always a result.
std::string resolve_pretty(const std::string& raw, const Flavour& f, const std::filesystem::path& cards) {
    if (raw == "default") return "Default (system)";
    if (auto out = run_pactl({"list", std::string(f.pactl_kind)})) {
        const std::string text = decode_utf8_lossy(*out);
        const auto lines = lines_of(text);
        const std::string wanted = "Name: " + raw;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // The whole trimmed line must match, so a sink's name does not also match its
            // ".monitor" source.
            if (trim(lines[i]) != wanted) continue;
            std::size_t j = i + 1;
            for (; j < lines.size(); ++j) {
                const std::string_view l = trim(lines[j]);
                if (l.size() < 6) continue;
                if (starts_with(l, f.section_prefix)) {
                    i = j;  // the search for the name goes on from this section
                    break;
                }
                if (l.size() >= 13 && starts_with(l, "Description: ")) return clean_description(l.substr(13));
            }
            // The listing ended without a description for this device, so the search goes on with
            // the card list.
            if (j >= lines.size()) break;
        }
    }
    if (auto card = card_of(raw)) {
        if (auto file = read_file(cards)) {
            const auto lines = lines_of(*file);
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const std::string_view l = lines[i];
                const std::size_t open = l.find('['), close = l.find(']');
                // Demands at least one character between the brackets. Card ids are padded with
                // spaces there, hence the trim before comparing.
                if (open == l.npos || close == l.npos || close < open + 2) continue;
                if (trim(l.substr(open + 1, close - open - 1)) != *card) continue;
                if (i + 1 >= lines.size()) break;
                std::string_view next = trim(lines[i + 1]);
                // The line after the id holds the long name and its location: "HDA Intel PCH at
                // 0xf7d10000 irq 32" becomes "HDA Intel PCH".
                if (const std::size_t at = next.rfind(" at "); at != next.npos) next = next.substr(0, at);
                return clean_description(next);
            }
        }
    }
    return cleaned_raw_name(raw);
}

std::string quote_text(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
                else
                    out += c;
        }
    }
    return out + "\"";
}

void log_devices(AudioHost& host, const Flavour& f) {
    const auto names = enumerate(host, f);
    quarn::log::info(f.log_target, "{} {} devices (deduped): {}", f.log_prefix, f.log_noun, names.size());
    // Each readable name may start pactl again and wait up to 2 s, so the loop is skipped when
    // nobody would receive its lines.
    if (!quarn::log::enabled(quarn::log::Level::Info) && !quarn::log::observing()) return;
    for (const std::string& raw : names)
        quarn::log::info(f.log_target, "{} raw={} pretty={}", f.log_prefix, quote_text(raw), quote_text(resolve_pretty(raw, f)));
}

}  // namespace client::audio::device_listing
