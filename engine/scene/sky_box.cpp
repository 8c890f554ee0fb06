/*
 * Turns six face textures into one cube map texture. Each setter stores its face and runs
 * create_cubemap again, which checks the faces, joins their first mip levels into one buffer and
 * replaces the cube map only when that has worked. Faces are saved and the cube map is not, so
 * after a read create_cubemap must be called to bring it in line. The built-in sky is recognised
 * by the UUIDs of its faces, which are therefore saved as references without texels.
 */
#include "engine/scene/sky_box.hpp"

#include <fmt/format.h>

#include "engine/core/built_in/built_in_files.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/reflect/describe.hpp"
#include "foundation/resource/built_in_resource.hpp"
#include "foundation/texture/texture_decode.hpp"
#include "foundation/util/overloaded.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

namespace {

std::string_view name_of(TexturePixelKind k) { return pixel_kind_name(k); }

std::expected<void, SkyBoxError> fail(auto error) { return std::unexpected(SkyBoxError{error}); }

BuiltInResource built_in_face(std::string_view name, std::string_view uuid, std::string_view hint) {
    TextureImportOptions options;
    options.minification_filter = TextureMinificationFilter::Linear;
    options.magnification_filter = TextureMagnificationFilter::Linear;
    return BuiltInResource::from_data_source(
        std::string(name), *Uuid::parse(uuid), BuiltInDataSource{std::string(hint), built_in_files::find(hint)},
        [&](const BuiltInDataSource& s) -> std::expected<std::unique_ptr<ResourceData>, std::string> {
            if (s.bytes.empty()) return std::unexpected(std::string("the file is not embedded"));
            auto texture = load_texture_from_memory(s.bytes, options);
            if (!texture) return std::unexpected(texture.error().to_string());
            return std::make_unique<TextureAsset>(std::move(*texture));
        });
}

SkyBox::Face face_texture(const BuiltInResource& r) { return r.resource.typed<TextureAsset>(); }

}  // namespace

// The wording for logs; debug_text gives the same values under their field names. The order
// differs: for DifferentTexture the index comes first here and fourth there, so arguments must
// follow the placeholders of their own text.
std::string SkyBoxError::to_string() const {
    return std::visit(
        Overloaded{
            [](const UnsupportedTextureKind& e) { return "Unsupported texture kind: " + e.kind.to_string(); },
            [](const UnableToBuildCubeMap&) { return std::string("Cube map was failed to build."); },
            [](const NonSquareTexture& e) {
                return fmt::format("Input texture is not square. Index: {}, width: {}, height: {}", e.index, e.width,
                                   e.height);
            },
            [](const DifferentTexture& e) {
                return fmt::format(
                    "Some input texture differs in size or pixel kind. Index: {}. Expected width: {}, height: {}, "
                    "kind: {}. Actual width: {}, height: {}, kind: {}.",
                    e.index, e.expected_width, e.expected_height, name_of(e.expected_pixel_kind), e.actual_width,
                    e.actual_height, name_of(e.actual_pixel_kind));
            },
            [](const TextureIsNotReady& e) { return fmt::format("Input texture is not loaded. Index: {}", e.index); },
        },
        value);
}

std::string SkyBoxError::debug_text() const {
    return std::visit(
        Overloaded{
            [](const UnsupportedTextureKind& e) { return "UnsupportedTextureKind(" + e.kind.to_string() + ")"; },
            [](const UnableToBuildCubeMap&) { return std::string("UnableToBuildCubeMap"); },
            [](const NonSquareTexture& e) {
                return fmt::format("NonSquareTexture {{ index: {}, width: {}, height: {} }}", e.index, e.width,
                                   e.height);
            },
            [](const DifferentTexture& e) {
                return fmt::format(
                    "DifferentTexture {{ expected_width: {}, expected_height: {}, expected_pixel_kind: {}, index: {}, "
                    "actual_width: {}, actual_height: {}, actual_pixel_kind: {} }}",
                    e.expected_width, e.expected_height, name_of(e.expected_pixel_kind), e.index, e.actual_width,
                    e.actual_height, name_of(e.actual_pixel_kind));
            },
            [](const TextureIsNotReady& e) { return fmt::format("TextureIsNotReady {{ index: {} }}", e.index); },
        },
        value);
}

// Only stores the faces. The cube map stays empty until create_cubemap or a setter runs. All six
// parameters have one type, so a swapped pair compiles.
SkyBox::SkyBox(Face front, Face back, Face left, Face right, Face top, Face bottom)
    : front_(std::move(front)),
      back_(std::move(back)),
      left_(std::move(left)),
      right_(std::move(right)),
      top_(std::move(top)),
      bottom_(std::move(bottom)) {}

