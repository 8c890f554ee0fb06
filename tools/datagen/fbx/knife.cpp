/*
 * Builds the knife as a scene of FBX records in memory and returns its bytes. knife_shape collects
 * points and polygons in a KnifeMesh, whose geometry() flattens them into the arrays of one
 * Geometry record. build_knife_fbx sets that record beside the pivot, mesh, material, texture and
 * video records, then adds the Connections that join them by id. Polygons refer to materials by
 * number, so the order in which the materials are connected matters as much as the ids.
 */
#include "tools/datagen/fbx/knife.hpp"

#include <glm/glm.hpp>

#include "tools/datagen/fbx/fbx_writer.hpp"
#include "tools/datagen/texture/image.hpp"

namespace datagen {
namespace {

// These values are written per polygon, and FBX readers resolve them by the order in which
// materials are connected to the mesh model.
enum Material : std::int32_t { kBlade = 0, kHandle = 1 };

struct Polygon {
    std::vector<std::int32_t> corners;
    Material material;
};

class KnifeMesh {
public:
    std::int32_t point(glm::vec3 p) {
        points_.push_back(p);
        return std::int32_t(points_.size() - 1);
    }
    void face(std::vector<std::int32_t> corners, Material m) { polygons_.push_back({std::move(corners), m}); }

