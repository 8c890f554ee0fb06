// Floating name tags over remote players: personal colours for teammates in
// competitive games, team colours fading with distance in casual ones.
#include <algorithm>
#include <array>
#include <cmath>

#include <glm/geometric.hpp>

#include "client/core/game_struct.hpp"
#include "client/effects/node_writes.hpp"
#include "client/remote/nameplate.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/sprite.hpp"
#include "foundation/log/log.hpp"
#include "foundation/material/material.hpp"
#include "foundation/texture/texture.hpp"

namespace client::game_struct {
namespace {

constexpr std::string_view LOG_NAMEPLATES = "client::nameplate";
constexpr float kHeight = 2.1f;
constexpr float kSize = 0.6f;
// A soft limit on cached textures: those still shown by a tag are kept even beyond it.
constexpr std::size_t kCacheLimit = 128;

using Colour = std::array<std::uint8_t, 4>;
// The fourth value is the opacity of the box behind the name, baked into the texture; it is
// separate from the distance fade.
constexpr std::array<Colour, 5> kPalette{{
    {255, 196, 42, 220}, {181, 62, 255, 220}, {107, 197, 66, 220}, {74, 149, 255, 220}, {255, 140, 0, 220}}};
constexpr Colour kCasualRed{220, 70, 70, 210};
constexpr Colour kCasualBlue{85, 145, 235, 210};

// The fade goes into the sprite's tint, not the texture, so a tag can change opacity without being
// rasterized again.
quarn::PoolHandle<quarn::Node> build_sprite(quarn::Graph& graph, glm::vec3 at,
                                            quarn::ResourceHandle<quarn::TextureAsset> texture, std::uint8_t fade) {
    quarn::MaterialAsset material(quarn::built_ins::standard_sprite_shader_built_in().resource.typed<quarn::ShaderAsset>());
    (void)material.bind_texture("diffuseTexture", std::move(texture));
    return quarn::SpriteBuilder(quarn::BaseBuilder().with_name("Nameplate").with_local_transform(
                                    quarn::TransformBuilder().with_local_position(at).build()))
        .with_material(quarn::MaterialResource::new_embedded(std::move(material)))
        .with_size(kSize)
        .with_color(quarn::Color::rgba(255, 255, 255, fade))
        .build(graph);
}

// Full opacity up to 15 units, none from 20, linear between them: at 17.5 the factor is 0.5 and
// the result rounds to 128.
std::uint8_t distance_fade(float d) {
    if (d <= 15.0f) return 255;
    if (d >= 20.0f) return 0;
    return std::uint8_t(std::clamp(std::round((1.0f - (d - 15.0f) / 5.0f) * 255.0f), 0.0f, 255.0f));
}

}  // namespace

// Brings the tags in line with the current players in four steps: assign palette colours, update
// or rebuild a sprite for each visible player, remove sprites of players not visited, then trim
// the texture cache. The sweep depends on scratch_ids being filled by the player loop, and the
// trim depends on the sweep having dropped stale baked keys.
void Game::update_nameplates(quarn::Graph& graph) {
    const std::optional<PlayerId> followed =
        spectator_mode == SpectatorMode::FollowPlayer ? spectated_player_id : std::nullopt;
    // Players whose eyes the camera uses get no tag. An empty optional compares unequal to an id,
    // so an unset my_player_id or followed excludes nobody.
    const auto viewpoint = [&](PlayerId id) { return id == my_player_id || id == followed; };
    // The font is loaded once, when the first remote player appears. Until then no tag can have
    // been made, so the early return leaves nothing to clean up.
    if (!nameplate_font && !remote_players.empty()) nameplate_font = nameplate::load_font();
    if (!nameplate_font) return;

    const bool comp = mode == GameMode::Comp;
    HashMap<PlayerId, std::size_t> palette;
    if (comp) {
        for (const Team team : {Team::Red, Team::Blue}) {
            if (local_team != Team::Spectator && team != local_team) continue;
            std::vector<PlayerId> ids;
            for (const auto& [id, p] : remote_players)
                if (p.team == team) ids.push_back(id);
            // The local player takes a rank too, though no tag is drawn for them. With ids 3, 7
            // and 9 and 7 being local, the others get entries 0 and 2.
            if (team == local_team && my_player_id) ids.push_back(*my_player_id);
            std::ranges::sort(ids);
            // The local id may also be present among the remote players; without removing the
            // duplicate, later ranks would shift by one. This works only on the sorted list.
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
            // Colour follows the rank by id, not the map's iteration order, so it stays stable
            // while the team's ids do. A sixth player wraps around to entry 0.
            for (std::size_t k = 0; k < ids.size(); ++k) palette[ids[k]] = k % kPalette.size();
        }
    }
    glm::vec3 camera_at(0.0f);
    if (const quarn::Node* cam = graph.try_get(camera)) camera_at = cam->base().global_position();

    scratch_ids.clear();
    for (const auto& [id, p] : remote_players) {
        // Writing the health test as a negated comparison also rejects NaN.
        if (viewpoint(id) || p.team == Team::Spectator || !p.is_alive || !(p.health > 0.0f)) continue;
        if (comp && local_team != Team::Spectator && p.team != local_team) continue;
        scratch_ids.push_back(id);
        glm::vec3 at = p.position;
        // The interpolated position takes precedence over the replicated one, so the tag moves
        // with the rendered track.
        if (auto t = interp_tracks.find(id); t != interp_tracks.end() && t->second.rendered) at = t->second.rendered->second;

        Colour box;
        std::uint8_t fade = 255;
        if (comp) {
            const auto entry = palette.find(id);
            box = kPalette[entry == palette.end() ? 0 : entry->second];
        } else {
            box = p.team == Team::Red ? kCasualRed : kCasualBlue;
            fade = distance_fade(glm::distance(camera_at, at));
        }
        const glm::vec3 sprite_at = at + glm::vec3(0.0f, kHeight, 0.0f);
        // The key holds exactly what is baked into the texture. Fade and position are left out, so
        // moving or fading does not force a rebuild.
        auto key = std::make_tuple(p.name, box);
        const auto baked = nameplate_baked_keys.find(id);
        const auto sprite = nameplate_sprites.find(id);
        // The sprite is reused only if its name and colour are unchanged and its node still exists
        // in this graph; otherwise it is replaced below.
        if (baked != nameplate_baked_keys.end() && baked->second == key && sprite != nameplate_sprites.end() &&
            graph.is_valid_handle(sprite->second)) {
            effects::write_position(graph, sprite->second, sprite_at);
            if (auto* s = graph[sprite->second].cast<quarn::Sprite>()) s->color.set(quarn::Color::rgba(255, 255, 255, fade));
            nameplate_texture_last_use[key] = elapsed_time;
            continue;
        }
        if (sprite != nameplate_sprites.end()) {
            effects::remove_if_live(graph, sprite->second);
            nameplate_sprites.erase(sprite);
        }
        // Players with the same name and box colour share one texture.
        auto cached = nameplate_texture_cache.find(key);
        if (cached == nameplate_texture_cache.end()) {
            const std::string line[] = {p.name};
            cached = nameplate_texture_cache
                         .emplace(key, nameplate::rasterize_lines(*nameplate_font, line,
                                                                  nameplate::pack_colour(box[0], box[1], box[2], box[3])))
                         .first;
        }
        const auto handle = build_sprite(graph, sprite_at, cached->second, fade);
        quarn::log::info(LOG_NAMEPLATES, "[NAMEPLATE] spawned sprite={} pos=[{:.1f},{:.1f},{:.1f}] size={} tint=({},{},{},{})",
                         fmt::format("[Idx: {}; Gen: {}]", handle.index, handle.generation), sprite_at.x, sprite_at.y,
                         sprite_at.z, kSize, 255, 255, 255, fade);
        nameplate_sprites[id] = handle;
        nameplate_texture_last_use[key] = elapsed_time;
        // The key is moved from here, so this has to stay after its last other use.
        nameplate_baked_keys[id] = std::move(key);
    }

    for (auto it = nameplate_sprites.begin(); it != nameplate_sprites.end();) {
        if (std::ranges::find(scratch_ids, it->first) != scratch_ids.end()) {
            ++it;
            continue;
        }
        effects::remove_if_live(graph, it->second);
        // Must come before the sprite entry is erased, since it reads the id through the iterator.
        // Dropping the baked key also makes the texture eligible for eviction.
        nameplate_baked_keys.erase(it->first);
        it = nameplate_sprites.erase(it);
    }

    // Names come from the server: the cache is bounded, dropping the least
    // recently used texture that no tag shows.
    while (nameplate_texture_cache.size() > kCacheLimit) {
        const std::tuple<std::string, Colour>* oldest = nullptr;
        float oldest_use = 0.0f;
        for (const auto& [key, _] : nameplate_texture_cache) {
            const bool shown = std::ranges::any_of(nameplate_baked_keys, [&](const auto& e) { return e.second == key; });
            if (shown) continue;
            const auto use = nameplate_texture_last_use.find(key);
            // A texture without a recorded use counts as older than one used at any non-negative
            // time, so it goes first.
            const float at = use == nameplate_texture_last_use.end() ? -1.0f : use->second;
            if (!oldest || at < oldest_use) oldest = &key, oldest_use = at;
        }
        // Every remaining texture is on display, so the loop gives up and leaves the cache above
        // its limit instead of spinning forever.
        if (!oldest) break;
        // A copy is needed because oldest points at the key inside the cache entry that is about
        // to be erased.
        const auto key = *oldest;
        nameplate_texture_last_use.erase(key);
        nameplate_texture_cache.erase(key);
    }
}

}  // namespace client::game_struct