// Works in four steps: check the faces, settle the kind, join the bytes, build the texture.
// cubemap_ is written at the very end, so a failure at any point leaves the former cube map in
// use. The order of faces() is the order of the cube's sides in the buffer, and the index in an
// error counts along it.
std::expected<void, SkyBoxError> SkyBox::create_cubemap() {
    const std::array<Face, 6> in = faces();

    // Every present rectangle face square, of one size and pixel kind.
    struct Expected {
        std::uint32_t width;
        TexturePixelKind pixel_kind;
    };
    std::optional<Expected> expected;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (!in[i]) continue;
        auto texture = in[i]->data();
        if (!texture) return fail(SkyBoxError::TextureIsNotReady{i});
        const TextureKind kind = texture->kind();
        if (kind.type() != TextureKind::Type::Rectangle) continue;
        const std::uint32_t w = kind.width(), h = kind.height();
        if (w != h) return fail(SkyBoxError::NonSquareTexture{i, w, h});
        // The first rectangle sets the measure for those after it. With faces of 512 and a face of
        // 256 at index 3, the error reads: index 3, expected 512 x 512, actual 256 x 256.
        if (!expected) {
            expected = Expected{w, texture->pixel_kind()};
        } else if (w != expected->width || texture->pixel_kind() != expected->pixel_kind) {
            return fail(SkyBoxError::DifferentTexture{expected->width, expected->width, expected->pixel_kind, i, w, w,
                                                      texture->pixel_kind()});
        }
    }

    // The first present face sets the cube's kind; no face at all gives a
    // black 1 x 1 R8 cube.
    TextureKind kind = TextureKind::rectangle(1, 1);
    TexturePixelKind pixel_kind = TexturePixelKind::R8;
    std::uint64_t face_bytes = 1;
    for (const Face& face : in) {
        if (!face) continue;
        auto texture = face->data();
        if (!texture) return fail(SkyBoxError::TextureIsNotReady{std::size_t(&face - in.data())});
        kind = texture->kind();
        pixel_kind = texture->pixel_kind();
        face_bytes = mip_level_bytes(kind, pixel_kind, 0).value_or(0);
        break;
    }
    // The check loop passes over other kinds, so a first face that is not a rectangle is turned
    // away here. With no face at all the 1 x 1 default gets through.
    if (kind.type() != TextureKind::Type::Rectangle) return fail(SkyBoxError::UnsupportedTextureKind{kind});
    if (kind.width() != kind.height())
        invariant_failed("SkyBox::create_cubemap: the first face is square, got {}", kind.to_string());

    std::vector<std::uint8_t> bytes;
    // Six equal sides: 512 x 512 at four bytes a pixel is 1,048,576 bytes a face and 6,291,456 in
    // all; with no face it is six bytes.
    bytes.reserve(std::size_t(face_bytes) * 6);
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (!in[i]) {
            // Zeros stand in for an absent face. Leaving it out would move each later side one
            // place forward: with index 2 absent, index 3 must still start at 3 * face_bytes.
            bytes.resize(bytes.size() + std::size_t(face_bytes), 0);
            continue;
        }
        auto texture = in[i]->data();
        if (!texture) return fail(SkyBoxError::TextureIsNotReady{i});
        const std::optional<std::uint64_t> own = mip_level_bytes(texture->kind(), texture->pixel_kind(), 0);
        const std::span<const std::uint8_t> data = texture->data();
        // A face shorter than its own first level cannot be copied.
        if (!own || *own > data.size()) return fail(SkyBoxError::UnableToBuildCubeMap{});
        // Only the first level is taken. Any further mip levels stored behind it would shift the
        // sides that follow.
        bytes.insert(bytes.end(), data.begin(), data.begin() + std::ptrdiff_t(*own));
    }

    std::optional<TextureAsset> cube = TextureAsset::from_bytes(TextureKind::cube(kind.width()), pixel_kind, std::move(bytes));
    if (!cube) return fail(SkyBoxError::UnableToBuildCubeMap{});
    // Clamping keeps filtering at a border from taking texels of the opposite edge, which would
    // show as a seam.
    cube->set_s_wrap_mode(TextureWrapMode::ClampToEdge);
    cube->set_t_wrap_mode(TextureWrapMode::ClampToEdge);
    cubemap_ = ResourceHandle<TextureAsset>::new_embedded(std::move(*cube));
    return {};
}

