/*
 * Models nine low-poly guns from boxes and cylinders and turns each one into the bytes of a glTF
 * binary file. Every gun has a function that feeds parts in real metres to a WeaponBuilder, sets
 * the muzzle point and returns what build() gives. The builder merges the parts by finish, so a
 * gun ends up as one mesh with a primitive and a material per finish it uses. Scaling to model
 * size happens only in build(), so the part lists stay in metres throughout. Callers reach the
 * functions through the table in weapon_models(), and nothing is modelled until they call an
 * entry's build pointer.
 */
#include "tools/datagen/weapons/weapon_models.hpp"

#include "tools/datagen/geometry/shapes.hpp"
#include "tools/datagen/gltf/gltf_document.hpp"
#include "tools/datagen/texture/patterns.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <map>

namespace datagen {
namespace {

// 4 x 0.25 = 1, so the gun comes out at real size in the hand. Both the vertices and the muzzle
// point must be multiplied by it, or the tip drifts off the barrel.
constexpr float kModelScale = 4.0f;  // shown at 0.25 in the hand
constexpr int kBarrelSides = 8;

// The order here is the key order of the builder's maps, and so the order of materials and
// primitives in the file: metal, then polymer, then wood.
enum class Finish { Metal, Polymer, Wood };

// Collects parts (in real metres) by finish and writes one model file.
class WeaponBuilder {
public:
    explicit WeaponBuilder(std::string name) : name_(std::move(name)) {}

    // The first part of a finish creates its empty mesh through operator[], and later ones are
    // appended to it. A finish that no part uses gets no entry, and so no texture or material in
    // build().
    void part(Finish f, MeshData m) { parts_[f].append(m); }
    void box(Finish f, glm::vec3 lo, glm::vec3 hi) { part(f, box_between(lo, hi, 0.05f)); }
    // Box turned about the x axis around its centre (grips, magazines, stocks).
    void tilted_box(Finish f, glm::vec3 lo, glm::vec3 hi, float angle) {
        MeshData m = datagen::box((hi - lo) * 0.5f, 0.05f);
        // The matrix product applies the turn first and the move second; swapped, the box would
        // swing around the gun's origin. A negative angle sends the lower end towards +z: the
        // Pistol_1 grip is 0.11 tall, so at -0.25 its bottom goes back by 0.055 * sin(0.25), about
        // 0.014 m, and its top forward by the same. A long stock at a positive angle drops at the
        // rear.
        m.transform(glm::translate(glm::mat4(1.0f), (hi + lo) * 0.5f) * glm::rotate(glm::mat4(1.0f), angle, glm::vec3(1, 0, 0)));
        part(f, m);
    }
    // Round part along -z from z0 to z1 (z1 < z0), centred on (0, y).
    void barrel(Finish f, float y, float z0, float z1, float radius) {
        part(f, cylinder({0.0f, y, z0}, {0.0f, y, z1}, radius, kBarrelSides));
    }
    void muzzle(glm::vec3 at) { muzzle_ = at; }

