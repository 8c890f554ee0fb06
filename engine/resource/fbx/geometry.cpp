/*
 * Builds mesh and shape geometry from the node tree of an FBX document. Records are looked up by
 * name below a geometry node, and the attributes of their "a" child are converted to vectors or
 * integers. The two readers treat failure differently: the mesh reader logs a bad element and
 * carries on without it, while the shape reader stops at the first error. Layers pass through one
 * template that reads mapping, reference, optional index list and data, in that order. The
 * document is just read, and the results own copies of its values.
 */
#include "engine/resource/fbx/geometry.hpp"

#include "foundation/log/log.hpp"

namespace quarn {

namespace {

// Node lookups and attribute conversions fail with plain strings; this wraps them as Custom errors
// so that they can travel through the FbxError results here.
std::unexpected<FbxError> custom(std::string text) { return std::unexpected(FbxError::custom(std::move(text))); }

// The "a" child of the named record below `from`.
std::expected<const FbxNode*, FbxError> array_of(const FbxDocument& doc, PoolHandle<FbxNode> from,
                                                 std::string_view name) {
    // Both searches are depth first and take the first match, so a second record of the same name
    // is not seen. The returned pointer refers into the document's pool and is good while that
    // node stays there.
    auto record = find_fbx_node(doc.nodes, from, name);
    if (!record) return custom(std::move(record).error());
    auto a = fbx_node_by_name(doc.nodes, *record, "a");
    if (!a) return custom(std::move(a).error());
    return *a;
}

std::expected<std::vector<glm::vec3>, FbxError> attributes_to_vec3_array(const std::vector<FbxAttribute>& attributes) {
    std::vector<glm::vec3> out;
    out.reserve(attributes.size() / 3);
    // Incomplete triples at the end are dropped: 7 attributes give 2 vectors. Writing i + 2 < size
    // rather than i < size - 2 keeps an empty list from wrapping the unsigned size.
    for (std::size_t i = 0; i + 2 < attributes.size(); i += 3) {
        glm::vec3 v;
        for (int k = 0; k < 3; ++k) {
            auto f = attributes[i + std::size_t(k)].as_f32();
            if (!f) return custom(std::move(f).error());
            v[k] = *f;
        }
        out.push_back(v);
    }
    return out;
}

std::expected<std::vector<glm::vec2>, FbxError> read_uvs(const std::vector<FbxAttribute>& attributes) {
    std::vector<glm::vec2> out;
    out.reserve(attributes.size() / 2);
    // Works in pairs as above; an odd last value is dropped, so 5 attributes give 2 coordinates.
    for (std::size_t i = 0; i + 1 < attributes.size(); i += 2) {
        auto u = attributes[i].as_f32();
        if (!u) return custom(std::move(u).error());
        auto v = attributes[i + 1].as_f32();
        if (!v) return custom(std::move(v).error());
        out.emplace_back(*u, *v);
    }
    return out;
}

// One value that does not convert fails the whole list, so positions in the result match those in
// the file.
std::expected<std::vector<std::int32_t>, FbxError> read_integers(const std::vector<FbxAttribute>& attributes) {
    std::vector<std::int32_t> out;
    out.reserve(attributes.size());
    for (const FbxAttribute& a : attributes) {
        auto v = a.as_i32();
        if (!v) return custom(std::move(v).error());
        out.push_back(*v);
    }
    return out;
}

std::expected<std::vector<std::int32_t>, FbxError> read_indices(const FbxDocument& doc, PoolHandle<FbxNode> from,
                                                               std::string_view name) {
    auto a = array_of(doc, from, name);
    if (!a) return std::unexpected(std::move(a).error());
    return read_integers((*a)->attributes);
}

// Absent record: no list.
std::expected<std::optional<std::vector<glm::vec3>>, FbxError> read_vec3_plain_array(const FbxDocument& doc,
                                                                                    PoolHandle<FbxNode> from,
                                                                                    std::string_view name) {
    auto record = find_fbx_node(doc.nodes, from, name);
    // Absence is a success with no value here, but a record that exists without an "a" child is an
    // error. The shape reader relies on the difference.
    if (!record) return std::nullopt;
    auto a = fbx_node_by_name(doc.nodes, *record, "a");
    if (!a) return custom(std::move(a).error());
    auto v = attributes_to_vec3_array((*a)->attributes);
    if (!v) return std::unexpected(std::move(v).error());
    return std::optional(std::move(*v));
}

std::expected<std::string, FbxError> first_text(const FbxDocument& doc, PoolHandle<FbxNode> layer,
                                                std::string_view name) {
    auto record = fbx_node_by_name(doc.nodes, layer, name);
    if (!record) return custom(std::move(record).error());
    auto a = (*record)->get_attrib(0);
    if (!a) return custom(std::move(a).error());
    return (*a)->as_string();
}

// Any failure discards the whole element, so a caller does not get a layer with data but no usable
// index. read_data converts the attributes and fixes what T holds.
template <class T, class ReadData>
std::expected<FbxLayerElement<T>, FbxError> read_layer(const FbxDocument& doc, PoolHandle<FbxNode> layer,
                                                       std::string_view data_name, ReadData read_data) {
    FbxLayerElement<T> element;
    auto mapping_text = first_text(doc, layer, "MappingInformationType");
    if (!mapping_text) return std::unexpected(std::move(mapping_text).error());
    auto mapping = fbx_mapping_from_string(*mapping_text);
    if (!mapping) return std::unexpected(mapping.error());
    element.mapping = *mapping;
    auto reference_text = first_text(doc, layer, "ReferenceInformationType");
    if (!reference_text) return std::unexpected(std::move(reference_text).error());
    auto reference = fbx_reference_from_string(*reference_text);
    if (!reference) return std::unexpected(reference.error());

    auto data = array_of(doc, layer, data_name);
    if (!data) return std::unexpected(std::move(data).error());
    // Material slots are always read directly.
    const bool materials = data_name == "Materials";
    // The reference text was still parsed above, so an unknown one fails a material layer even
    // though its value is replaced here.
    element.reference = materials ? FbxReference::Direct : *reference;
    if (element.reference == FbxReference::IndexToDirect) {
        // The index record is named after the data record: "UV" is paired with "UVIndex",
        // "Normals" with "NormalsIndex".
        auto index = array_of(doc, layer, std::string(data_name) + "Index");
        if (!index) return std::unexpected(std::move(index).error());
        auto values = read_integers((*index)->attributes);
        if (!values) return std::unexpected(std::move(values).error());
        // Negative entries are complemented, -1 to 0 and -4 to 3, because the element's lookups
        // cast entries to std::size_t. The upper bound is not checked here but when an element is
        // fetched.
        for (std::int32_t& v : *values)
            if (v < 0) v = ~v;
        element.index = std::move(*values);
    }
    auto values = read_data((*data)->attributes);
    if (!values) return std::unexpected(std::move(values).error());
    element.data = std::move(*values);
    return element;
}

void warn_fallback(const FbxError& e) {
    EngineLog::warn("Unable to read FBX element, fallback to defaults. Reason: " + e.debug_text());
}

// A missing layer gives nullopt silently; one that is present but unreadable gives nullopt with a
// warning. The caller sees the same empty value in both cases.
template <class T, class ReadData>
std::optional<FbxLayerElement<T>> optional_layer(const FbxDocument& doc, PoolHandle<FbxNode> geometry,
                                                 std::string_view layer_name, std::string_view data_name,
                                                 ReadData read_data) {
    auto layer = find_fbx_node(doc.nodes, geometry, layer_name);
    if (!layer) return std::nullopt;
    auto element = read_layer<T>(doc, *layer, data_name, read_data);
    if (!element) {
        warn_fallback(element.error());
        return std::nullopt;
    }
    return std::move(*element);
}

}  // namespace

// Matching is exact and case-sensitive. For a mesh, an unknown text costs the layer, not the mesh,
// since optional_layer turns the error into a warning.
std::expected<FbxMapping, FbxError> fbx_mapping_from_string(std::string_view text) {
    if (text == "ByPolygon") return FbxMapping::ByPolygon;
    if (text == "ByPolygonVertex") return FbxMapping::ByPolygonVertex;
    if (text == "ByVertex" || text == "ByVertice") return FbxMapping::ByVertex;
    if (text == "ByEdge") return FbxMapping::ByEdge;
    if (text == "AllSame") return FbxMapping::AllSame;
    return std::unexpected(FbxError::of(FbxError::Kind::InvalidMapping));
}

// "Index" is accepted as another spelling of "IndexToDirect".
std::expected<FbxReference, FbxError> fbx_reference_from_string(std::string_view text) {
    if (text == "Direct") return FbxReference::Direct;
    if (text == "IndexToDirect" || text == "Index") return FbxReference::IndexToDirect;
    return std::unexpected(FbxError::of(FbxError::Kind::InvalidReference));
}

// Each element is read independently, so a mesh may come back with indices but no vertices;
// callers have to cope with empty lists. Deformers are not filled here.
FbxMeshGeometry FbxMeshGeometry::read(PoolHandle<FbxNode> geometry, const FbxDocument& doc) {
    FbxMeshGeometry out;
    if (auto a = array_of(doc, geometry, "Vertices"); !a) {
        warn_fallback(a.error());
    } else if (auto v = attributes_to_vec3_array((*a)->attributes); !v) {
        warn_fallback(v.error());
    } else {
        out.vertices = std::move(*v);
    }
    // Kept with their end markers: a triangle stored as 0, 1, -3 has corners 0, 1 and 2, since ~-3
    // is 2.
    if (auto i = read_indices(doc, geometry, "PolygonVertexIndex"); !i) warn_fallback(i.error());
    else out.indices = std::move(*i);

    out.normals = optional_layer<glm::vec3>(doc, geometry, "LayerElementNormal", "Normals", attributes_to_vec3_array);
    out.uvs = optional_layer<glm::vec2>(doc, geometry, "LayerElementUV", "UV", read_uvs);
    out.materials = optional_layer<std::int32_t>(doc, geometry, "LayerElementMaterial", "Materials", read_integers);
    out.tangents = optional_layer<glm::vec3>(doc, geometry, "LayerElementTangent", "Tangents", attributes_to_vec3_array);
    out.binormals =
        optional_layer<glm::vec3>(doc, geometry, "LayerElementBinormal", "Binormals", attributes_to_vec3_array);
    return out;
}

std::expected<FbxShapeGeometry, FbxError> FbxShapeGeometry::read(PoolHandle<FbxNode> geometry, const FbxDocument& doc) {
    FbxShapeGeometry out;
    auto vertices = read_vec3_plain_array(doc, geometry, "Vertices");
    if (!vertices) return std::unexpected(std::move(vertices).error());
    // Vertices are the one vector list a shape must have; the record's absence is turned into an
    // error here because the helper reports it as success.
    if (!*vertices) return custom("No vertices element!");
    out.vertices = std::move(**vertices);
    auto indices = read_indices(doc, geometry, "Indexes");
    if (!indices) return std::unexpected(std::move(indices).error());
    out.indices.reserve(indices->size());
    // Inverts the list: Indexes 5, 9 become 5 -> 0 and 9 -> 1, so a mesh vertex finds its entry by
    // lookup. If an index repeats, the later position wins.
    for (std::size_t j = 0; j < indices->size(); ++j) out.indices[(*indices)[j]] = std::int32_t(j);
    // The pointers let one loop fill three members of the result. An absent record leaves its list
    // empty, while a malformed one fails the whole shape.
    for (auto [name, list] : {std::pair{"Normals", &out.normals}, {"Tangents", &out.tangents},
                              {"Binormals", &out.binormals}}) {
        auto read = read_vec3_plain_array(doc, geometry, name);
        if (!read) return std::unexpected(std::move(read).error());
        *list = std::move(*read);
    }
    return out;
}

}  // namespace quarn