// The face is exchanged first because create_cubemap reads the members. When it fails the new face
// stays and the old cube map remains, with just a log entry. Going from six loaded faces of 512 to
// six of 256 one by one, the first five calls log an error and the sixth builds the new cube.
SkyBox::Face SkyBox::set_face(Face SkyBox::*face, Face t) {
    Face previous = std::exchange(this->*face, std::move(t));
    if (auto built = create_cubemap(); !built) EngineLog::err("Operation failed! Reason: " + built.error().to_string());
    return previous;
}

SkyBox::Face SkyBox::set_front(Face t) { return set_face(&SkyBox::front_, std::move(t)); }
SkyBox::Face SkyBox::set_back(Face t) { return set_face(&SkyBox::back_, std::move(t)); }
SkyBox::Face SkyBox::set_left(Face t) { return set_face(&SkyBox::left_, std::move(t)); }
SkyBox::Face SkyBox::set_right(Face t) { return set_face(&SkyBox::right_, std::move(t)); }
SkyBox::Face SkyBox::set_top(Face t) { return set_face(&SkyBox::top_, std::move(t)); }
SkyBox::Face SkyBox::set_bottom(Face t) { return set_face(&SkyBox::bottom_, std::move(t)); }

void SkyBox::describe(Describer& d) {
    d.type("quarn_impl::scene::skybox::SkyBox",
           meta::Doc{" Skybox is a huge box around a camera. Each face has its own texture, when textures are "
                     "properly made, there is no seams and you get good decoration for contour of your game. Skybox is "
                     "drawn first, so no object can be drawn before it."});
    // The setters send a change made through reflection by way of set_face; a plain write to the
    // field would leave the cube map showing the old face.
    d.field("front", front_, meta::Doc{" Texture for front face."}, meta::Setter{[this](Face t) { set_front(std::move(t)); }});
    d.field("back", back_, meta::Doc{" Texture for back face."}, meta::Setter{[this](Face t) { set_back(std::move(t)); }});
    d.field("left", left_, meta::Doc{" Texture for left face."}, meta::Setter{[this](Face t) { set_left(std::move(t)); }});
    d.field("right", right_, meta::Doc{" Texture for right face."}, meta::Setter{[this](Face t) { set_right(std::move(t)); }});
    d.field("top", top_, meta::Doc{" Texture for top face."}, meta::Setter{[this](Face t) { set_top(std::move(t)); }});
    d.field("bottom", bottom_, meta::Doc{" Texture for bottom face."},
            meta::Setter{[this](Face t) { set_bottom(std::move(t)); }});
    d.field("cubemap", cubemap_, meta::Hidden{}, meta::Transient{});
}

namespace {

// Ties a face's UUID to the function that makes it. A function pointer keeps the table constant
// and makes no texture until a face is asked for.
struct BuiltInFace {
    std::string_view uuid;
    const BuiltInResource& (*resource)();
};
// Each UUID here must equal the one its function passes to built_in_face at the end of the file.
// If they drift apart, the face is no longer known as built-in and is saved with its texels.
constexpr BuiltInFace BUILT_IN_FACES[] = {
    {"f8d4519b-2947-4c83-9aa5-800a70ae918e", &built_ins::skybox_front},
    {"28676705-58bd-440f-b0aa-ce42cf95be79", &built_ins::skybox_back},
    {"03e38da7-53d1-48c0-87f8-2baf9869d61d", &built_ins::skybox_top},
    {"01684dc1-34b2-48b3-b8c2-30a7718cb9e7", &built_ins::skybox_bottom},
    {"1725b779-7633-477a-a7b0-995c079c3202", &built_ins::skybox_left},
    {"5f74865a-3eae-4bff-8743-b9d1f7bb3c59", &built_ins::skybox_right},
};

const BuiltInFace* built_in_face_of(const SkyBox::Face& face) {
    if (!face) return nullptr;
    const std::string uuid = face->resource_uuid().to_string();
    for (const BuiltInFace& b : BUILT_IN_FACES)
        if (b.uuid == uuid) return &b;
    return nullptr;
}

// A face in the optional texture reference form. A built-in face is written
// without its texel data (every engine has it; with the data each saved
// scene would carry megabytes of sky) and read back as the one built-in.
VisitResult visit_face(FieldVisitor& v, std::string_view key, SkyBox::Face& face) {
    if (v.is_reading()) {
        QUARN_VISIT_TRY(visit_field(v, key, face));
        // Found by UUID alone: whatever handle came out of the file gives way to the shared
        // built-in, which has its texels.
        if (const BuiltInFace* b = built_in_face_of(face)) face = face_texture(b->resource());
        return {};
    }
    if (!built_in_face_of(face)) return visit_field(v, key, face);
    // Reading always goes through visit_field, so the region and field names written by hand here
    // must stay those it looks for.
    auto region = v.enter_region(key);
    if (!region) return std::unexpected(std::move(region).error());
    std::uint8_t is_some = 1;
    QUARN_VISIT_TRY(v.value("IsSome", is_some));
    auto data = v.enter_region("Data");
    if (!data) return std::unexpected(std::move(data).error());
    Uuid uuid = face->resource_uuid();
    Uuid type = TextureAsset::static_type_uuid();
    bool embedded = true;
    QUARN_VISIT_TRY(v.value("Uuid", uuid));
    QUARN_VISIT_TRY(v.value("TypeUuid", type));
    return v.value("Embedded", embedded);
}

}  // namespace