    std::vector<std::uint8_t> build() {
        GltfDocument doc;
        std::map<Finish, int> material;
        for (const auto& part : parts_) {
            const Finish finish = part.first;
            MaterialDesc d;
            // There is no default: a new finish needs its own case here, or its parts get a
            // default MaterialDesc.
            switch (finish) {
                case Finish::Metal:
                    // The initialisers are positional and must follow the order of MaterialDesc's
                    // members. The 32-pixel pattern is tileable, which lets it repeat over larger
                    // surfaces without a seam.
                    d = {"Gun_Metal", {1, 1, 1, 1}, doc.add_png_texture("Gun_Metal_Brushed", encode_png(make_pattern(Pattern::BrushedMetal, 32)), TextureWrap::Repeat), std::nullopt, 0.9f, 0.45f};
                    break;
                case Finish::Polymer:
                    d = {"Gun_Polymer", {1, 1, 1, 1}, doc.add_png_texture("Gun_Polymer_Grain", encode_png(make_pattern(Pattern::Polymer, 32)), TextureWrap::Repeat), std::nullopt, 0.0f, 0.75f};
                    break;
                case Finish::Wood:
                    d = {"Gun_Wood", {1, 1, 1, 1}, doc.add_png_texture("Gun_Wood_Grain", encode_png(make_pattern(Pattern::WoodPlanks, 32)), TextureWrap::Repeat), std::nullopt, 0.0f, 0.6f};
                    break;
            }
            // Must be filled for each finish before the loop below reads it, as operator[] would
            // quietly give index 0 for a missing one.
            material[finish] = doc.add_material(d);
        }
        const glm::mat4 to_model = glm::scale(glm::mat4(1.0f), glm::vec3(kModelScale));
        std::vector<MeshData> scaled;
        // The primitives keep pointers into this vector, so it must not reallocate while it grows.
        // One slot per finish is exactly what the loop fills.
        scaled.reserve(parts_.size());
        std::vector<PrimitiveDesc> primitives;
        for (auto& [finish, mesh] : parts_) {
            // A copy is scaled, which leaves parts_ in metres; a second build() would not enlarge
            // the gun again.
            scaled.push_back(mesh);
            scaled.back().transform(to_model);
            primitives.push_back({&scaled.back(), material[finish]});
        }
        const int mesh = doc.add_mesh(name_, primitives);
        const int root = doc.add_node(NodeDesc(name_ + "_Root"));
        NodeDesc body{name_ + "_Mesh"};
        body.mesh = mesh;
        NodeDesc tip{name_ + "_Muzzle"};
        // The nodes carry no scale of their own, so the tip needs the same factor as the vertices:
        // for Pistol_1, z = -0.136 becomes -0.544.
        tip.translation = muzzle_ * kModelScale;
        doc.add_scene_root(root);
        doc.add_child(root, doc.add_node(body));
        doc.add_child(root, doc.add_node(tip));
        return doc.to_glb();
    }

private:
    std::string name_;
    std::map<Finish, MeshData> parts_;
    glm::vec3 muzzle_{0};
};

// Dimensions below are real metres; the grip hangs below the origin and
// leans back, the barrel points to -z.

std::vector<std::uint8_t> pistol_1() {
    WeaponBuilder w("Pistol_1");
    w.box(Finish::Metal, {-0.014f, 0.0f, -0.13f}, {0.014f, 0.032f, 0.06f});        // slide
    w.box(Finish::Metal, {-0.004f, 0.032f, -0.125f}, {0.004f, 0.038f, -0.115f});    // front sight
    w.box(Finish::Metal, {-0.010f, 0.032f, 0.045f}, {0.010f, 0.039f, 0.055f});      // rear sight
    // Only 6 mm of the barrel show, from the slide's front face at -0.13 to -0.136. The muzzle()
    // call below repeats that end point and the axis height by hand, so a change to one needs the
    // other; the same holds for each gun here.
    w.barrel(Finish::Metal, 0.020f, -0.13f, -0.136f, 0.006f);
    w.box(Finish::Polymer, {-0.013f, -0.014f, -0.11f}, {0.013f, 0.0f, 0.045f});     // frame
    w.tilted_box(Finish::Polymer, {-0.015f, -0.115f, 0.005f}, {0.015f, -0.005f, 0.05f}, -0.25f);  // grip
    w.box(Finish::Polymer, {-0.004f, -0.034f, -0.045f}, {0.004f, -0.028f, 0.0f});   // trigger guard
    w.box(Finish::Metal, {-0.003f, -0.030f, -0.018f}, {0.003f, -0.014f, -0.012f});  // trigger
    w.muzzle({0.0f, 0.020f, -0.136f});
    return w.build();
}

std::vector<std::uint8_t> pistol_4() {
    WeaponBuilder w("Pistol_4");
    w.box(Finish::Metal, {-0.018f, 0.0f, -0.19f}, {0.018f, 0.042f, 0.07f});         // slide
    w.box(Finish::Metal, {-0.005f, 0.042f, -0.185f}, {0.005f, 0.050f, -0.172f});    // front sight
    w.box(Finish::Metal, {-0.012f, 0.042f, 0.055f}, {0.012f, 0.051f, 0.068f});      // rear sight
    w.barrel(Finish::Metal, 0.026f, -0.19f, -0.20f, 0.010f);
    w.box(Finish::Metal, {-0.016f, -0.018f, -0.17f}, {0.016f, 0.0f, 0.05f});        // frame
    w.tilted_box(Finish::Polymer, {-0.019f, -0.135f, 0.005f}, {0.019f, -0.005f, 0.06f}, -0.22f);  // grip
    w.box(Finish::Metal, {-0.005f, -0.042f, -0.06f}, {0.005f, -0.034f, 0.0f});      // trigger guard
    w.box(Finish::Metal, {-0.003f, -0.036f, -0.024f}, {0.003f, -0.018f, -0.017f});   // trigger
    w.muzzle({0.0f, 0.026f, -0.20f});
    return w.build();
}

std::vector<std::uint8_t> smg_1() {
    WeaponBuilder w("Smg_1");
    w.box(Finish::Metal, {-0.022f, -0.010f, -0.20f}, {0.022f, 0.045f, 0.10f});      // receiver
    w.barrel(Finish::Metal, 0.022f, -0.20f, -0.26f, 0.014f);                        // shroud
    w.barrel(Finish::Metal, 0.022f, -0.26f, -0.29f, 0.008f);                        // barrel
    w.box(Finish::Metal, {-0.004f, 0.045f, -0.19f}, {0.004f, 0.062f, -0.18f});      // front sight
    w.box(Finish::Metal, {-0.010f, 0.045f, 0.07f}, {0.010f, 0.060f, 0.085f});       // rear sight
    w.tilted_box(Finish::Metal, {-0.012f, -0.20f, -0.12f}, {0.012f, -0.01f, -0.08f}, -0.05f);  // magazine
    w.tilted_box(Finish::Polymer, {-0.016f, -0.115f, 0.005f}, {0.016f, -0.010f, 0.045f}, -0.25f);  // grip
    w.box(Finish::Polymer, {-0.004f, -0.035f, -0.05f}, {0.004f, -0.029f, 0.0f});    // trigger guard
    // The two struts mirror each other in x and run 10 mm into the butt plate, which starts at z =
    // 0.29, so no gap shows at the joint.
    w.box(Finish::Metal, {-0.020f, 0.020f, 0.10f}, {-0.014f, 0.028f, 0.30f});       // stock struts
    w.box(Finish::Metal, {0.014f, 0.020f, 0.10f}, {0.020f, 0.028f, 0.30f});
    w.box(Finish::Polymer, {-0.022f, -0.06f, 0.29f}, {0.022f, 0.04f, 0.31f});       // butt plate
    w.muzzle({0.0f, 0.022f, -0.29f});
    return w.build();
}

std::vector<std::uint8_t> shotgun_2() {
    WeaponBuilder w("Shotgun_2");
    w.box(Finish::Metal, {-0.022f, -0.015f, -0.12f}, {0.022f, 0.045f, 0.10f});      // receiver
    w.barrel(Finish::Metal, 0.030f, -0.12f, -0.62f, 0.011f);                        // barrel
    w.barrel(Finish::Metal, 0.005f, -0.12f, -0.52f, 0.011f);                        // magazine tube
    // Starts at y = 0.041, the barrel's axis height of 0.030 plus its radius of 0.011, so the bead
    // rests on top of the barrel.
    w.box(Finish::Metal, {-0.003f, 0.041f, -0.61f}, {0.003f, 0.049f, -0.60f});      // bead sight
    w.box(Finish::Wood, {-0.022f, -0.016f, -0.43f}, {0.022f, 0.022f, -0.25f});      // pump
    w.tilted_box(Finish::Wood, {-0.020f, -0.105f, 0.0f}, {0.020f, -0.005f, 0.055f}, -0.35f);  // grip
    w.tilted_box(Finish::Wood, {-0.021f, -0.085f, 0.09f}, {0.021f, 0.035f, 0.40f}, 0.10f);    // stock
    w.box(Finish::Metal, {-0.004f, -0.040f, -0.05f}, {0.004f, -0.034f, 0.0f});      // trigger guard
    w.muzzle({0.0f, 0.030f, -0.62f});
    return w.build();
}

std::vector<std::uint8_t> rifle_1() {
    WeaponBuilder w("Rifle_1");
    w.box(Finish::Metal, {-0.022f, -0.015f, -0.15f}, {0.022f, 0.050f, 0.12f});      // receiver
    w.box(Finish::Polymer, {-0.026f, -0.010f, -0.40f}, {0.026f, 0.046f, -0.15f});   // handguard
    w.barrel(Finish::Metal, 0.020f, -0.40f, -0.58f, 0.008f);                        // barrel
    w.barrel(Finish::Metal, 0.020f, -0.58f, -0.62f, 0.012f);                        // muzzle brake
    w.box(Finish::Metal, {-0.004f, 0.028f, -0.52f}, {0.004f, 0.075f, -0.50f});      // front sight post
    w.box(Finish::Metal, {-0.008f, 0.050f, -0.12f}, {0.008f, 0.062f, 0.10f});       // top rail
    w.box(Finish::Metal, {-0.010f, 0.062f, 0.06f}, {0.010f, 0.078f, 0.09f});        // rear sight
    w.tilted_box(Finish::Metal, {-0.013f, -0.13f, -0.11f}, {0.013f, -0.015f, -0.055f}, 0.10f);  // magazine
    // A second, steeper box stands in for the bend: its top overlaps the lower end of the first
    // one, and the angle grows from 0.10 to 0.35 so that the magazine sweeps forward.
    w.tilted_box(Finish::Metal, {-0.013f, -0.22f, -0.135f}, {0.013f, -0.12f, -0.085f}, 0.35f);  // its curve
    w.tilted_box(Finish::Polymer, {-0.016f, -0.11f, 0.01f}, {0.016f, -0.015f, 0.05f}, -0.25f);   // grip
    w.box(Finish::Polymer, {-0.022f, -0.07f, 0.12f}, {0.022f, 0.045f, 0.38f});      // stock
    w.box(Finish::Metal, {-0.004f, -0.042f, -0.05f}, {0.004f, -0.036f, 0.0f});      // trigger guard
    w.muzzle({0.0f, 0.020f, -0.62f});
    return w.build();
}

std::vector<std::uint8_t> sniper_1() {
    WeaponBuilder w("Sniper_1");
    w.box(Finish::Metal, {-0.020f, -0.010f, -0.15f}, {0.020f, 0.045f, 0.10f});      // receiver
    w.barrel(Finish::Metal, 0.022f, -0.15f, -0.78f, 0.011f);                        // barrel
    w.barrel(Finish::Metal, 0.022f, -0.78f, -0.82f, 0.014f);                        // muzzle brake
    // Runs from the rear to the front, like the barrels, at its own height of 0.095. Its underside
    // is near 0.075, so the rings, which reach from the receiver's top at 0.045 up to 0.078, sink
    // a little into it.
    w.barrel(Finish::Metal, 0.095f, 0.10f, -0.20f, 0.020f);                         // scope tube
    w.barrel(Finish::Metal, 0.095f, -0.20f, -0.25f, 0.027f);                        // objective bell
    w.box(Finish::Metal, {-0.008f, 0.045f, -0.13f}, {0.008f, 0.078f, -0.11f});      // scope rings
    w.box(Finish::Metal, {-0.008f, 0.045f, 0.04f}, {0.008f, 0.078f, 0.06f});
    // barrel() can only draw along z, so the slanted bolt goes through part(). The knob starts at
    // the very point where the handle ends.
    w.part(Finish::Metal, cylinder({-0.020f, 0.035f, 0.03f}, {-0.055f, 0.028f, 0.04f}, 0.005f, kBarrelSides));  // bolt handle
    w.part(Finish::Metal, cylinder({-0.055f, 0.028f, 0.04f}, {-0.068f, 0.026f, 0.043f}, 0.010f, kBarrelSides));  // bolt knob
    w.box(Finish::Polymer, {-0.024f, -0.030f, -0.45f}, {0.024f, 0.020f, -0.15f});   // fore-end
    w.box(Finish::Metal, {-0.012f, -0.085f, -0.09f}, {0.012f, -0.010f, -0.03f});    // magazine
    w.tilted_box(Finish::Polymer, {-0.017f, -0.11f, 0.005f}, {0.017f, -0.010f, 0.05f}, -0.3f);  // grip
    w.tilted_box(Finish::Polymer, {-0.022f, -0.09f, 0.10f}, {0.022f, 0.045f, 0.45f}, 0.05f);    // stock
    w.box(Finish::Metal, {-0.004f, -0.040f, -0.05f}, {0.004f, -0.034f, 0.0f});      // trigger guard
    w.muzzle({0.0f, 0.022f, -0.82f});
    return w.build();
}

// The first-person models of three kinds differ from their ground models.

std::vector<std::uint8_t> pistol_2() {
    WeaponBuilder w("Pistol_2");
    w.box(Finish::Metal, {-0.013f, 0.0f, -0.14f}, {0.013f, 0.030f, 0.055f});       // slide
    w.box(Finish::Metal, {-0.004f, 0.030f, -0.135f}, {0.004f, 0.037f, -0.125f});    // front sight
    w.box(Finish::Metal, {-0.009f, 0.030f, 0.040f}, {0.009f, 0.038f, 0.050f});      // rear sight
    w.barrel(Finish::Metal, 0.019f, -0.14f, -0.148f, 0.006f);
    w.box(Finish::Metal, {-0.012f, -0.014f, -0.12f}, {0.012f, 0.0f, 0.040f});       // frame
    w.tilted_box(Finish::Wood, {-0.015f, -0.110f, 0.004f}, {0.015f, -0.005f, 0.048f}, -0.22f);  // grip panels
    w.box(Finish::Metal, {-0.004f, -0.034f, -0.048f}, {0.004f, -0.028f, 0.0f});     // trigger guard
    w.box(Finish::Metal, {-0.003f, -0.030f, -0.020f}, {0.003f, -0.014f, -0.014f});  // trigger
    w.muzzle({0.0f, 0.019f, -0.148f});
    return w.build();
}

std::vector<std::uint8_t> smg_5() {
    WeaponBuilder w("Smg_5");
    w.box(Finish::Polymer, {-0.024f, -0.020f, -0.17f}, {0.024f, 0.050f, 0.08f});    // receiver
    w.barrel(Finish::Metal, 0.025f, -0.17f, -0.24f, 0.010f);                        // barrel
    w.barrel(Finish::Metal, 0.025f, -0.24f, -0.27f, 0.013f);                        // muzzle cap
    w.box(Finish::Metal, {-0.008f, 0.050f, -0.15f}, {0.008f, 0.060f, 0.06f});       // top rail
    w.box(Finish::Metal, {-0.004f, 0.060f, -0.145f}, {0.004f, 0.074f, -0.135f});    // front sight
    w.box(Finish::Metal, {-0.009f, 0.060f, 0.040f}, {0.009f, 0.074f, 0.055f});      // rear sight
    w.tilted_box(Finish::Polymer, {-0.016f, -0.10f, -0.16f}, {0.016f, -0.02f, -0.12f}, 0.15f);  // fore grip
    w.tilted_box(Finish::Metal, {-0.011f, -0.19f, -0.07f}, {0.011f, -0.02f, -0.035f}, 0.0f);    // magazine
    w.tilted_box(Finish::Polymer, {-0.016f, -0.11f, 0.005f}, {0.016f, -0.015f, 0.045f}, -0.25f); // grip
    w.box(Finish::Polymer, {-0.004f, -0.040f, -0.03f}, {0.004f, -0.034f, 0.0f});    // trigger guard
    w.box(Finish::Polymer, {-0.018f, -0.05f, 0.08f}, {0.018f, 0.040f, 0.26f});      // stock
    w.muzzle({0.0f, 0.025f, -0.27f});
    return w.build();
}

std::vector<std::uint8_t> rifle_4() {
    WeaponBuilder w("Rifle_4");
    w.box(Finish::Metal, {-0.023f, -0.018f, -0.14f}, {0.023f, 0.048f, 0.11f});      // receiver
    w.box(Finish::Wood, {-0.027f, -0.020f, -0.42f}, {0.027f, 0.040f, -0.14f});      // fore-end
    w.barrel(Finish::Metal, 0.026f, -0.42f, -0.66f, 0.012f);                        // barrel
    // The axes are 22 mm apart, just the sum of the two radii, so tube and barrel touch. The
    // fore-end hides the tube as far as -0.42, and its last 8 cm stay visible.
    w.barrel(Finish::Metal, 0.004f, -0.14f, -0.50f, 0.010f);                        // tube below it
    w.box(Finish::Metal, {-0.003f, 0.038f, -0.65f}, {0.003f, 0.047f, -0.64f});      // bead sight
    w.box(Finish::Metal, {-0.010f, 0.048f, 0.06f}, {0.010f, 0.060f, 0.09f});        // rear sight
    w.tilted_box(Finish::Wood, {-0.018f, -0.11f, 0.005f}, {0.018f, -0.010f, 0.05f}, -0.30f);  // grip
    w.tilted_box(Finish::Wood, {-0.022f, -0.085f, 0.11f}, {0.022f, 0.040f, 0.40f}, 0.08f);    // stock
    w.box(Finish::Metal, {-0.004f, -0.042f, -0.05f}, {0.004f, -0.036f, 0.0f});      // trigger guard
    w.muzzle({0.0f, 0.026f, -0.66f});
    return w.build();
}

}  // namespace

// The list is built on the first call and lives until the program ends, so the reference stays
// valid. It holds function pointers and no model data. The guns above are private to this file, so
// a new one needs a row here to be reachable.
const std::vector<WeaponModel>& weapon_models() {
    static const std::vector<WeaponModel> all = {
        {"pistol_1.glb", &pistol_1}, {"pistol_4.glb", &pistol_4}, {"smg_1.glb", &smg_1},
        {"shotgun_2.glb", &shotgun_2}, {"rifle_1.glb", &rifle_1}, {"sniper_1.glb", &sniper_1},
        {"pistol_2.glb", &pistol_2}, {"smg_5.glb", &smg_5}, {"rifle_4.glb", &rifle_4},
    };
    return all;
}

}  // namespace datagen
