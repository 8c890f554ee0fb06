/*
 * Turns specially named scene nodes into looping sounds and mixes them by listener position. At
 * load, the scene graph is walked for marker nodes, every name is parsed and checked, and then
 * each marker is swapped for a sound node that starts silent. What survives is a list holding each
 * zone's box, gain ceiling and sound handle. The per-frame step reads that list, works out a
 * target gain per zone and eases the sound towards it, so load must have run first. A content
 * error found while loading ends the program instead of leaving a zone out.
 */
#include "client/audio/ambient_sounds.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <glm/geometric.hpp>

#include "client/audio/audio_gains.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/sound/sound.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"

namespace client::ambient_sounds {

namespace {

constexpr std::string_view LOG_AMBIENT_SOUNDS = "client::ambient_sounds";
constexpr std::string_view TAG = "ambience_";
// Relative path, so it resolves against the working directory; the process must already have
// entered the data folder.
constexpr std::string_view FOLDER = "data/sounds/ambience";

// An empty view gives false, so a name ending in a bare dot keeps it and a lone sign is no number.
bool is_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Letters, digits, '_', '-', '.', and no "..": the stem becomes a path.
bool is_plain_file_name(std::string_view s) {
    // An empty view passes both tests, which is why the caller rejects an empty stem first.
    if (s.find("..") != std::string_view::npos) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    });
}

// Accepts one optional sign followed by digits only; anything else, a lone "-" included, gives no
// value.
std::optional<std::int32_t> parse_i32(std::string_view s) {
    std::string_view body = s;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (!is_digits(body)) return std::nullopt;
    std::int64_t v = 0;
    for (char c : body) {
        v = v * 10 + (c - '0');
        // Allows one above the maximum so that 2147483648 can still become -2147483648 once
        // negated. Leaving here also keeps a long run of digits from overflowing the 64-bit total.
        if (v > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1) return std::nullopt;
    }
    if (negative) v = -v;
    // Rejects a positive 2147483648, which the looser limit in the loop let through.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return std::int32_t(v);
}

std::optional<Easing> parse_easing(std::string_view s) {
    if (s == "soft") return Easing::Soft;
    if (s == "medium") return Easing::Medium;
    if (s == "hard") return Easing::Hard;
    if (s == "instant") return Easing::Instant;
    if (s == "default") return Easing::Default;
    return std::nullopt;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::int32_t bucket_of(float gain) {
    const double b = std::round(double(gain) * 20.0);
    if (std::isnan(b)) return 0;
    return std::int32_t(std::clamp(b, double(std::numeric_limits<std::int32_t>::min()),
                                   double(std::numeric_limits<std::int32_t>::max())));
}

// Copies the name and world box out of the marker node, since both are still needed when the node
// is about to be removed.
struct Candidate {
    std::string name;
    quarn::PoolHandle<quarn::Node> node;
    quarn::BoundingBox aabb;
};

}  // namespace

// For "ambience_-10_soft_outdoor_wind.001" the numeric suffix goes first, then the text after the
// tag splits into "-10", "soft", "outdoor" and "wind", giving -10, Soft and "outdoor_wind". Text
// before the tag is ignored. Only a final dot followed by digits alone is cut, so a stem cannot
// itself end that way.
std::expected<ParsedName, std::string> parse_marker_name(std::string_view n) {
    if (const auto dot = n.rfind('.'); dot != std::string_view::npos && is_digits(n.substr(dot + 1)))
        n = n.substr(0, dot);
    const auto at = n.find(TAG);
    if (at == std::string_view::npos) return std::unexpected(fmt::format("missing 'ambience_' tag in '{}'", n));
    std::vector<std::string_view> pieces;
    std::string_view rest = n.substr(at + TAG.size());
    while (true) {
        const auto sep = rest.find('_');
        // With no separator left, substr takes the whole remainder, so the last piece is stored
        // before the loop ends. Adjacent or trailing underscores produce empty pieces.
        pieces.push_back(rest.substr(0, sep));
        if (sep == std::string_view::npos) break;
        rest.remove_prefix(sep + 1);
    }
    if (pieces.size() < 3)
        return std::unexpected(
            fmt::format("expected 3+ tokens after 'ambience_' (<db>_<easing>_<stem>), got {}", pieces.size()));
    const auto db = parse_i32(pieces[0]);
    if (!db) return std::unexpected(fmt::format("db field '{}' is not a signed integer", pieces[0]));
    if (*db < -80 || *db > 0) return std::unexpected(fmt::format("db {} out of range [-80, 0]", *db));
    const auto easing = parse_easing(pieces[1]);
    if (!easing)
        return std::unexpected(
            fmt::format("unknown easing '{}' (expected: soft | medium | hard | instant | default)", pieces[1]));
    // Stems may contain underscores, so the pieces from the third on are joined again with the
    // separators the split removed.
    std::string stem;
    for (std::size_t i = 2; i < pieces.size(); ++i) {
        if (i > 2) stem += '_';
        stem += pieces[i];
    }
    // Reached by a name such as "ambience_-10_soft_", whose third piece exists but is empty.
    if (stem.empty()) return std::unexpected(fmt::format("empty stem in '{}'", n));
    if (!is_plain_file_name(stem)) return std::unexpected(fmt::format("stem '{}' is not a plain file name", stem));
    return ParsedName{*db, *easing, std::move(stem)};
}

