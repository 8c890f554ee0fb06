/*
 * Reads shader text into a ShaderDefinition and answers questions about the result. ron::parse
 * gives a Value tree, and a set of local functions, each turning one Value into one typed part,
 * walks it from definition() through resource() and pass() down to param_type() and draw_state().
 * The first error stops the walk, keeps its position in the text and becomes a ShaderError in
 * from_str(). Property groups are also measured by the std140 rules, and groups with reserved
 * names get fixed members. ShaderAsset keeps the source text beside the definition; visit() stores
 * just that text and parses it again on reading.
 */
#include "foundation/shader/shader.hpp"
#include "foundation/shader/uniform_block_writer.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

#include "foundation/ron/codec.hpp"
#include "foundation/ron/utf8.hpp"

namespace quarn::ron {

// Each EnumNames table pairs the spelling used in shader text with its enumerator, so changing a
// string changes which texts can be read. The array size is written by hand: too small does not
// compile, while too large leaves value-initialised rows with an empty name at the end.
template <>
struct EnumNames<SamplerShape> {
    static constexpr std::array<std::pair<std::string_view, SamplerShape>, 8> table{{
        {"Sampler1D", SamplerShape::Sampler1D},
        {"Sampler2D", SamplerShape::Sampler2D},
        {"Sampler3D", SamplerShape::Sampler3D},
        {"SamplerCube", SamplerShape::SamplerCube},
        {"USampler1D", SamplerShape::USampler1D},
        {"USampler2D", SamplerShape::USampler2D},
        {"USampler3D", SamplerShape::USampler3D},
        {"USamplerCube", SamplerShape::USamplerCube},
    }};
};
// Read from the `fallback` field of a Texture resource.
template <>
struct EnumNames<SamplerDefault> {
    static constexpr std::array<std::pair<std::string_view, SamplerDefault>, 4> table{{
        {"White", SamplerDefault::White},
        {"Normal", SamplerDefault::Normal},
        {"Black", SamplerDefault::Black},
        {"Volume", SamplerDefault::Volume},
    }};
};
// There is no row for "no culling"; that is written as None and handled by optional_field().
template <>
struct EnumNames<CullFace> {
    static constexpr std::array<std::pair<std::string_view, CullFace>, 2> table{{
        {"Back", CullFace::Back},
        {"Front", CullFace::Front},
    }};
};
// Shared by the depth test and the stencil test.
template <>
struct EnumNames<CompareFunc> {
    static constexpr std::array<std::pair<std::string_view, CompareFunc>, 8> table{{
        {"Never", CompareFunc::Never},
        {"Less", CompareFunc::Less},
        {"Equal", CompareFunc::Equal},
        {"LessOrEqual", CompareFunc::LessOrEqual},
        {"Greater", CompareFunc::Greater},
        {"NotEqual", CompareFunc::NotEqual},
        {"GreaterOrEqual", CompareFunc::GreaterOrEqual},
        {"Always", CompareFunc::Always},
    }};
};
// One table serves all four factors of a BlendFunc, colour and alpha alike.
template <>
struct EnumNames<BlendFactor> {
    static constexpr std::array<std::pair<std::string_view, BlendFactor>, 19> table{{
        {"Zero", BlendFactor::Zero},
        {"One", BlendFactor::One},
        {"SrcColor", BlendFactor::SrcColor},
        {"OneMinusSrcColor", BlendFactor::OneMinusSrcColor},
        {"DstColor", BlendFactor::DstColor},
        {"OneMinusDstColor", BlendFactor::OneMinusDstColor},
        {"SrcAlpha", BlendFactor::SrcAlpha},
        {"OneMinusSrcAlpha", BlendFactor::OneMinusSrcAlpha},
        {"DstAlpha", BlendFactor::DstAlpha},
        {"OneMinusDstAlpha", BlendFactor::OneMinusDstAlpha},
        {"ConstantColor", BlendFactor::ConstantColor},
        {"OneMinusConstantColor", BlendFactor::OneMinusConstantColor},
        {"ConstantAlpha", BlendFactor::ConstantAlpha},
        {"OneMinusConstantAlpha", BlendFactor::OneMinusConstantAlpha},
        {"SrcAlphaSaturate", BlendFactor::SrcAlphaSaturate},
        {"Src1Color", BlendFactor::Src1Color},
        {"OneMinusSrc1Color", BlendFactor::OneMinusSrc1Color},
        {"Src1Alpha", BlendFactor::Src1Alpha},
        {"OneMinusSrc1Alpha", BlendFactor::OneMinusSrc1Alpha},
    }};
};
// Used for both the rgb and the alpha half of a BlendEquation.
template <>
struct EnumNames<BlendMode> {
    static constexpr std::array<std::pair<std::string_view, BlendMode>, 5> table{{
        {"Add", BlendMode::Add},
        {"Subtract", BlendMode::Subtract},
        {"ReverseSubtract", BlendMode::ReverseSubtract},
        {"Min", BlendMode::Min},
        {"Max", BlendMode::Max},
    }};
};
// Used for the three outcomes of a StencilOp: fail, zfail and zpass.
template <>
struct EnumNames<StencilAction> {
    static constexpr std::array<std::pair<std::string_view, StencilAction>, 8> table{{
        {"Keep", StencilAction::Keep},
        {"Zero", StencilAction::Zero},
        {"Replace", StencilAction::Replace},
        {"Incr", StencilAction::Incr},
        {"IncrWrap", StencilAction::IncrWrap},
        {"Decr", StencilAction::Decr},
        {"DecrWrap", StencilAction::DecrWrap},
        {"Invert", StencilAction::Invert},
    }};
};

}  // namespace quarn::ron

