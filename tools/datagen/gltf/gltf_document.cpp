/*
 * Builds a glTF 2.0 model in memory piece by piece and serialises it to GLB bytes at the end.
 * Geometry, images, skin matrices and animation keys are all appended to one shared binary buffer,
 * reached through views and accessors that are numbered in the order they were added. The adders
 * that return an int return such an index, which callers pass on: textures to materials, materials
 * to meshes, meshes and lights to nodes, nodes to skins, animations and the scene. Things
 * therefore have to be added before whatever refers to them.
 */
#include "tools/datagen/gltf/gltf_document.hpp"

#include "tools/datagen/gltf/tiny_gltf.hpp"

#include <nlohmann/json.hpp>

#include <cstring>
#include <limits>
#include <sstream>

namespace datagen {
namespace {

// Converts parsed JSON to the library's own value type, recursing through objects and arrays.
// {"sun_angle": 0.0093} becomes an object holding one double.
tinygltf::Value to_value(const nlohmann::json& j) {
    if (j.is_object()) {
        tinygltf::Value::Object o;
        for (const auto& [k, v] : j.items()) o[k] = to_value(v);
        return tinygltf::Value(std::move(o));
    }
    if (j.is_array()) {
        tinygltf::Value::Array a;
        for (const auto& v : j) a.push_back(to_value(v));
        return tinygltf::Value(std::move(a));
    }
    if (j.is_boolean()) return tinygltf::Value(j.get<bool>());
    // Must come before the is_number() test, which is also true for integers: 3 stays an int,
    // while 3.5 falls through to the double case.
    if (j.is_number_integer()) return tinygltf::Value(j.get<int>());
    if (j.is_number()) return tinygltf::Value(j.get<double>());
    if (j.is_string()) return tinygltf::Value(j.get<std::string>());
    // JSON null ends up here and becomes an empty value.
    return tinygltf::Value();
}

}  // namespace

struct GltfDocument::Impl {
    tinygltf::Model model;

    // Buffer 0 and scene 0 exist from the start, because bytes() and add_scene_root() index them
    // without checking.
    Impl() {
        model.asset.version = "2.0";
        model.asset.generator = "tarvex datagen";
        model.buffers.emplace_back();
        model.scenes.emplace_back();
        model.defaultScene = 0;
    }

    std::vector<unsigned char>& bytes() { return model.buffers[0].data; }

    // Appends raw bytes as a new buffer view, each view starting on a
    // four-byte boundary as accessors require.
    int add_view(const void* data, std::size_t size, int target) {
        // `data` must not point into this buffer, since growing it can move the storage. Padding
        // goes in before the offset is taken, so it belongs to no view: three 16-bit indices end
        // at byte 6, and the next view starts at 8.
        auto& b = bytes();
        while (b.size() % 4 != 0) b.push_back(0);
        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteOffset = b.size();
        view.byteLength = size;
        view.target = target;
        const auto* p = static_cast<const unsigned char*>(data);
        b.insert(b.end(), p, p + size);
        model.bufferViews.push_back(view);
        return static_cast<int>(model.bufferViews.size() - 1);
    }

    // T has to be tightly packed and match component_type and type, because the values are copied
    // as raw bytes and no stride is set. `count` is in elements, not bytes or components. A target
    // of 0 marks data that is neither vertex attributes nor indices, such as animation keys.
    template <class T>
    int add_accessor(const std::vector<T>& values, int component_type, int type, int target,
                     std::vector<double> min = {}, std::vector<double> max = {}) {
        tinygltf::Accessor a;
        a.bufferView = add_view(values.data(), values.size() * sizeof(T), target);
        a.byteOffset = 0;
        a.componentType = component_type;
        a.count = values.size();
        a.type = type;
        a.minValues = std::move(min);
        a.maxValues = std::move(max);
        model.accessors.push_back(a);
        return static_cast<int>(model.accessors.size() - 1);
    }