std::vector<std::string> list_available_stems() {
    std::vector<std::string> out;
    std::error_code ec;
    // The error_code overloads do not throw on a missing or unreadable folder; the list is then
    // empty or stops where reading failed. Load uses it only to word its error message.
    std::filesystem::directory_iterator it(FOLDER, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > 4 && name.ends_with(".ogg")) out.push_back(name.substr(0, name.size() - 4));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Works in two passes: names, files and the single default are checked for all candidates before
// the first new sound is built. Markers leave the graph only after the walk, so the walk never
// sees a changing tree.
AmbientSoundSystem load(std::optional<AmbientSoundSystem> previous, quarn::Scene& scene,
                        quarn::PoolHandle<quarn::Node> root, quarn::ResourceHub& resources) {
    quarn::Graph& graph = scene.graph;
    if (previous)
        for (const Marker& m : previous->markers)
            if (graph.is_valid_handle(m.sound)) graph.remove_node(m.sound);
    previous.reset();
    // Brings the graph's derived data up to date before the world boxes are read below; a stale
    // box would misplace the zone for good, as it is copied once.
    if (graph.is_valid_handle(graph.root())) graph.update_hierarchical_data_recursively(graph.root());

    std::vector<Candidate> candidates;
    std::vector<quarn::PoolHandle<quarn::Node>> stack;
    // An invalid root leaves the stack empty, and the result is a system without markers.
    if (graph.is_valid_handle(root)) stack.push_back(root);
    while (!stack.empty()) {
        const auto h = stack.back();
        stack.pop_back();
        const quarn::Node& node = graph[h];
        const std::string name = node.base().name_owned();
        // The search ignores case but the parser does not, so a name like "Ambience_..." is picked
        // up here and then stops the program with a message instead of being silently skipped.
        if (lower(name).find(TAG) != std::string::npos) candidates.push_back({name, h, node->world_bounding_box()});
        for (const auto child : node.base().children()) stack.push_back(child);
    }
    AmbientSoundSystem system;
    if (candidates.empty()) {
        quarn::log::info(LOG_AMBIENT_SOUNDS, "AMBIENT: no ambience_* markers in map");
        return system;
    }

    std::vector<ParsedName> parsed;
    bool have_default = false;
    for (const Candidate& c : candidates) {
        auto p = parse_marker_name(c.name);
        if (!p)
            quarn::fatal_contentf("FATAL: ambient marker '{}': {} (expected ambience_<db>_<easing>_<stem>, e.g. "
                                  "ambience_-10_soft_outdoor_wind)",
                                  c.name, p.error());
        const std::string path = fmt::format("{}/{}.ogg", FOLDER, p->stem);
        std::error_code ec;
        const auto status = std::filesystem::status(path, ec);
        // A failure to query the file counts as missing too.
        if (ec || !std::filesystem::exists(status)) {
            const auto stems = list_available_stems();
            const std::string listing = stems.empty()
                                            ? std::string("(no .ogg files found in data/sounds/ambience/)")
                                            : fmt::format("available stems: {}", fmt::join(stems, ", "));
            quarn::fatal_contentf("FATAL: ambient marker '{}' references missing file '{}' (every ambience_* marker "
                                  "must resolve to an existing .ogg). {}",
                                  c.name, path, listing);
        }
        // The default zone fills whatever the other zones leave free, so two of them would both
        // play at that full share.
        if (p->easing == Easing::Default) {
            if (have_default)
                quarn::fatal_content("FATAL: more than one `default` ambient marker found; only one map-wide default "
                                     "is allowed per map");
            have_default = true;
        }
        parsed.push_back(std::move(*p));
    }

    // Entry i of parsed belongs to entry i of candidates; the first pass pushes exactly one per
    // candidate to keep this true.
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Candidate& c = candidates[i];
        const ParsedName& p = parsed[i];
        const std::string path = fmt::format("{}/{}.ogg", FOLDER, p.stem);
        auto buffer = resources.request<quarn_sound::SoundBuffer>(path);
        const auto sound = quarn::sound::SoundBuilder(quarn::BaseBuilder().with_name("ambient_" + p.stem))
                               .with_buffer(std::move(buffer))
                               .with_status(quarn::sound::Status::Playing)
                               .with_looping(true)
                               .with_play_once(false)
                               .with_gain(0.0f)
                               .with_spatial_blend(0.0f)
                               .with_reverb_send(0.0f)
                               .with_audio_bus("Ambient")
                               .build(graph);
        // The peak comes from the gain table, so a stem needs an entry there as well as a file on
        // disk.
        const float peak = audio_gains::audio_peak_dbfs(p.stem);
        // Written as a negated comparison so that NaN fails too; the second test catches positive
        // infinity.
        if (!(peak > -200.0f) || !std::isfinite(peak))
            quarn::fatal_contentf("FATAL: ambient stem '{}' measured as silent (peak = {} dBFS); replace the .ogg with "
                                  "a non-silent recording or drop the marker",
                                  p.stem, peak);
        // Gain that brings the file's measured peak to the level in the name. With db -10 and peak
        // -4 it is 10^(-6/20), about 0.5. A quiet file with peak -30 would need 10 and is held at
        // 4.
        const float max_gain = std::clamp(std::pow(10.0f, (float(p.db) - peak) / 20.0f), 0.0f, 4.0f);
        const glm::vec3 centre = c.aabb.center(), half = c.aabb.half_extents();
        quarn::log::info(LOG_AMBIENT_SOUNDS,
                         "AMBIENT: loaded '{}' → stem='{}' easing={} target_peak_dbfs={} gain={:.3f} "
                         "src_peak_dbfs={:.2f} aabb_center=[{:.2f},{:.2f},{:.2f}] aabb_half=[{:.2f},{:.2f},{:.2f}]",
                         c.name, p.stem, to_string(p.easing), p.db, max_gain, peak, centre.x, centre.y, centre.z,
                         half.x, half.y, half.z);
        // The current gain of 0 matches the gain the sound was built with, and bucket -1 differs
        // from the bucket of silence, so the first tick logs every marker.
        system.markers.push_back(Marker{c.name, p.stem, p.easing, max_gain, c.aabb, sound, 0.0f, -1});
        if (graph.is_valid_handle(c.node)) graph.remove_node(c.node);
    }
    return system;
}

