#include "engine/scene/graph/lightmap.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "foundation/texture/texture.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

namespace {

VisitResult malformed(std::string text) {
    return std::unexpected(FieldVisitError(FieldVisitErrorKind::Malformed, std::move(text)));
}

// A triangle is a list of its three indices.
VisitResult visit_triangles(FieldVisitor& v, std::string_view name, std::vector<std::array<std::uint32_t, 3>>& tris) {
    std::vector<std::vector<std::uint32_t>> lists;
    if (!v.is_reading()) {
        lists.reserve(tris.size());
        for (const auto& t : tris) lists.push_back({t[0], t[1], t[2]});
    }
    QUARN_VISIT_TRY(visit_field(v, name, lists));
    if (!v.is_reading()) return {};
    std::vector<std::array<std::uint32_t, 3>> read;
    read.reserve(lists.size());
    for (const auto& l : lists) {
        if (l.size() != 3) return malformed(fmt::format("A light map triangle has {} indices, not 3", l.size()));
        read.push_back({l[0], l[1], l[2]});
    }
    tris = std::move(read);
    return {};
}

VisitResult visit_patch(FieldVisitor& v, std::string_view name, LightmapPatch& p) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    QUARN_VISIT_TRY(v.value("DataId", p.data_id));
    QUARN_VISIT_TRY(visit_triangles(v, "Triangles", p.triangles));
    QUARN_VISIT_TRY(visit_field(v, "SecondTexCoords", p.second_tex_coords));
    return visit_field(v, "AdditionalVertices", p.additional_vertices);
}

// {"Count", "Item<i>" {"Key", "Value"}}; written in key order.
template <class K, class V, class VisitKey, class VisitValue>
VisitResult visit_map(FieldVisitor& v, std::string_view name, FxHashMap<K, V>& map, VisitKey visit_key,
                      VisitValue visit_value) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    if (!v.is_reading()) {
        std::vector<K> keys;
        keys.reserve(map.size());
        for (const auto& [k, value] : map) keys.push_back(k);
        std::sort(keys.begin(), keys.end());
        std::uint32_t count = std::uint32_t(keys.size());
        QUARN_VISIT_TRY(v.value("Count", count));
        for (std::uint32_t i = 0; i < count; ++i) {
            auto item = v.enter_region(visit_detail::ItemName(i).view());
            if (!item) return std::unexpected(std::move(item).error());
            K key = keys[i];
            QUARN_VISIT_TRY(visit_key(v, "Key", key));
            QUARN_VISIT_TRY(visit_value(v, "Value", map.at(key)));
        }
        return {};
    }
    std::uint32_t count = 0;
    QUARN_VISIT_TRY(v.value("Count", count));
    QUARN_VISIT_TRY(visit_detail::check_length(v, count));
    FxHashMap<K, V> read;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto item = v.enter_region(visit_detail::ItemName(i).view());
        if (!item) return std::unexpected(std::move(item).error());
        K key{};
        V value{};
        QUARN_VISIT_TRY(visit_key(v, "Key", key));
        QUARN_VISIT_TRY(visit_value(v, "Value", value));
        read.insert_or_assign(key, std::move(value));
    }
    map = std::move(read);
    return {};
}

}  // namespace

void LightmapEntry::describe(Describer& d) {
    d.type("quarn_impl::scene::light::LightmapEntry");
    d.field("texture", texture);
    d.field("lights", lights);
}

VisitResult Lightmap::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    QUARN_VISIT_TRY(v.value("TextureName", texture_name));
    QUARN_VISIT_TRY(v.value("SecondTexCoordLocation", second_tex_coord_location));
    QUARN_VISIT_TRY(visit_map(
        v, "Map", map, [](FieldVisitor& fv, std::string_view n, PoolHandle<Node>& h) { return visit_field(fv, n, h); },
        [](FieldVisitor& fv, std::string_view n, std::vector<LightmapEntry>& e) { return visit_field(fv, n, e); }));
    return visit_map(
        v, "Patches", patches, [](FieldVisitor& fv, std::string_view n, std::uint64_t& k) { return fv.value(n, k); },
        [](FieldVisitor& fv, std::string_view n, LightmapPatch& p) { return visit_patch(fv, n, p); });
}

}  // namespace quarn