    // A box of quads; its faces wound outward.
    void box(glm::vec3 lo, glm::vec3 hi, Material m) {
        std::int32_t c[8];
        // The bits of i pick the corner: bit 0 for x, bit 1 for y, bit 2 for z. So c[5], binary
        // 101, is {hi.x, lo.y, hi.z}. The face lists below rely on this numbering.
        for (int i = 0; i < 8; ++i)
            c[i] = point({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
        face({c[0], c[4], c[6], c[2]}, m);  // -x
        face({c[1], c[3], c[7], c[5]}, m);  // +x
        face({c[0], c[1], c[5], c[4]}, m);  // -y
        face({c[2], c[6], c[7], c[3]}, m);  // +y
        face({c[0], c[2], c[3], c[1]}, m);  // -z
        face({c[4], c[5], c[7], c[6]}, m);  // +z
    }

    fbx::Record geometry(std::int64_t id) const {
        std::vector<double> vertices, normals, uvs;
        std::vector<std::int32_t> indices, materials;
        for (const glm::vec3& p : points_) vertices.insert(vertices.end(), {p.x, p.y, p.z});
        for (const Polygon& poly : polygons_) {
            // The normal is summed over the polygon's edges (Newell's method), so triangles and
            // quads share one path and the direction follows the winding. The modulo pairs the
            // last corner with the first to close the loop. A polygon needs some area, since a
            // zero sum cannot be normalized.
            glm::vec3 n(0.0f);
            for (std::size_t i = 0; i < poly.corners.size(); ++i) {
                const glm::vec3 a = points_[std::size_t(poly.corners[i])];
                const glm::vec3 b = points_[std::size_t(poly.corners[(i + 1) % poly.corners.size()])];
                n += glm::vec3((a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y));
            }
            n = glm::normalize(n);
            for (std::size_t i = 0; i < poly.corners.size(); ++i) {
                const std::int32_t c = poly.corners[i];
                // FBX marks the end of a polygon by storing its last index as the bitwise
                // complement: corners 3, 4, 5 become 3, 4, -6.
                indices.push_back(i + 1 == poly.corners.size() ? ~c : c);
                // Normals go out per corner, not per point, which keeps edges hard even where
                // polygons share points.
                normals.insert(normals.end(), {n.x, n.y, n.z});
                const glm::vec3 p = points_[std::size_t(c)];
                // A side-on projection that drops x, so both flats of the blade get the same part
                // of the texture. The knife spans y from -8 to 22, so v runs from 0 at the
                // handle's end to 1 at the tip; z = -2.4 gives u = 0.1.
                uvs.insert(uvs.end(), {(p.z + 3.0) / 6.0, (p.y + 8.0) / 30.0});
            }
            materials.push_back(poly.material);
        }
        fbx::Record g = fbx::object("Geometry", id, "Knife_Mesh", "Geometry", "Mesh");
        g.open("Properties70");
        g.open("GeometryVersion").i32(124);
        g.open("Vertices").f64s(vertices);
        g.open("PolygonVertexIndex").i32s(indices);
        g.child(fbx::layer<double>("LayerElementNormal", "ByPolygonVertex", "Direct", "Normals", normals));
        g.child(fbx::layer<double>("LayerElementUV", "ByPolygonVertex", "Direct", "UV", uvs));
        g.child(fbx::layer<std::int32_t>("LayerElementMaterial", "ByPolygon", "IndexToDirect", "Materials", materials));
        // Layer 0 ties together the three elements added above; a new kind of element has to be
        // listed here too.
        fbx::Record& layer = g.open("Layer");
        layer.i32(0);
        for (const char* kind : {"LayerElementNormal", "LayerElementUV", "LayerElementMaterial"}) {
            fbx::Record& entry = layer.open("LayerElement");
            entry.open("Type").str(kind);
            entry.open("TypedIndex").i32(0);
        }
        return g;
    }

private:
    std::vector<glm::vec3> points_;
    std::vector<Polygon> polygons_;
};

KnifeMesh knife_shape() {
    KnifeMesh m;
    // Handle and guard; the fist closes around the origin.
    m.box({-1.0f, -8.0f, -1.4f}, {1.0f, 3.0f, 1.4f}, kHandle);
    m.box({-1.2f, 3.0f, -2.4f}, {1.2f, 4.5f, 2.4f}, kHandle);
    // Blade: a wedge section (edge at -z, back at +z) swept up +y, then a tip.
    auto section = [&](float y) {
        // Returned as edge, left back, right back; the faces below index the array in that order.
        return std::array<std::int32_t, 3>{m.point({0.0f, y, -1.6f}), m.point({-0.35f, y, 1.2f}),
                                           m.point({0.35f, y, 1.2f})};
    };
    // The blade starts at 4.5, the top of the guard, so no gap shows between them.
    const auto base = section(4.5f);
    const auto mid = section(16.0f);
    const std::int32_t tip = m.point({0.0f, 22.0f, 0.9f});
    m.face({base[0], mid[0], mid[1], base[1]}, kBlade);  // left flat
    m.face({base[2], mid[2], mid[0], base[0]}, kBlade);  // right flat
    m.face({base[1], mid[1], mid[2], base[2]}, kBlade);  // back
    m.face({mid[0], tip, mid[1]}, kBlade);
    m.face({mid[2], tip, mid[0]}, kBlade);
    m.face({mid[1], tip, mid[2]}, kBlade);
    m.face({base[0], base[1], base[2]}, kBlade);
    return m;
}

std::vector<std::uint8_t> blade_png() {
    Image image(32, 32);
    image.fill([](float u, float v) {
        // A noise value of 0 gives a shade of 0.62 and a value of 1 gives 0.87; blue is raised by
        // 4% for a colder tint.
        const float shade = 0.62f + 0.25f * value_noise(u, v, 4, 13u);
        return glm::vec4(shade, shade, shade * 1.04f, 1.0f);
    });
    return encode_png(image);
}

// The local transform is the identity, so the mesh and its pivot share one origin.
fbx::Record model(std::int64_t id, const char* name, const char* kind) {
    fbx::Record r = fbx::object("Model", id, name, "Model", kind);
    r.open("Version").i32(232);
    fbx::Record& p = r.open("Properties70");
    p.child(fbx::property("Lcl Translation", "Lcl Translation", {0.0, 0.0, 0.0}));
    p.child(fbx::property("Lcl Rotation", "Lcl Rotation", {0.0, 0.0, 0.0}));
    p.child(fbx::property("Lcl Scaling", "Lcl Scaling", {1.0, 1.0, 1.0}));
    return r;
}

fbx::Record material(std::int64_t id, const char* name, glm::vec3 colour) {
    fbx::Record r = fbx::object("Material", id, name, "Material", "");
    r.open("ShadingModel").str("phong");
    r.open("Properties70").child(fbx::property("DiffuseColor", "Color", {colour.x, colour.y, colour.z}));
    return r;
}

}  // namespace

std::vector<std::uint8_t> build_knife_fbx() {
    // The ids must differ from one another and from 0, which stands for the scene root in the
    // connections.
    enum : std::int64_t { kRoot = 1001, kMesh = 1002, kGeometry = 1003, kBladeMat = 1004, kHandleMat = 1005,
                          kTexture = 1006, kVideo = 1007 };
    std::vector<fbx::Record> records;
    records.push_back(fbx::header_extension(7400));
    // This reference holds only until records grows again: adding Connections may move the
    // elements, so the objects must be complete before that.
    fbx::Record& objects = records.emplace_back("Objects");
    objects.child(model(kRoot, "Knife_Root", "Null"));
    objects.child(model(kMesh, "Knife_Mesh", "Mesh"));
    objects.child(knife_shape().geometry(kGeometry));
    objects.child(material(kBladeMat, "Knife_Blade", {0.85f, 0.86f, 0.88f}));
    objects.child(material(kHandleMat, "Knife_Handle", {0.18f, 0.12f, 0.08f}));
    fbx::Record& texture = objects.open("Texture");
    texture.i64(kTexture).object_name("Knife_Blade_Texture", "Texture").str("");
    texture.open("FileName").str("textures/knife_blade.png");
    texture.open("RelativeFilename").str("textures\\knife_blade.png");
    fbx::Record video = fbx::object("Video", kVideo, "Knife_Blade_Video", "Video", "Clip");
    video.open("RelativeFilename").str("textures\\knife_blade.png");
    video.open("Content").raw(blade_png());
    objects.child(std::move(video));

    fbx::Record& connections = records.emplace_back("Connections");
    // The child comes first, then the parent it hangs from.
    connections.child(fbx::connection(kRoot, 0));
    connections.child(fbx::connection(kMesh, kRoot));
    connections.child(fbx::connection(kGeometry, kMesh));
    // Blade before handle, to match kBlade = 0 and kHandle = 1; swapping these two lines would
    // swap the surfaces.
    connections.child(fbx::connection(kBladeMat, kMesh));
    connections.child(fbx::connection(kHandleMat, kMesh));
    // The third argument attaches the texture to one property of the material. The handle has no
    // such link and keeps its plain colour.
    connections.child(fbx::connection(kTexture, kBladeMat, "DiffuseColor"));
    connections.child(fbx::connection(kVideo, kTexture));
    return fbx::write_binary(records, {7400, true});
}

}  // namespace datagen
