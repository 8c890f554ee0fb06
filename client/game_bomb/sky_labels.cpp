/*
 * Decides what each floating label over a bomb site or spawn says to the local player, and keeps
 * its sprite in step. The update gathers team, side and bomb facts into one situation, asks for
 * each label's text, redraws the sprite if the words changed, then sets its size and visibility.
 * An absent text means hidden. The game also remembers the last team known to have the bomb, so
 * the texts hold while nobody carries it.
 */
#include "client/game_bomb/sky_labels.hpp"

#include <algorithm>
#include <utility>

#include <glm/geometric.hpp>

#include "client/core/game_struct.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/sprite.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/texture/texture.hpp"

namespace client::game_bomb {

using game::Team;

// The checks run from special to general: spawn, spectator, planted bomb, unknown bomb team, then
// attack or defence. Reordering them changes the texts; the side computed first means nothing for
// a spectator, who is therefore dealt with before it is used.
std::optional<std::string> wanted_label_text(const SkyLabel& label, const LabelSituation& at) {
    // The side of the map the local team holds now.
    const bool local_blue_side = (at.local_team == Team::Blue) != at.sides_swapped;
    if (label.is_spawn) {
        if (at.local_team != Team::Spectator && local_blue_side != label.is_blue) return "ENEMY SPAWN";
        return std::nullopt;
    }
    if (!label.letter) quarn::stop("bomb-site sky label must carry a letter");
    const char letter = *label.letter;
    // Names the team now holding the site: a label with is_blue set reads RED once the sides are
    // swapped.
    if (at.local_team == Team::Spectator)
        return std::string(label.is_blue != at.sides_swapped ? "BLUE " : "RED ") + letter;
    if (at.bomb_planted) {
        // The site's letter isn't consulted, so every site label shows this text to the team that
        // must defuse.
        if (at.planted_by_team != at.local_team) return "DEFUSE BOMB";
        return std::nullopt;
    }
    if (!at.bomb_team) return std::string("BOMB SITE ") + letter;
    const bool own = label.is_blue == local_blue_side;
    // The bomb's team sees only the other side's sites, the defenders only their own. With Blue
    // holding the bomb and sides not swapped, Blue gets PLANT at the red site and Red gets DEFEND
    // there.
    if (at.local_team == *at.bomb_team) {
        if (!own) return std::string("PLANT BOMB SITE ") + letter;
        return std::nullopt;
    }
    if (own) return std::string("DEFEND BOMB SITE ") + letter;
    return std::nullopt;
}

// Growing with distance keeps the label about equally large on screen: 3.2 at distance 10. The
// lower limit holds below about 1.56, the upper from 250 on.
float sky_label_size(std::optional<glm::vec3> camera, glm::vec3 label_position) {
    if (!camera) return 6.0f;
    return std::clamp(0.32f * glm::distance(*camera, label_position), 0.5f, 80.0f);
}

NodeHandle build_label_sprite(quarn::Graph& graph, glm::vec3 position,
                              quarn::ResourceHandle<quarn::TextureAsset> texture) {
    quarn::MaterialAsset material(quarn::built_ins::standard_sprite_shader_built_in().resource.typed<quarn::ShaderAsset>());
    (void)material.bind_texture("diffuseTexture", std::move(texture));
    const quarn::Transform at = quarn::TransformBuilder().with_local_position(position).build();
    return quarn::SpriteBuilder(quarn::BaseBuilder().with_name("sky_label").with_local_transform(at))
        .with_material(quarn::MaterialResource::new_embedded(std::move(material)))
        .build(graph);
}

void update_sky_labels(game_struct::Game& game, quarn::Graph& graph, LabelRasterizer& rasterizer) {
    // Done before the unseen-window return, so the memory stays right while nothing is drawn. A
    // planted bomb's team is written last and wins over the carrier.
    if (game.bomb_carrier_team) game.last_bomb_carrier_team = game.bomb_carrier_team;
    if (game.bomb_state.planted && game.bomb_state.planted_by_team)
        game.last_bomb_carrier_team = game.bomb_state.planted_by_team;
    // Only pictures: each frame sets them whole, so a window seen again
    // shows them right on its next frame.
    if (game.unseen_window) return;
    std::optional<glm::vec3> camera;
    if (const quarn::Node* node = graph.try_get(game.camera)) camera = node->base().global_position();
    const LabelSituation situation{game.local_team, game.sides_swapped, game.bomb_state.planted,
                                   game.bomb_state.planted_by_team,
                                   game.bomb_carrier_team ? game.bomb_carrier_team : game.last_bomb_carrier_team};

    // The list is taken out of the game for the loop and put back at the end, so nothing in
    // between may return early, or the labels would be lost.
    std::vector<SkyLabel> labels = std::exchange(game.sky_labels, {});
    for (SkyLabel& label : labels) {
        const std::optional<std::string> text = wanted_label_text(label, situation);
        const glm::vec3 position = label.base + glm::vec3(0.0f, SKY_LABEL_HEIGHT, 0.0f);
        // Rasterizing is the costly part: only a changed text is redrawn.
        if (text && *text != label.last_text && graph.try_get(label.sprite)) {
            // A hidden label keeps its old text and sprite, and comes back without a redraw if the
            // same words are wanted again.
            const std::string lines[] = {*text, SKY_LABEL_ARROW};
            auto texture = rasterizer.rasterize_lines(lines, SKY_LABEL_BACKGROUND, SKY_LABEL_PIXEL_SIZE);
            graph.remove_node(label.sprite);
            label.sprite = build_label_sprite(graph, position, std::move(texture));
            label.last_text = *text;
        }
        // Looked up only now, as the handle may have just been replaced. A label whose sprite is
        // gone is passed over but stays in the list.
        quarn::Node* node = graph.try_get(label.sprite);
        if (!node) continue;
        if (auto* sprite = node->cast<quarn::Sprite>()) sprite->size.set(sky_label_size(camera, position));
        node->base_mut().set_visibility(text.has_value());
    }
    game.sky_labels = std::move(labels);
}

}  // namespace client::game_bomb