namespace quarn {
namespace {

using ron::Error;
using ron::Record;
using ron::Value;

template <class T>
using Result = std::expected<T, Error>;

// Evaluates expr once, returns its error from the enclosing function, or else binds var as a
// reference to the value inside var_r. It expands to several statements, so it needs a braced
// block, not a bare `if` body, and each name can be used once per scope. The enclosing function
// must return an expected whose error type is Error. Because var is a reference to a local,
// callers may move out of it.
#define QUARN_RON_TRY(var, expr)                                         \
    auto var##_r = (expr);                                               \
    if (!var##_r) return std::unexpected(std::move(var##_r).error());    \
    auto& var = *var##_r

// A record whose field names must all be known; `name` is the record name
// the text may write before "(".
Result<Record> record(const Value& v, std::string_view name, std::initializer_list<std::string_view> known) {
    auto r = Record::of(v, name);
    if (!r) return r;
    // Only unknown names are caught here; a missing field shows up later, when the caller asks for
    // it. Checking the names first means that a misspelt field is reported as unknown rather than
    // as missing.
    for (const ron::Field& f : r->fields()) {
        if (std::find(known.begin(), known.end(), f.name) != known.end()) continue;
        std::string list;
        for (auto k : known) list += fmt::format("{}`{}`", list.empty() ? "" : ", ", k);
        // A field without a position of its own falls back to that of its value.
        return std::unexpected(Error{f.position.known() ? f.position : f.value.position,
                                     fmt::format("unknown field `{}`, expected one of {}", f.name, list)});
    }
    return r;
}

template <class T>
Result<T> required(const Record& r, std::string_view field) {
    return r.get<T>(field);
}

// "None" gives null, "Some(x)" and a bare x give x.
const Value* optional_value(const Value& v) {
    // The result points into v and must not outlive it. Just one layer is removed: Some(Some(x))
    // gives Some(x), which the caller's read function then has to accept.
    if (auto o = v.get_if<ron::Optional>()) return o->get();
    return &v;
}

// Tells three cases apart: a field that is not written is an error, None gives an empty optional,
// and anything else goes to `read`. With depth_test, for example, None gives an empty optional,
// Some(Less) and a bare Less both give Less, and leaving the line out fails.
template <class T>
Result<std::optional<T>> optional_field(const Record& r, std::string_view field,
                                        Result<T> (*read)(const Value&)) {
    const Value* v = r.find(field);
    if (!v) return std::unexpected(Error{r.value().position, fmt::format("missing field `{}`", field)});
    const Value* inner = optional_value(*v);
    if (!inner) return std::optional<T>{};
    auto x = read(*inner);
    if (!x) return std::unexpected(std::move(x).error());
    return std::optional<T>(std::move(*x));
}

// Gives from_value the exact signature that optional_field() takes as its function pointer.
template <class E>
Result<E> enum_value(const Value& v) {
    return ron::from_value<E>(v);
}

// ---- draw parameters

Result<ColorMask> color_mask(const Value& v) {
    // All four channels are asked for; the defaults of ColorMask do not stand in for one that is
    // left out.
    QUARN_RON_TRY(r, record(v, "ColorMask", {"red", "green", "blue", "alpha"}));
    ColorMask m;
    QUARN_RON_TRY(red, required<bool>(r, "red"));
    QUARN_RON_TRY(green, required<bool>(r, "green"));
    QUARN_RON_TRY(blue, required<bool>(r, "blue"));
    QUARN_RON_TRY(alpha, required<bool>(r, "alpha"));
    m.red = red, m.green = green, m.blue = blue, m.alpha = alpha;
    return m;
}

Result<StencilFunc> stencil_func(const Value& v) {
    QUARN_RON_TRY(r, record(v, "StencilFunc", {"func", "ref_value", "mask"}));
    QUARN_RON_TRY(func, required<CompareFunc>(r, "func"));
    QUARN_RON_TRY(ref_value, required<std::uint32_t>(r, "ref_value"));
    QUARN_RON_TRY(mask, required<std::uint32_t>(r, "mask"));
    // The initialiser follows the member order of StencilFunc. ref_value and mask have the same
    // type, so swapping them would still compile.
    return StencilFunc{func, ref_value, mask};
}

Result<StencilOp> stencil_op(const Value& v) {
    QUARN_RON_TRY(r, record(v, "StencilOp", {"fail", "zfail", "zpass", "write_mask"}));
    QUARN_RON_TRY(fail, required<StencilAction>(r, "fail"));
    QUARN_RON_TRY(zfail, required<StencilAction>(r, "zfail"));
    QUARN_RON_TRY(zpass, required<StencilAction>(r, "zpass"));
    QUARN_RON_TRY(write_mask, required<std::uint32_t>(r, "write_mask"));
    // Three neighbouring members share the type StencilAction, so this order must stay that of the
    // struct.
    return StencilOp{fail, zfail, zpass, write_mask};
}

// Reads two nested records, `func` and `equation`, each with its own set of allowed fields.
Result<BlendParameters> blend_parameters(const Value& v) {
    QUARN_RON_TRY(r, record(v, "BlendParameters", {"func", "equation"}));
    const Value* fv = r.find("func");
    const Value* ev = r.find("equation");
    // With both missing, fv is null and the message names `func`.
    if (!fv || !ev)
        return std::unexpected(Error{v.position, fmt::format("missing field `{}`", fv ? "equation" : "func")});
    QUARN_RON_TRY(f, record(*fv, "BlendFunc", {"sfactor", "dfactor", "alpha_sfactor", "alpha_dfactor"}));
    QUARN_RON_TRY(e, record(*ev, "BlendEquation", {"rgb", "alpha"}));
    BlendParameters b;
    QUARN_RON_TRY(sfactor, required<BlendFactor>(f, "sfactor"));
    QUARN_RON_TRY(dfactor, required<BlendFactor>(f, "dfactor"));
    QUARN_RON_TRY(alpha_sfactor, required<BlendFactor>(f, "alpha_sfactor"));
    QUARN_RON_TRY(alpha_dfactor, required<BlendFactor>(f, "alpha_dfactor"));
    QUARN_RON_TRY(rgb, required<BlendMode>(e, "rgb"));
    QUARN_RON_TRY(alpha, required<BlendMode>(e, "alpha"));
    // Order is source and destination for colour, then source and destination for alpha, as
    // BlendFunc declares them.
    b.func = {sfactor, dfactor, alpha_sfactor, alpha_dfactor};
    b.equation = {rgb, alpha};
    return b;
}

Result<ScissorBox> scissor_box(const Value& v) {
    QUARN_RON_TRY(r, record(v, "ScissorBox", {"x", "y", "width", "height"}));
    QUARN_RON_TRY(x, required<std::int32_t>(r, "x"));
    QUARN_RON_TRY(y, required<std::int32_t>(r, "y"));
    QUARN_RON_TRY(width, required<std::int32_t>(r, "width"));
    QUARN_RON_TRY(height, required<std::int32_t>(r, "height"));
    // Four integers of one type: the order has to match ScissorBox.
    return ScissorBox{x, y, width, height};
}

// The record is called DrawParameters in the text. Once it is written, its fields no longer fall
// back on the defaults of DrawState: a missing `blend` is an error and not "no blending". Those
// defaults matter when a pass has no draw parameters at all.
Result<DrawState> draw_state(const Value& v) {
    QUARN_RON_TRY(r, record(v, "DrawParameters",
                            {"cull_face", "color_write", "depth_write", "stencil_test", "depth_test", "blend",
                             "stencil_op", "scissor_box"}));
    DrawState s;
    QUARN_RON_TRY(cull, optional_field<CullFace>(r, "cull_face", &enum_value<CullFace>));
    const Value* cw = r.find("color_write");
    if (!cw) return std::unexpected(Error{v.position, "missing field `color_write`"});
    QUARN_RON_TRY(mask, color_mask(*cw));
    QUARN_RON_TRY(depth_write, required<bool>(r, "depth_write"));
    QUARN_RON_TRY(stencil, optional_field<StencilFunc>(r, "stencil_test", &stencil_func));
    QUARN_RON_TRY(depth, optional_field<CompareFunc>(r, "depth_test", &enum_value<CompareFunc>));
    QUARN_RON_TRY(blend, optional_field<BlendParameters>(r, "blend", &blend_parameters));
    const Value* so = r.find("stencil_op");
    if (!so) return std::unexpected(Error{v.position, "missing field `stencil_op`"});
    QUARN_RON_TRY(op, stencil_op(*so));
    QUARN_RON_TRY(scissor, optional_field<ScissorBox>(r, "scissor_box", &scissor_box));
    // An empty optional is assigned as well, so `cull_face: None` replaces the default Back and
    // turns culling off.
    s.cull_face = cull;
    s.color_write = mask;
    s.depth_write = depth_write;
    s.stencil_test = stencil;
    s.depth_test = depth;
    s.blend = blend;
    s.stencil_op = op;
    s.scissor_box = scissor;
    return s;
}

// ---- property kinds

constexpr std::array<std::string_view, kMaterialValueKindCount> kKindNames{
    "Float",   "FloatArray",   "Int",     "IntArray",     "UInt",    "UIntArray",    "Bool",
    "Vector2", "Vector2Array", "Vector3", "Vector3Array", "Vector4", "Vector4Array", "Matrix2",
    "Matrix2Array", "Matrix3", "Matrix3Array", "Matrix4", "Matrix4Array", "Color"};

// Callers index the result up to n - 1 without a check, so they rely on fixed_items() yielding
// exactly n items.
Result<std::vector<float>> floats(const Value& v, std::size_t n) {
    auto items = ron::fixed_items(v, n);
    if (!items) return std::unexpected(std::move(items).error());
    std::vector<float> out;
    for (const Value& x : *items) {
        auto f = ron::from_value<float>(x);
        if (!f) return std::unexpected(std::move(f).error());
        out.push_back(*f);
    }
    return out;
}

// Picks the reading by the type's shape: scalars directly, matrices by their col_type member, and
// what remains as a vector of T::length() floats.
template <class T>
Result<T> element(const Value& v) {
    if constexpr (std::is_same_v<T, float> || std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::uint32_t> ||
                  std::is_same_v<T, bool>) {
        return ron::from_value<T>(v);
    } else if constexpr (std::is_same_v<T, Color>) {
        // param_type() handles Color before it gets here, but read_value_of() instantiates this
        // template for every kind, so the branch must exist and compile.
        return std::unexpected(v.error("a colour is written as Color(r: .., g: .., b: .., a: ..)"));
    } else if constexpr (requires { T::length(); typename T::col_type; }) {
        constexpr std::size_t cols = T::length(), rows = T::col_type::length();
        auto f = floats(v, cols * rows);
        if (!f) return std::unexpected(std::move(f).error());
        T m{};
        // The flat list is column by column. For a 3x3 matrix, item 5 is c = 1, r = 2, since 1 * 3
        // + 2 = 5: the last entry of the second column.
        for (std::size_t c = 0; c < cols; ++c)
            for (std::size_t r = 0; r < rows; ++r) m[int(c)][int(r)] = (*f)[c * rows + r];
        return m;
    } else {
        constexpr std::size_t n = T::length();
        auto f = floats(v, n);
        if (!f) return std::unexpected(std::move(f).error());
        T x{};
        for (std::size_t i = 0; i < n; ++i) x[int(i)] = (*f)[i];
        return x;
    }
}

// Array kinds are recognised by having push_back. Their value is a list whose elements are read
// one at a time, and an empty list gives an empty array; the first bad element ends the read with
// its own error.
template <class T>
Result<MaterialValue> read_value(const Value& v) {
    if constexpr (requires(T t) { t.push_back(t[0]); }) {
        using E = typename T::value_type;
        auto items = v.as_list();
        if (!items) return std::unexpected(std::move(items).error());
        T out;
        out.reserve(items->size());
        for (const Value& x : *items) {
            auto e = element<E>(x);
            if (!e) return std::unexpected(std::move(e).error());
            out.push_back(*e);
        }
        return MaterialValue(std::move(out));
    } else {
        auto e = element<T>(v);
        if (!e) return std::unexpected(std::move(e).error());
        return MaterialValue(std::move(*e));
    }
}

template <std::size_t... I>
Result<MaterialValue> read_value_of(std::size_t kind, const Value& v, std::index_sequence<I...>) {
    Result<MaterialValue> out = MaterialValue{};
    ((kind == I ? (void)(out = read_value<std::variant_alternative_t<I, MaterialValue::Data>>(v)) : void()), ...);
    return out;
}

// Reads a property kind such as Float(value: 1.0) or Vector4Array(max_len: 16), giving both its
// type and its default value.
Result<ShaderParamType> param_type(const Value& v) {
    auto var = ron::Variant::of(v);
    if (!var) return std::unexpected(std::move(var).error());
    const auto it = std::find(kKindNames.begin(), kKindNames.end(), var->name());
    if (it == kKindNames.end())
        return std::unexpected(ron::unknown_variant(v, var->name(), std::span<const std::string_view>(kKindNames)));
    // The position in kKindNames is the enum value, so a new name must be inserted at the place
    // its enumerator has.
    const auto kind = MaterialValueKind(it - kKindNames.begin());
    // Only checks that the payload is a record. The fields are read through record() below, once
    // the kind has settled which names are allowed.
    auto rec = var->record();
    if (!rec) return std::unexpected(std::move(rec).error());

    // Starts from zero, which remains the default when `value` is left out; max_len stays 0 for
    // kinds that are not arrays.
    ShaderParamType t{MaterialValue::zero(kind), 0};
    // A colour has no `value` field: its four 8-bit channels stand directly in the record, and all
    // are asked for.
    if (kind == MaterialValueKind::Color) {
        QUARN_RON_TRY(r, record(v, var->name(), {"r", "g", "b", "a"}));
        QUARN_RON_TRY(cr, required<std::uint8_t>(r, "r"));
        QUARN_RON_TRY(cg, required<std::uint8_t>(r, "g"));
        QUARN_RON_TRY(cb, required<std::uint8_t>(r, "b"));
        QUARN_RON_TRY(ca, required<std::uint8_t>(r, "a"));
        t.value = Color{cr, cg, cb, ca};
        return t;
    }
    const bool array = is_array(kind);
    // `max_len` is a known name for arrays alone, so Float(max_len: 4) fails as an unknown field.
    QUARN_RON_TRY(r, array ? record(v, var->name(), {"value", "max_len"}) : record(v, var->name(), {"value"}));
    if (array) {
        QUARN_RON_TRY(max_len, required<std::uint32_t>(r, "max_len"));
        // GLSL does not allow an array of size zero, and glsl_declaration() writes max_len as the
        // size. The find() is not null here because required() has just read that field.
        if (max_len == 0) return std::unexpected(r.find("max_len")->error("`max_len` must be at least 1"));
        t.max_len = max_len;
    }
    if (const Value* value = r.find("value")) {
        auto x = read_value_of(std::size_t(kind), *value, std::make_index_sequence<kMaterialValueKindCount>{});
        if (!x) return std::unexpected(std::move(x).error());
        t.value = std::move(*x);
    }
    return t;
}

// One entry of a PropertyGroup list. `kind` is looked up by hand because param_type() needs the
// Value itself, with its variant name.
Result<ShaderParam> param(const Value& v) {
    QUARN_RON_TRY(r, record(v, "", {"name", "kind"}));
    QUARN_RON_TRY(name, required<std::string>(r, "name"));
    const Value* kv = r.find("kind");
    if (!kv) return std::unexpected(Error{v.position, "missing field `kind`"});
    QUARN_RON_TRY(kind, param_type(*kv));
    return ShaderParam{InternedString(name), std::move(kind)};
}

// The variant name decides the payload: Texture holds a record with a shape and a fallback,
// PropertyGroup a single list of properties.
Result<ShaderResourceType> resource_type(const Value& v) {
    auto var = ron::Variant::of(v);
    if (!var) return std::unexpected(std::move(var).error());
    if (var->name() == "Texture") {
        QUARN_RON_TRY(r, record(v, "Texture", {"kind", "fallback"}));
        QUARN_RON_TRY(shape, required<SamplerShape>(r, "kind"));
        QUARN_RON_TRY(fallback, required<SamplerDefault>(r, "fallback"));
        return ShaderTextureResource{shape, fallback};
    }
    if (var->name() == "PropertyGroup") {
        // Exactly one item is asked for, the list itself, as in PropertyGroup([..]).
        QUARN_RON_TRY(items, var->items(1));
        auto list = items[0].as_list();
        if (!list) return std::unexpected(std::move(list).error());
        ShaderPropertyGroup group;
        for (const Value& p : *list) {
            QUARN_RON_TRY(x, param(p));
            // Two properties of one name would be two block members with the same identifier, and
            // find() could only ever return the first. The error points at the later one.
            if (group.find(x.name.view()))
                return std::unexpected(p.error(fmt::format("duplicate property `{}`", x.name.view())));
            group.properties.push_back(std::move(x));
        }
        return group;
    }
    return std::unexpected(var->unknown({"Texture", "PropertyGroup"}));
}

// Builds one resource and makes sure that a property group fits a uniform block.
Result<ShaderResourceSpec> resource(const Value& v) {
    QUARN_RON_TRY(r, record(v, "", {"name", "kind", "binding"}));
    QUARN_RON_TRY(name, required<std::string>(r, "name"));
    const Value* kv = r.find("kind");
    if (!kv) return std::unexpected(Error{v.position, "missing field `kind`"});
    QUARN_RON_TRY(kind, resource_type(*kv));
    QUARN_RON_TRY(binding, required<std::uint32_t>(r, "binding"));
    ShaderResourceSpec spec{InternedString(name), std::move(kind), binding};
    if (auto* group = std::get_if<ShaderPropertyGroup>(&spec.kind)) {
        // A reserved name overrides whatever properties the text lists, though those were parsed
        // above and must still be valid. The size is taken afterwards, so it measures the members
        // really used.
        if (auto fixed = reserved_property_layout(name)) group->properties = std::move(*fixed);
        const auto size = std140_block_size(group->properties);
        // An empty size means the block went past 32 bits; the message then says "too many"
        // instead of a number.
        if (!size || *size > kMaxPropertyGroupBytes)
            return std::unexpected(v.error(fmt::format("property group `{}` needs {} bytes, at most {} fit one block",
                                                       name, size ? fmt::format("{}", *size) : "too many",
                                                       kMaxPropertyGroupBytes)));
    }
    return spec;
}

Result<ShaderPass> pass(const Value& v) {
    QUARN_RON_TRY(r, record(v, "", {"name", "draw_parameters", "vertex_shader", "fragment_shader"}));
    QUARN_RON_TRY(name, required<std::string>(r, "name"));
    ShaderPass p;
    p.name = InternedString(name);
    const Value* written = r.find("draw_parameters");
    // A missing field and None are treated alike: draw_parameters keeps its default and
    // has_draw_parameters is not set, so callers can tell a default state from a written one.
    if (const Value* dp = written ? optional_value(*written) : nullptr) {
        QUARN_RON_TRY(state, draw_state(*dp));
        p.draw_parameters = state;
        p.has_draw_parameters = true;
    }
    QUARN_RON_TRY(vs, required<std::string>(r, "vertex_shader"));
    QUARN_RON_TRY(fs, required<std::string>(r, "fragment_shader"));
    p.vertex_shader = std::move(vs);
    p.fragment_shader = std::move(fs);
    // The line on which the shader string starts, not that of its field name. Neither find() is
    // checked for null, which relies on required() having failed above for a missing field.
    p.vertex_shader_line = r.find("vertex_shader")->position.line;
    p.fragment_shader_line = r.find("fragment_shader")->position.line;
    return p;
}

// The top of the walk. `resources` and `passes` must be present, though either list may be empty;
// `disabled_passes` may be left out.
Result<ShaderDefinition> definition(const Value& v) {
    QUARN_RON_TRY(r, record(v, "", {"name", "resources", "disabled_passes", "passes"}));
    ShaderDefinition d;
    QUARN_RON_TRY(name, required<std::string>(r, "name"));
    d.name = std::move(name);

    const Value* resources = r.find("resources");
    if (!resources) return std::unexpected(Error{v.position, "missing field `resources`"});
    QUARN_RON_TRY(resource_list, resources->as_list());
    for (const Value& rv : resource_list) {
        QUARN_RON_TRY(spec, resource(rv));
        // Each new resource is compared with those already accepted, so a clash is reported at the
        // later of the two.
        for (const ShaderResourceSpec& other : d.resources) {
            if (other.name == spec.name)
                return std::unexpected(rv.error(fmt::format("duplicate resource `{}`", spec.name.view())));
            // Texture units and uniform-block binding points are numbered separately in OpenGL. A
            // texture and a property group may therefore both use binding 0, while two textures
            // may not.
            if (other.binding == spec.binding && other.kind.index() == spec.kind.index())
                return std::unexpected(rv.error(fmt::format(
                    "resources `{}` and `{}` use the same {} {}", other.name.view(), spec.name.view(),
                    spec.texture() ? "texture unit" : "uniform-block binding point", spec.binding)));
        }
        d.resources.push_back(std::move(spec));
    }

    if (r.find("disabled_passes")) {
        QUARN_RON_TRY(disabled, required<std::vector<std::string>>(r, "disabled_passes"));
        d.disabled_passes = std::move(disabled);
    }

    const Value* passes = r.find("passes");
    if (!passes) return std::unexpected(Error{v.position, "missing field `passes`"});
    QUARN_RON_TRY(pass_list, passes->as_list());
    // Passes are kept in text order, and names may repeat; find_pass() decides which one counts.
    for (const Value& pv : pass_list) {
        QUARN_RON_TRY(p, pass(pv));
        d.passes.push_back(std::move(p));
    }
    return d;
}

// Entry of a reserved layout, with a zero default; array kinds must be given their max_len.
ShaderParam member(std::string_view name, MaterialValueKind kind, std::uint32_t max_len = 0) {
    return ShaderParam{InternedString(name), ShaderParamType{MaterialValue::zero(kind), max_len}};
}

}  // namespace

std::string_view glsl_type(SamplerShape shape) {
    static constexpr std::array<std::string_view, 8> names{"sampler1D",  "sampler2D",  "sampler3D",  "samplerCube",
                                                           "usampler1D", "usampler2D", "usampler3D", "usamplerCube"};
    // The names follow the order of SamplerShape. The modulo keeps a value outside the enum within
    // the table: 8 wraps to sampler1D.
    return names[std::size_t(shape) % names.size()];
}

std::string ShaderParamType::debug_string() const {
    const std::string_view kind_name = to_string(kind());
    const std::string v = value.debug_string();
    // Returned whole, since a colour has no `value` field in the text either.
    if (kind() == MaterialValueKind::Color) return v;
    // The value's own form is "Kind(body)".
    const std::string body = v.substr(kind_name.size() + 1, v.size() - kind_name.size() - 2);
    if (is_array(kind())) return fmt::format("{}(max_len: {}, value: {})", kind_name, max_len, body);
    return fmt::format("{}(value: {})", kind_name, body);
}

// The declared array size is max_len, however many elements the default value holds. No semicolon
// is added.
std::string ShaderParamType::glsl_declaration(std::string_view name) const {
    if (is_array(kind())) return fmt::format("{} {}[{}]", glsl_type(kind()), name, max_len);
    return fmt::format("{} {}", glsl_type(kind()), name);
}

// The pointer goes into `properties` and is lost when that vector grows; null means no such
// property.
const ShaderParam* ShaderPropertyGroup::find(std::string_view name) const {
    for (const ShaderParam& p : properties)
        if (p.name == name) return &p;
    return nullptr;
}

// Places the properties one after another, each start rounded up to its alignment, and returns
// where the last one ends. A Float followed by a Vector3 ends at 4; the vector then starts at (4 +
// 15) / 16 * 16 = 16 and ends at 28. No properties give 0.
std::optional<std::uint64_t> std140_block_size(std::span<const ShaderParam> properties) {
    std::uint64_t end = 0;
    for (const ShaderParam& p : properties) {
        const Std140Slot slot = std140_slot(p.kind.kind(), p.kind.max_len);
        end = (end + slot.alignment - 1) / slot.alignment * slot.alignment + slot.size;
        // Testing after every property, not once at the end, keeps `end` within 32 bits before the
        // next step adds to it.
        if (end > UINT32_MAX) return std::nullopt;
    }
    return end;
}

// Members of the groups whose layout is fixed by name; nullopt means that the name is not
// reserved. The order is part of the layout: moving or inserting a member shifts the offsets of
// those behind it, and shader code using the block must agree.
std::optional<std::vector<ShaderParam>> reserved_property_layout(std::string_view group) {
    using K = MaterialValueKind;
    // Under std140 the matrix takes 64 bytes and the vectors start at 64, 80 and 96. zNear then
    // fits directly behind sideVector at 108, and the block ends at 120.
    if (group == "quarn_cameraData")
        return std::vector{member("viewProjectionMatrix", K::Matrix4), member("position", K::Vector3),
                           member("upVector", K::Vector3),             member("sideVector", K::Vector3),
                           member("zNear", K::Float),                  member("zFar", K::Float),
                           member("zRange", K::Float)};
    if (group == "quarn_lightData")
        return std::vector{member("lightPosition", K::Vector3), member("ambientLightColor", K::Vector4)};
    if (group == "quarn_graphicsSettings") return std::vector{member("usePOM", K::Bool)};
    // The arrays start at byte 16, behind the count and its padding. Each takes 16 * 16 = 256
    // bytes, Vector3 elements being padded to 16, so the block ends at 1040.
    if (group == "quarn_lightsBlock")
        return std::vector{member("lightCount", K::Int), member("lightsColorRadius", K::Vector4Array, 16),
                           member("lightsParameters", K::Vector4Array, 16),
                           member("lightsPosition", K::Vector3Array, 16),
                           member("lightsDirection", K::Vector3Array, 16)};
    if (group == "quarn_instanceData")
        return std::vector{member("worldMatrix", K::Matrix4), member("worldViewProjection", K::Matrix4),
                           member("blendShapesCount", K::Int), member("useSkeletalAnimation", K::Bool),
                           member("blendShapesWeights", K::Vector4Array, 32)};
    // 255 matrices of 64 bytes take 16320 bytes.
    if (group == "quarn_boneMatrices") return std::vector{member("matrices", K::Matrix4Array, 255)};
    // std140 pads every array element to 16 bytes, so the 16 floats of gradientStops take 256
    // bytes, not 64.
    if (group == "quarn_widgetData")
        return std::vector{member("projectionMatrix", K::Matrix4),       member("worldMatrix", K::Matrix3),
                           member("solidColor", K::Vector4),             member("gradientColors", K::Vector4Array, 16),
                           member("gradientStops", K::FloatArray, 16),   member("gradientOrigin", K::Vector2),
                           member("gradientEnd", K::Vector2),            member("resolution", K::Vector2),
                           member("boundsMin", K::Vector2),              member("boundsMax", K::Vector2),
                           member("isFont", K::Bool),                    member("opacity", K::Float),
                           member("brushType", K::UInt),                 member("gradientPointCount", K::UInt)};
    return std::nullopt;
}

std::string ShaderError::to_string() const {
    switch (kind_) {
        case Kind::Io: return "A file load error has occurred " + detail_;
        case Kind::Parse: return "A parsing error has occurred " + detail_;
        case Kind::NotUtf8: return "Bytes does not represent Utf8-encoded string.";
    }
    // Reached by a kind that has no case above.
    return detail_;
}

// Syntax errors from the parser and mapping errors from definition() both come out as a parse
// error, with their position in the message. The Value tree has to live until definition()
// returns, because the readers hold pointers into it.
std::expected<ShaderDefinition, ShaderError> ShaderDefinition::from_str(std::string_view text) {
    auto value = ron::parse(text);
    if (!value) return std::unexpected(ShaderError::parse(value.error().to_string()));
    auto d = definition(*value);
    if (!d) return std::unexpected(ShaderError::parse(d.error().to_string()));
    return std::move(*d);
}

std::expected<ShaderDefinition, ShaderError> ShaderDefinition::from_buf(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Checked before parsing, so bad bytes get their own error kind and not a parse error.
    if (!ron::utf8::valid(text)) return std::unexpected(ShaderError::not_utf8());
    return from_str(text);
}

// definition() rejects repeated names, so in a parsed definition the first match is the only one.
// Null when there is none.
const ShaderResourceSpec* ShaderDefinition::find_resource(std::string_view name) const {
    for (const ShaderResourceSpec& r : resources)
        if (r.name == name) return &r;
    return nullptr;
}

// Searches from the back: among passes of the same name, the last one written wins.
const ShaderPass* ShaderDefinition::find_pass(std::string_view name) const {
    for (auto it = passes.rbegin(); it != passes.rend(); ++it)
        if (it->name == name) return &*it;
    return nullptr;
}

bool ShaderDefinition::is_pass_disabled(std::string_view name) const {
    return std::find(disabled_passes.begin(), disabled_passes.end(), name) != disabled_passes.end();
}

Uuid ShaderAsset::static_type_uuid() {
    // Built once, on the first call.
    static const Uuid id = Uuid::from_literal("f1346417-b726-492a-b80f-c02096c6c019");
    return id;
}

std::expected<ShaderAsset, ShaderError> ShaderAsset::from_str(std::string_view text) {
    auto d = ShaderDefinition::from_str(text);
    if (!d) return std::unexpected(std::move(d).error());
    ShaderAsset s(std::move(*d));
    // The exact text is kept, because it is what visit() writes out.
    s.source_ = std::string(text);
    return s;
}

std::expected<ShaderAsset, ShaderError> ShaderAsset::from_buf(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Does not go through ShaderDefinition::from_buf(), which would give a definition without its
    // source text.
    if (!ron::utf8::valid(text)) return std::unexpected(ShaderError::not_utf8());
    return from_str(text);
}

void ShaderAsset::describe_fields(Describer& d) { d.type("quarn::shader::Shader"); }

// Saves and loads the asset as its source text alone. On loading, the definition is rebuilt from
// that text, so the two cannot drift apart.
VisitResult ShaderAsset::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    // A copy, so that reading fills the local string and a failed load leaves the asset as it was.
    std::string text = source_;
    QUARN_VISIT_TRY(v.value("Definition", text));
    // Writing ends here; the steps below apply to loading only.
    if (!v.is_reading()) return {};
    auto read = from_str(text);
    if (!read) return std::unexpected(FieldVisitError::custom(read.error().to_string()));
    // Both members are replaced together, and only after the new text has parsed.
    definition_ = std::move(read->definition_);
    source_ = std::move(read->source_);
    return {};
}

}  // namespace quarn