// Reads the faces alone and leaves cubemap_ as it was; the caller runs create_cubemap once the
// textures are loaded, since a face without data fails it.
VisitResult SkyBox::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    QUARN_VISIT_TRY(visit_face(v, "Front", front_));
    QUARN_VISIT_TRY(visit_face(v, "Back", back_));
    QUARN_VISIT_TRY(visit_face(v, "Left", left_));
    QUARN_VISIT_TRY(visit_face(v, "Right", right_));
    QUARN_VISIT_TRY(visit_face(v, "Top", top_));
    return visit_face(v, "Bottom", bottom_);
}

std::string SkyBox::debug_text() const {
    auto text = [](const Face& f) { return f ? "Some(" + f->summary() + ")" : std::string("None"); };
    return fmt::format("SkyBox {{ front: {}, back: {}, left: {}, right: {}, top: {}, bottom: {}, cubemap: {} }}",
                       text(front_), text(back_), text(left_), text(right_), text(top_), text(bottom_), text(cubemap_));
}

const SkyBox& SkyBox::built_in() {
    // Built on the first call and kept for the life of the program; a new Scene starts from a copy
    // of it.
    static const SkyBox sky = SkyBoxKind::make_built_in_skybox();
    return sky;
}

SkyBox SkyBoxKind::make_built_in_skybox() {
    const BuiltInResource& front = built_ins::skybox_front();
    const BuiltInResource& back = built_ins::skybox_back();
    const BuiltInResource& top = built_ins::skybox_top();
    const BuiltInResource& bottom = built_ins::skybox_bottom();
    const BuiltInResource& left = built_ins::skybox_left();
    const BuiltInResource& right = built_ins::skybox_right();
    // Goes by the constructor's order, left and right before top and bottom, not by the order of
    // the locals above.
    SkyBox sky(face_texture(front), face_texture(back), face_texture(left), face_texture(right), face_texture(top),
               face_texture(bottom));
    if (auto built = sky.create_cubemap(); !built)
        invariant_failed("SkyBoxKind::make_built_in_skybox: the built-in faces make a cube map, got {}",
                         built.error().debug_text());
    return sky;
}

namespace built_ins {

// Each made once, on first use.
const BuiltInResource& skybox_front() {
    // The UUID is also what saved scenes refer to: changing it, even together with the table,
    // would leave their faces matching no built-in.
    static const BuiltInResource r =
        built_in_face("Skybox Front Face", "f8d4519b-2947-4c83-9aa5-800a70ae918e", "skybox/front.png");
    return r;
}
const BuiltInResource& skybox_back() {
    static const BuiltInResource r =
        built_in_face("Skybox Back Face", "28676705-58bd-440f-b0aa-ce42cf95be79", "skybox/back.png");
    return r;
}
const BuiltInResource& skybox_top() {
    static const BuiltInResource r =
        built_in_face("Skybox Top Face", "03e38da7-53d1-48c0-87f8-2baf9869d61d", "skybox/top.png");
    return r;
}
const BuiltInResource& skybox_bottom() {
    static const BuiltInResource r =
        built_in_face("Skybox Bottom Face", "01684dc1-34b2-48b3-b8c2-30a7718cb9e7", "skybox/bottom.png");
    return r;
}
const BuiltInResource& skybox_left() {
    static const BuiltInResource r =
        built_in_face("Skybox Left Face", "1725b779-7633-477a-a7b0-995c079c3202", "skybox/left.png");
    return r;
}
const BuiltInResource& skybox_right() {
    // The table and make_built_in_skybox both use this function; the static makes them share one
    // resource, so a face read from a file and a default one are the same texture.
    static const BuiltInResource r =
        built_in_face("Skybox Right Face", "5f74865a-3eae-4bff-8743-b9d1f7bb3c59", "skybox/right.png");
    return r;
}

}  // namespace built_ins

}  // namespace quarn
