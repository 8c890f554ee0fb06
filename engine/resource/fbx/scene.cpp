/*
 * Turns a parsed FBX node document into a pool of typed components that refer to each other by
 * handle. After the version check, a first pass over "Objects" lets read_object pick a reader by
 * record name and class, and the handle of each spawned component is kept under the object's
 * 64-bit id. A second pass over "Connections" resolves pairs of ids to handles, and link stores
 * the relation, mostly in the parent. The passes can't be swapped, since a connection may name
 * objects from anywhere in the list. A malformed record of a supported kind ends the import with
 * an error, while unsupported kinds and their connections are skipped.
 */
#include "engine/resource/fbx/scene.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "foundation/util/base64.hpp"
#include "foundation/log/log.hpp"

namespace quarn {

namespace {

// Used for the light angles only; the rotations of a model stay in degrees.
constexpr float kDegToRad = 0.017453292f;
// FBX time ticks per second, as a factor.
constexpr double kTicksToSeconds = 2.165150866196751e-11;

using Handle = PoolHandle<FbxNode>;
// The record readers report errors as plain text; component and boxed turn that text into an
// FbxError at the border to read_object.
template <class T>
using Text = std::expected<T, std::string>;

// Unwraps a text result inside a function returning Text<...>.
#define FBX_TRY(var, expr)                                       \
    auto var##_r = (expr);                                       \
    if (!var##_r) return std::unexpected(std::move(var##_r).error()); \
    auto& var = *var##_r

Text<std::string> attribute_text(const FbxNode& node, std::size_t i) {
    FBX_TRY(a, node.get_attrib(i));
    return a->as_string();
}

// Reads attributes 4, 5 and 6 of a property record as red, green and blue in the range 0 to 1;
// alpha is always 255. A missing or non-numeric channel is an error rather than a default.
Text<Color> color_at_4(const FbxNode& p) {
    std::uint8_t rgb[3];
    for (std::size_t k = 0; k < 3; ++k) {
        FBX_TRY(a, p.get_attrib(4 + k));
        FBX_TRY(v, a->as_f64());
        // Values outside 0 to 1 are clamped first, because converting an out-of-range double to a
        // byte is undefined. The cast then truncates: 0.5 becomes 127.5 and is stored as 127.
        const double scaled = std::clamp(v * 255.0, 0.0, 255.0);
        // A NaN passes through std::clamp unchanged, so it needs its own test before the cast.
        rgb[k] = std::isnan(scaled) ? 0 : std::uint8_t(scaled);
    }
    return Color::rgba(rgb[0], rgb[1], rgb[2], 255);
}

Text<float> float_at_4(const FbxNode& p) {
    FBX_TRY(a, p.get_attrib(4));
    FBX_TRY(v, a->as_f64());
    return float(v);
}

// The "a" child of the record named `name` below `from`.
Text<const FbxNode*> array_below(const FbxDocument& doc, Handle from, std::string_view name) {
    // Array data lies one level below the named record: the elements are the attributes of its "a"
    // child, so callers take attributes.size() as the element count. Either level missing is an
    // error.
    FBX_TRY(record, find_fbx_node(doc.nodes, from, name));
    return fbx_node_by_name(doc.nodes, record, "a");
}

// Fails without a "Properties70" record, but a property absent from it keeps the default of
// FbxModel, such as a scale of 1. Children, geometry and materials are not known here; link adds
// them later.
Text<FbxModel> read_model(Handle h, const FbxDocument& doc) {
    const FbxNode& node = doc.nodes.borrow(h);
    FbxModel model;
    model.name = node.attributes.size() < 2 ? "Unnamed" : node.attributes[1].as_string();
    // "Model::Body" is stored as "Body"; a name without the prefix stays as it is.
    if (model.name.size() >= 7 && model.name.starts_with("Model::")) model.name.erase(0, 7);
    FBX_TRY(properties, find_fbx_node(doc.nodes, h, "Properties70"));
    // Maps property names to members of FbxModel. Another vec3 property needs only its field and a
    // row here; properties not in the table are ignored.
    const std::pair<std::string_view, glm::vec3 FbxModel::*> fields[] = {
        {"PreRotation", &FbxModel::pre_rotation},
        {"PostRotation", &FbxModel::post_rotation},
        {"RotationOffset", &FbxModel::rotation_offset},
        {"RotationPivot", &FbxModel::rotation_pivot},
        {"ScalingOffset", &FbxModel::scaling_offset},
        {"ScalingPivot", &FbxModel::scaling_pivot},
        {"Lcl Rotation", &FbxModel::rotation},
        {"Lcl Scaling", &FbxModel::scale},
        {"Lcl Translation", &FbxModel::translation},
        {"GeometricTranslation", &FbxModel::geometric_translation},
        {"GeometricRotation", &FbxModel::geometric_rotation},
        {"GeometricScaling", &FbxModel::geometric_scale},
    };
    for (Handle ph : doc.nodes.borrow(properties).children) {
        const FbxNode& p = doc.nodes.borrow(ph);
        // The name is read before the table is searched, so a property record without attributes
        // fails the whole model even if it would have been ignored.
        FBX_TRY(name, attribute_text(p, 0));
        for (const auto& [field, member] : fields) {
            if (name != field) continue;
            FBX_TRY(v, p.get_vec3_at(4));
            // When a property occurs twice, the later record wins.
            model.*member = v;
        }
    }
    return model;
}

// Takes over the diffuse colour only, and keeps white when the property is absent. It returns
// FbxError instead of text, so FBX_TRY, which hands on a plain string, is not used in it.
std::expected<FbxMaterial, FbxError> read_material(Handle h, const FbxDocument& doc) {
    FbxMaterial material;
    auto properties = find_fbx_node(doc.nodes, h, "Properties70");
    if (!properties) return std::unexpected(FbxError::custom(properties.error()));
    for (Handle ph : doc.nodes.borrow(*properties).children) {
        const FbxNode& p = doc.nodes.borrow(ph);
        auto name = attribute_text(p, 0);
        if (!name) return std::unexpected(FbxError::custom(name.error()));
        if (*name != "DiffuseColor") continue;
        auto color = color_at_4(p);
        if (!color) return std::unexpected(FbxError::custom(color.error()));
        material.diffuse_color = *color;
    }
    return material;
}

// Cannot fail: without a usable "RelativeFilename" the filename stays empty, which
// fbx_texture_root_file_path takes as the signal to look at the linked texture.
FbxTexture read_texture(Handle h, const FbxDocument& doc) {
    FbxTexture texture;
    auto record = fbx_node_by_name(doc.nodes, h, "RelativeFilename");
    if (record && !(*record)->attributes.empty()) {
        texture.filename = (*record)->attributes[0].as_string();
        // Brings Windows separators to one form, so "tex\wood.png" becomes "tex/wood.png".
        std::replace(texture.filename.begin(), texture.filename.end(), '\\', '/');
    }
    return texture;
}

// The content may be stored as raw bytes or as base64 text. A missing record, another attribute
// type or undecodable text leaves it empty without failing the import; only a "Content" record
// with no attribute is an error.
Text<FbxVideo> read_video(Handle h, const FbxDocument& doc) {
    FbxVideo video;
    auto content = fbx_node_by_name(doc.nodes, h, "Content");
    if (!content) return video;
    FBX_TRY(a, (*content)->get_attrib(0));
    if (const auto* raw = a->as_raw()) {
        video.content = *raw;
    } else if (const auto* text = a->as_text()) {
        auto decoded = base64_decode(*text);
        if (decoded) video.content.assign(decoded->begin(), decoded->end());
        else EngineLog::warn("FBX: the embedded content of a video is not valid base64; it is left empty");
    }
    return video;
}

// A light without "Properties70" is accepted with its defaults, unlike a model or a material. Once
// the record exists, a malformed entry among those read here is an error.
Text<FbxLight> read_light(Handle h, const FbxDocument& doc) {
    FbxLight light;
    auto properties = find_fbx_node(doc.nodes, h, "Properties70");
    if (!properties) return light;
    for (Handle ph : doc.nodes.borrow(*properties).children) {
        const FbxNode& p = doc.nodes.borrow(ph);
        FBX_TRY(name, attribute_text(p, 0));
        if (name == "Color") {
            FBX_TRY(c, color_at_4(p));
            light.color = c;
        } else if (name == "LightType") {
            FBX_TRY(a, p.get_attrib(4));
            FBX_TRY(t, a->as_i32());
            // The range is tested on the 32-bit value before narrowing; otherwise 256 would turn
            // into 0 and pass as a valid type.
            if (t >= 0 && t <= 4) {
                light.light_type = std::uint8_t(t);
            } else {
                EngineLog::warn(fmt::format("FBX: Unknown light type {}", t));
                light.light_type = 0;
            }
        } else if (name == "DecayStart") {
            FBX_TRY(v, float_at_4(p));
            light.radius = v;
        } else if (name == "HotSpot") {
            FBX_TRY(v, float_at_4(p));
            light.hotspot_cone_angle = v * kDegToRad;
        } else if (name == "Cone angle") {
            FBX_TRY(v, float_at_4(p));
            light.falloff_angle_delta = v * kDegToRad - light.hotspot_cone_angle;
        }
    }
    return light;
}

// Times and values are two parallel arrays, paired by position, so their lengths must agree before
// the loop indexes both. Keys keep the file order; nothing is sorted here. Two empty arrays give a
// curve without keys.
Text<FbxAnimationCurve> read_curve(Handle h, const FbxDocument& doc) {
    FBX_TRY(times, array_below(doc, h, "KeyTime"));
    FBX_TRY(values, array_below(doc, h, "KeyValueFloat"));
    if (times->attributes.size() != values->attributes.size())
        return std::unexpected(std::string("FBX: Animation curve contains wrong key data!"));
    FbxAnimationCurve curve;
    curve.keys.reserve(times->attributes.size());
    for (std::size_t i = 0; i < times->attributes.size(); ++i) {
        FBX_TRY(t, times->attributes[i].as_i64());
        FBX_TRY(v, values->attributes[i].as_f32());
        // The product is formed in double and narrowed last, since tick counts are far beyond what
        // a float holds exactly: 46186158000 ticks come out as 1 second.
        curve.keys.push_back({float(double(t) * kTicksToSeconds), v});
    }
    return curve;
}

// Tells what the curves drive by the node's name, with or without the "AnimCurveNode::" prefix.
// Any other name is no error and leaves the type Unknown. The curves themselves arrive through
// link.
Text<FbxAnimationCurveNode> read_curve_node(Handle h, const FbxDocument& doc) {
    FBX_TRY(name, attribute_text(doc.nodes.borrow(h), 1));
    FbxAnimationCurveNode node;
    if (name == "AnimCurveNode::T" || name == "T") node.actual_type = FbxAnimationCurveNodeType::Translation;
    else if (name == "AnimCurveNode::R" || name == "R") node.actual_type = FbxAnimationCurveNodeType::Rotation;
    else if (name == "AnimCurveNode::S" || name == "S") node.actual_type = FbxAnimationCurveNodeType::Scale;
    return node;
}

// The transform is required, the weights are not: a cluster without "Indexes" influences no
// control points and is returned with an empty weight list.
Text<FbxCluster> read_cluster(Handle h, const FbxDocument& doc) {
    FbxCluster cluster;
    FBX_TRY(transform, array_below(doc, h, "Transform"));
    if (transform->attributes.size() != 16)
        return std::unexpected(fmt::format("FBX: Wrong transform size! Expect 16, got {}", transform->attributes.size()));
    for (std::size_t k = 0; k < 16; ++k) {
        FBX_TRY(v, transform->attributes[k].as_f64());
        // glm indexes by column first, so each run of four values fills one column: value 13 lands
        // in column 3, row 1.
        cluster.transform[int(k / 4)][int(k % 4)] = float(v);
    }
    if (!find_fbx_node(doc.nodes, h, "Indexes")) return cluster;
    FBX_TRY(indexes, array_below(doc, h, "Indexes"));
    FBX_TRY(weights, array_below(doc, h, "Weights"));
    // Index j belongs to weight j, so unequal counts leave no valid pairing.
    if (indexes->attributes.size() != weights->attributes.size())
        return std::unexpected(std::string("invalid cluster, weights count does not match index count"));
    cluster.weights.reserve(indexes->attributes.size());
    for (std::size_t j = 0; j < indexes->attributes.size(); ++j) {
        FBX_TRY(i, indexes->attributes[j].as_i32());
        FBX_TRY(w, weights->attributes[j].as_f64());
        cluster.weights.emplace_back(i, float(w));
    }
    return cluster;
}

// An absent or unreadable "DeformPercent" falls back to 100, whereas a missing name attribute is
// an error.
Text<FbxBlendShapeChannel> read_channel(Handle h, const FbxDocument& doc) {
    FbxBlendShapeChannel channel;
    if (auto percent = fbx_node_by_name(doc.nodes, h, "DeformPercent"); percent && !(*percent)->attributes.empty())
        channel.deform_percent = (*percent)->attributes[0].as_f32().value_or(100.0f);
    FBX_TRY(name, attribute_text(doc.nodes.borrow(h), 1));
    channel.name = name;
    // The prefix is 13 characters long, so a name made of nothing else becomes empty.
    if (channel.name.size() > 12 && channel.name.starts_with("SubDeformer::")) channel.name.erase(0, 13);
    return channel;
}

#undef FBX_TRY

// Wraps a reader's result for the component kinds that the variant holds by value.
template <class T>
std::expected<FbxComponent, FbxError> component(Text<T> read) {
    if (!read) return std::unexpected(FbxError::custom(std::move(read).error()));
    return FbxComponent{std::move(*read)};
}
// Like component, but for kinds that the variant holds through a unique_ptr; using the wrong one
// of the two does not compile, as the variant has no such alternative. FbxComponent::as hides the
// difference from readers.
template <class T>
std::expected<FbxComponent, FbxError> boxed(Text<T> read) {
    if (!read) return std::unexpected(FbxError::custom(std::move(read).error()));
    return FbxComponent{std::make_unique<T>(std::move(*read))};
}

// The component of one object record; nothing for kinds the import skips.
std::expected<std::optional<FbxComponent>, FbxError> read_object(Handle h, const FbxDocument& doc) {
    const FbxNode& node = doc.nodes.borrow(h);
    const std::string& kind = node.name;
    // Adds the optional layer, so that a component read successfully is told apart from the
    // nullopt of a skipped kind.
    auto wrap = [](std::expected<FbxComponent, FbxError> c) -> std::expected<std::optional<FbxComponent>, FbxError> {
        if (!c) return std::unexpected(std::move(c).error());
        return std::optional(std::move(*c));
    };
    // Called only for the kinds that need a class, so a record of another kind may lack attribute
    // 2 without failing the import.
    auto class_name = [&]() -> std::expected<std::string, FbxError> {
        auto a = node.get_attrib(2);
        if (!a) return std::unexpected(FbxError::custom(std::move(a).error()));
        return (*a)->as_string();
    };
    if (kind == "Model") return wrap(boxed(read_model(h, doc)));
    if (kind == "Texture") return wrap(FbxComponent{read_texture(h, doc)});
    if (kind == "Material") {
        auto m = read_material(h, doc);
        if (!m) return std::unexpected(std::move(m).error());
        return std::optional(FbxComponent{std::move(*m)});
    }
    if (kind == "AnimationCurve") return wrap(component(read_curve(h, doc)));
    if (kind == "AnimationCurveNode") return wrap(component(read_curve_node(h, doc)));
    if (kind == "NodeAttribute") {
        // A node attribute with fewer than three attributes is skipped here, not reported, because
        // this test replaces class_name.
        if (node.attributes.size() < 3 || node.attributes[2].as_string() != "Light") return std::nullopt;
        return wrap(component(read_light(h, doc)));
    }
    if (kind != "Video" && kind != "Geometry" && kind != "Deformer") return std::nullopt;
    auto cls = class_name();
    if (!cls) return std::unexpected(std::move(cls).error());
    if (kind == "Video") {
        if (*cls != "Clip") return std::nullopt;
        return wrap(component(read_video(h, doc)));
    }
    if (kind == "Geometry") {
        if (*cls == "Mesh") return std::optional(FbxComponent{std::make_unique<FbxMeshGeometry>(FbxMeshGeometry::read(h, doc))});
        if (*cls != "Shape") return std::nullopt;
        auto shape = FbxShapeGeometry::read(h, doc);
        if (!shape) return std::unexpected(std::move(shape).error());
        return std::optional(FbxComponent{std::make_unique<FbxShapeGeometry>(std::move(*shape))});
    }
    // Both classes become the same empty FbxDeformer. What it deforms with shows only in the
    // subdeformers that link adds: clusters or blend shape channels.
    if (*cls == "Skin" || *cls == "BlendShape") return std::optional(FbxComponent{FbxDeformer{}});
    if (*cls == "Cluster") return wrap(component(read_cluster(h, doc)));
    if (*cls == "BlendShapeChannel") return wrap(component(read_channel(h, doc)));
    return std::nullopt;
}

// Where each curve node keeps the curve of a property, so that a file of many
// links costs one look-up a link instead of a search of the node's curves.
using CurveSlots = std::unordered_map<FbxComponentHandle, std::unordered_map<std::string, std::size_t>>;

// The kind of the parent selects the branch and the kind of the child the field; since a component
// holds exactly one kind, the order of the branches does not matter. Pairs not listed are ignored
// silently. Nothing is spawned here, so the two borrowed references are not disturbed by growth of
// the pool.
void link(FbxComponentPool& pool, FbxComponentHandle parent_handle, FbxComponentHandle child_handle,
          const std::string& property, CurveSlots& curve_slots) {
    FbxComponent& parent = pool.borrow(parent_handle);
    FbxComponent& child = pool.borrow(child_handle);
    if (auto* deformer = parent.as<FbxDeformer>()) {
        if (child.as<FbxCluster>() || child.as<FbxBlendShapeChannel>()) deformer->subdeformers.push_back(child_handle);
    } else if (auto* cluster = parent.as<FbxCluster>()) {
        if (auto* model = child.as<FbxModel>()) {
            cluster->model = child_handle;
            // The link also writes to the child: the model takes over the cluster's transform, so
            // with several clusters on one model the last connection decides.
            model->inv_bind_transform = cluster->transform;
        }
    } else if (auto* channel = parent.as<FbxBlendShapeChannel>()) {
        if (child.as<FbxShapeGeometry>()) channel->geometry = child_handle;
    } else if (auto* texture = parent.as<FbxTexture>()) {
        // A linked texture is kept as a handle, but the bytes of a video are copied into the
        // texture, which then no longer depends on the video component.
        if (child.as<FbxTexture>()) texture->linked_texture = child_handle;
        else if (auto* video = child.as<FbxVideo>()) texture->content = video->content;
    } else if (auto* model = parent.as<FbxModel>()) {
        if (child.as<FbxLight>()) model->light = child_handle;
        else if (child.as<FbxModel>()) model->children.push_back(child_handle);
        else if (child.as<FbxMaterial>()) model->materials.push_back(child_handle);
        else if (child.as<FbxAnimationCurveNode>()) model->animation_curve_nodes.push_back(child_handle);
        else if (child.as<FbxMeshGeometry>()) model->geoms.push_back(child_handle);
    } else if (auto* material = parent.as<FbxMaterial>()) {
        // The property name is kept with each texture and repeats are not merged, so one property
        // may appear several times.
        if (child.as<FbxTexture>()) material->textures.emplace_back(property, child_handle);
    } else if (auto* curve_node = parent.as<FbxAnimationCurveNode>()) {
        if (child.as<FbxAnimationCurve>()) {
            // The slot is an index and not a pointer, because the vector of curves may move as it
            // grows. If "d|X" is connected first, it gets slot 0; connecting "d|X" again replaces
            // the handle in curves[0] and keeps its place in the order.
            auto [slot, added] = curve_slots[parent_handle].try_emplace(property, curve_node->curves.size());
            if (added) curve_node->curves.emplace_back(property, child_handle);
            else curve_node->curves[slot->second].second = child_handle;
        }
    } else if (auto* geometry = parent.as<FbxMeshGeometry>()) {
        if (child.as<FbxDeformer>()) geometry->deformers.push_back(child_handle.erased());
    }
}

// Whether `target` is `from` or lies below it among the models' children;
// walked with an explicit stack and a seen set.
bool model_reaches(const FbxComponentPool& pool, FbxComponentHandle from, FbxComponentHandle target) {
    std::vector<FbxComponentHandle> stack{from};
    std::unordered_set<FbxComponentHandle> seen;
    while (!stack.empty()) {
        const FbxComponentHandle h = stack.back();
        stack.pop_back();
        // Tested before anything is looked up, so a handle reaches itself.
        if (h == target) return true;
        // A model below several parents is expanded once only, which bounds the walk by the number
        // of models.
        if (!seen.insert(h).second) continue;
        const FbxComponent* c = pool.try_borrow(h);
        const FbxModel* model = c ? c->as<FbxModel>() : nullptr;
        if (model) stack.insert(stack.end(), model->children.begin(), model->children.end());
    }
    return false;
}

// A model link that would make a model its own ancestor is left out, so the
// hierarchy every later step walks is free of loops.
bool closes_model_loop(const FbxComponentPool& pool, FbxComponentHandle parent, FbxComponentHandle child) {
    const FbxModel* p = pool.borrow(parent).as<FbxModel>();
    const FbxModel* c = pool.borrow(child).as<FbxModel>();
    // The search runs down from the child, because the new link closes a loop exactly when the
    // parent is already below it. With A over B and B over C, linking A below C finds C under A
    // and is refused. It sees only links made so far, so it must run before each call of link.
    // Pairs that are not two models pass at once.
    if (!p || !c || !model_reaches(pool, child, parent)) return false;
    EngineLog::warn(fmt::format("FBX: model {} cannot be a child of {}: the hierarchy would loop", c->name, p->name));
    return true;
}

}  // namespace

// Follows linked_texture until a filename is found: an empty texture linked to one named
// "wood.png" yields "wood.png". A dead handle, a component of another kind or a loop gives the
// empty path. The given texture is tracked by address and need not be in the pool itself.
std::string fbx_texture_root_file_path(const FbxComponentPool& pool, const FbxTexture& texture) {
    const FbxTexture* current = &texture;
    std::unordered_set<const FbxTexture*> seen;
    while (current->filename.empty()) {
        if (!seen.insert(current).second) return {};
        const FbxComponent* next = pool.try_borrow(current->linked_texture);
        const FbxTexture* linked = next ? next->as<FbxTexture>() : nullptr;
        if (!linked) return {};
        current = linked;
    }
    return current->filename;
}

// The header, "FBXVersion", "Objects" and "Connections" must all be present. The scene is held by
// a unique_ptr from the start, so an error return at any point also destroys the components
// spawned until then.
std::expected<std::unique_ptr<FbxScene>, FbxError> FbxScene::from_document(const FbxDocument& doc) {
    auto custom = [](std::string text) { return std::unexpected(FbxError::custom(std::move(text))); };
    auto header = find_fbx_node(doc.nodes, doc.root, "FBXHeaderExtension");
    if (!header) return custom(std::move(header).error());
    auto version_record = fbx_node_by_name(doc.nodes, *header, "FBXVersion");
    if (!version_record) return custom(std::move(version_record).error());
    auto version_attribute = (*version_record)->get_attrib(0);
    if (!version_attribute) return custom(std::move(version_attribute).error());
    auto version = (*version_attribute)->as_i32();
    if (!version) return custom(std::move(version).error());
    // Checked before any object is read, and reported as its own error kind instead of as custom
    // text.
    if (*version < FBX_MIN_BINARY_VERSION) return std::unexpected(FbxError::unsupported_version(*version));

    auto scene = std::make_unique<FbxScene>();
    std::unordered_map<std::int64_t, FbxComponentHandle> by_id;
    auto objects = find_fbx_node(doc.nodes, doc.root, "Objects");
    if (!objects) return custom(std::move(objects).error());
    for (Handle h : doc.nodes.borrow(*objects).children) {
        const FbxNode& object = doc.nodes.borrow(h);
        auto id_attribute = object.get_attrib(0);
        if (!id_attribute) return custom(std::move(id_attribute).error());
        auto id = (*id_attribute)->as_i64();
        if (!id) return custom(std::move(id).error());
        auto read = read_object(h, doc);
        if (!read) return std::unexpected(std::move(read).error());
        // Skipped kinds get no entry, which is how the next pass recognises their connections. If
        // an id repeats, the later component takes the entry; the earlier one remains in the pool
        // but receives no links.
        if (*read) by_id[*id] = scene->components.spawn(std::move(**read));
    }

    auto connections = find_fbx_node(doc.nodes, doc.root, "Connections");
    if (!connections) return custom(std::move(connections).error());
    // Must be one map for the whole pass, as its slots index into curve lists that grow from one
    // connection to the next.
    CurveSlots curve_slots;
    for (Handle h : doc.nodes.borrow(*connections).children) {
        const FbxNode& c = doc.nodes.borrow(h);
        // Attribute 1 holds the id of the child and attribute 2 that of the parent; attribute 0 is
        // not looked at.
        std::int64_t ids[2];
        for (std::size_t k = 0; k < 2; ++k) {
            auto a = c.get_attrib(1 + k);
            if (!a) return custom(std::move(a).error());
            auto id = (*a)->as_i64();
            if (!id) return custom(std::move(id).error());
            ids[k] = *id;
        }
        // The property is optional; without it textures and curves are stored under the empty
        // name.
        const std::string property = c.attributes.size() > 3 ? c.attributes[3].as_string() : std::string();
        auto child = by_id.find(ids[0]);
        auto parent = by_id.find(ids[1]);
        // An end that was skipped in the first pass is normal, so such a connection is dropped
        // without a warning.
        if (child == by_id.end() || parent == by_id.end()) continue;
        // A component linked to itself would alias one object as both ends.
        if (child->second == parent->second) continue;
        if (closes_model_loop(scene->components, parent->second, child->second)) continue;
        link(scene->components, parent->second, child->second, property, curve_slots);
    }
    return scene;
}

}  // namespace quarn