    // Bounds are the per-axis minimum and maximum, so (0, 5, 1) and (2, 3, 1) give (0, 3, 1) and
    // (2, 5, 1). glTF demands them for POSITION but not for normals or animation output. An empty
    // list gets none, as there is no first element to start from.
    int add_vec3(const std::vector<glm::vec3>& v, int target, bool with_bounds) {
        std::vector<double> lo, hi;
        if (with_bounds && !v.empty()) {
            glm::vec3 mn = v.front(), mx = v.front();
            for (const auto& p : v) {
                mn = glm::min(mn, p);
                mx = glm::max(mx, p);
            }
            lo = {mn.x, mn.y, mn.z};
            hi = {mx.x, mx.y, mx.z};
        }
        return add_accessor(v, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, target, lo, hi);
    }
};

GltfDocument::GltfDocument() : impl_(std::make_unique<Impl>()) {}
// Defined here rather than in the header because unique_ptr needs the complete Impl to delete it.
GltfDocument::~GltfDocument() = default;

int GltfDocument::add_png_texture(const std::string& name, const std::vector<std::uint8_t>& png, TextureWrap wrap) {
    auto& m = impl_->model;
    tinygltf::Image image;
    image.name = name;
    image.mimeType = "image/png";
    // The PNG bytes are stored as they are, still compressed, in a view of the shared buffer.
    image.bufferView = impl_->add_view(png.data(), png.size(), 0);
    m.images.push_back(image);

    tinygltf::Sampler sampler;
    sampler.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
    sampler.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
    const int mode = wrap == TextureWrap::Repeat ? TINYGLTF_TEXTURE_WRAP_REPEAT : TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
    sampler.wrapS = mode;
    sampler.wrapT = mode;
    m.samplers.push_back(sampler);

    tinygltf::Texture texture;
    texture.name = name;
    texture.source = static_cast<int>(m.images.size() - 1);
    texture.sampler = static_cast<int>(m.samplers.size() - 1);
    m.textures.push_back(texture);
    return static_cast<int>(m.textures.size() - 1);
}

int GltfDocument::add_material(const MaterialDesc& d) {
    tinygltf::Material mat;
    mat.name = d.name;
    mat.pbrMetallicRoughness.baseColorFactor = {d.base_color.r, d.base_color.g, d.base_color.b, d.base_color.a};
    mat.pbrMetallicRoughness.metallicFactor = d.metallic;
    mat.pbrMetallicRoughness.roughnessFactor = d.roughness;
    // An unset texture keeps the library's index of -1, meaning none.
    if (d.base_color_texture) mat.pbrMetallicRoughness.baseColorTexture.index = *d.base_color_texture;
    if (d.normal_texture) mat.normalTexture.index = *d.normal_texture;
    // With OPAQUE, glTF ignores alpha, so base_color.a has an effect only when alpha_blend is set.
    mat.alphaMode = d.alpha_blend ? "BLEND" : "OPAQUE";
    mat.doubleSided = d.double_sided;
    impl_->model.materials.push_back(mat);
    return static_cast<int>(impl_->model.materials.size() - 1);
}

int GltfDocument::add_mesh(const std::string& name, const std::vector<PrimitiveDesc>& primitives) {
    tinygltf::Mesh mesh;
    mesh.name = name;
    for (const auto& pd : primitives) {
        // The geometry pointer must be non-null and valid during this call only; the vertex data
        // is copied into the buffer.
        const MeshData& g = *pd.geometry;
        tinygltf::Primitive p;
        p.mode = TINYGLTF_MODE_TRIANGLES;
        p.material = pd.material;
        p.attributes["POSITION"] = impl_->add_vec3(g.positions, TINYGLTF_TARGET_ARRAY_BUFFER, true);
        p.attributes["NORMAL"] = impl_->add_vec3(g.normals, TINYGLTF_TARGET_ARRAY_BUFFER, false);
        p.attributes["TEXCOORD_0"] = impl_->add_accessor(g.uvs, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2,
                                                         TINYGLTF_TARGET_ARRAY_BUFFER);
        if (g.skinned()) {
            p.attributes["JOINTS_0"] = impl_->add_accessor(g.joints, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                                                           TINYGLTF_TYPE_VEC4, TINYGLTF_TARGET_ARRAY_BUFFER);
            p.attributes["WEIGHTS_0"] = impl_->add_accessor(g.weights, TINYGLTF_COMPONENT_TYPE_FLOAT,
                                                            TINYGLTF_TYPE_VEC4, TINYGLTF_TARGET_ARRAY_BUFFER);
        }
        // Indices are stored in 16 bits where they fit, halving their size. At the limit of 65535
        // vertices the highest index is 65534, which keeps clear of 65535, the value glTF reserves
        // for primitive restart.
        if (g.vertex_count() <= std::numeric_limits<std::uint16_t>::max()) {
            std::vector<std::uint16_t> narrow(g.indices.begin(), g.indices.end());
            p.indices = impl_->add_accessor(narrow, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR,
                                            TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
        } else {
            p.indices = impl_->add_accessor(g.indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR,
                                            TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
        }
        mesh.primitives.push_back(p);
    }
    impl_->model.meshes.push_back(mesh);
    return static_cast<int>(impl_->model.meshes.size() - 1);
}

int GltfDocument::add_node(const NodeDesc& d) {
    tinygltf::Node n;
    n.name = d.name;
    // Transform parts equal to the identity are left out, and glTF readers then assume the same
    // defaults. glm's quaternion constructor takes w first, while glTF stores x, y, z, w.
    if (d.translation != glm::vec3(0)) n.translation = {d.translation.x, d.translation.y, d.translation.z};
    if (d.rotation != glm::quat(1, 0, 0, 0)) n.rotation = {d.rotation.x, d.rotation.y, d.rotation.z, d.rotation.w};
    if (d.scale != glm::vec3(1)) n.scale = {d.scale.x, d.scale.y, d.scale.z};
    if (d.mesh) n.mesh = *d.mesh;
    if (d.skin) n.skin = *d.skin;
    if (d.light) {
        // A node refers to its light through an extension object, so light 2 is written as
        // {"light": 2}.
        tinygltf::Value::Object ref;
        ref["light"] = tinygltf::Value(*d.light);
        n.extensions["KHR_lights_punctual"] = tinygltf::Value(std::move(ref));
    }
    // Malformed JSON throws here, before the node is stored, so the model's node list is
    // unchanged.
    if (d.extras_json) n.extras = to_value(nlohmann::json::parse(*d.extras_json));
    impl_->model.nodes.push_back(n);
    return static_cast<int>(impl_->model.nodes.size() - 1);
}

int GltfDocument::add_light(const LightDesc& d) {
    tinygltf::Light l;
    l.name = d.name;
    l.type = d.type == LightDesc::Type::Directional ? "directional" : d.type == LightDesc::Type::Spot ? "spot" : "point";
    l.color = {d.color.r, d.color.g, d.color.b};
    l.intensity = d.intensity;
    // Without a range the light has no cutoff distance in glTF. The cone angles below are
    // half-angles in radians and matter only for spots.
    if (d.range) l.range = *d.range;
    l.spot.innerConeAngle = d.inner_cone_angle;
    l.spot.outerConeAngle = d.outer_cone_angle;
    impl_->model.lights.push_back(l);
    return static_cast<int>(impl_->model.lights.size() - 1);
}

// at() throws if the parent index is out of range; the child index is stored unchecked.
void GltfDocument::add_child(int parent, int child) { impl_->model.nodes.at(parent).children.push_back(child); }

void GltfDocument::add_scene_root(int node) { impl_->model.scenes[0].nodes.push_back(node); }

// Matrix i belongs to joints[i], so both lists need the same length and order. The joints are node
// indices, whereas the JOINTS_0 values of a mesh are positions in this list.
int GltfDocument::add_skin(const std::string& name, const std::vector<int>& joints,
                           const std::vector<glm::mat4>& inverse_bind_matrices, int skeleton_root) {
    tinygltf::Skin skin;
    skin.name = name;
    skin.joints = joints;
    skin.skeleton = skeleton_root;
    std::vector<float> flat;
    for (const auto& m : inverse_bind_matrices) {
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) flat.push_back(m[c][r]);  // column-major, as glTF stores it
    }
    tinygltf::Accessor a;
    a.bufferView = impl_->add_view(flat.data(), flat.size() * sizeof(float), 0);
    a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    // Counted in matrices, not floats: two joints give 32 floats but a count of 2.
    a.count = inverse_bind_matrices.size();
    a.type = TINYGLTF_TYPE_MAT4;
    impl_->model.accessors.push_back(a);
    skin.inverseBindMatrices = static_cast<int>(impl_->model.accessors.size() - 1);
    impl_->model.skins.push_back(skin);
    return static_cast<int>(impl_->model.skins.size() - 1);
}

void GltfDocument::add_animation(const AnimationDesc& d) {
    tinygltf::Animation anim;
    anim.name = d.name;
    // glTF requires bounds on key times. As the times ascend, the first and last are the minimum
    // and maximum, with no scan needed.
    const double t0 = d.times.empty() ? 0.0 : d.times.front();
    const double t1 = d.times.empty() ? 0.0 : d.times.back();
    // One time accessor serves every channel, so each channel needs exactly one translation or
    // rotation per entry in `times`.
    const int input = impl_->add_accessor(d.times, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_SCALAR, 0, {t0}, {t1});
    for (const auto& c : d.channels) {
        tinygltf::AnimationSampler s;
        s.input = input;
        s.interpolation = "LINEAR";
        tinygltf::AnimationChannel ch;
        ch.target_node = c.node;
        if (c.path == AnimationChannelDesc::Path::Translation) {
            s.output = impl_->add_vec3(c.translations, 0, false);
            ch.target_path = "translation";
        } else {
            std::vector<float> xyzw;
            // Components are written out by name, so the result doesn't depend on how glm orders a
            // quaternion in memory. Each key takes four floats but counts as one element.
            for (const auto& q : c.rotations) xyzw.insert(xyzw.end(), {q.x, q.y, q.z, q.w});
            tinygltf::Accessor a;
            a.bufferView = impl_->add_view(xyzw.data(), xyzw.size() * sizeof(float), 0);
            a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
            a.count = c.rotations.size();
            a.type = TINYGLTF_TYPE_VEC4;
            impl_->model.accessors.push_back(a);
            s.output = static_cast<int>(impl_->model.accessors.size() - 1);
            ch.target_path = "rotation";
        }
        anim.samplers.push_back(s);
        // A channel refers to its sampler by position within this animation, not within the whole
        // document.
        ch.sampler = static_cast<int>(anim.samplers.size() - 1);
        anim.channels.push_back(ch);
    }
    impl_->model.animations.push_back(anim);
}

std::vector<std::uint8_t> GltfDocument::to_glb() const {
    std::ostringstream out(std::ios::binary);
    tinygltf::TinyGLTF writer;
    // The flags turn pretty-printing off and select the binary GLB container.
    writer.WriteGltfSceneToStream(&impl_->model, out, false, true);
    const std::string s = out.str();
    return {s.begin(), s.end()};
}

}  // namespace datagen