// Needs two passes, because the default zone's weight depends on the largest weight among all the
// others.
void tick(AmbientSoundSystem& system, quarn::Scene& scene, glm::vec3 listener, float dt,
          std::map<std::string, float>* observed) {
    std::vector<float> weights(system.markers.size(), 0.0f);
    float largest = 0.0f;
    for (std::size_t i = 0; i < system.markers.size(); ++i) {
        const Marker& m = system.markers[i];
        if (m.easing == Easing::Default) continue;
        const glm::vec3 half = m.aabb.half_extents();
        const float h = std::max({half.x, half.y, half.z});
        // Falls linearly from 1 at the box centre to 0 at a distance equal to the longest half
        // extent: with half extents 4, 2 and 10, a listener 5 away gets 0.5. The zone is therefore
        // a sphere, not the box. The lower bound on h avoids dividing by zero for a flat or empty
        // box.
        const float u =
            std::clamp(1.0f - glm::length(listener - m.aabb.center()) / std::max(h, 0.001f), 0.0f, 1.0f);
        weights[i] = ease(m.easing, u);
        largest = std::max(largest, weights[i]);
    }
    // Exponential smoothing with a half-life of 0.2 s: half the remaining gap closes in that time
    // whatever the frame rate, and dt of 0 changes nothing.
    const float k = 1.0f - std::exp2(-dt / 0.2f);
    for (std::size_t i = 0; i < system.markers.size(); ++i) {
        Marker& m = system.markers[i];
        // With other zones at 0.3 and 0.8 the default gets 0.2. Weights are compared before
        // max_gain is applied, so a quiet zone displaces the default as much as a loud one.
        const float weight = m.easing == Easing::Default ? std::max(1.0f - largest, 0.0f) : weights[i];
        const float target = weight * m.max_gain;
        m.current_gain += (target - m.current_gain) * k;
        // The sound node may have left the graph since load; the marker's own gain is still
        // advanced.
        if (quarn::Node* node = scene.graph.try_get(m.sound))
            if (auto* s = node->cast<quarn::sound::Sound>()) s->set_gain(m.current_gain);
        const std::int32_t bucket = bucket_of(m.current_gain);
        if (bucket != m.prev_logged_bucket) {
            quarn::log::info(LOG_AMBIENT_SOUNDS, "AMBIENT: '{}' gain={:.3f} target={:.3f}", m.raw_name, m.current_gain, target);
            m.prev_logged_bucket = bucket;
        }
    }
    // Markers can share a stem, so the maximum runs over them as well as over frames. Nothing is
    // cleared here; the caller decides when a new measurement starts.
    if (observed)
        for (const Marker& m : system.markers) {
            const auto it = observed->find(m.stem);
            if (it == observed->end())
                observed->emplace(m.stem, m.current_gain);
            else
                it->second = std::max(it->second, m.current_gain);
        }
}

}  // namespace client::ambient_sounds
