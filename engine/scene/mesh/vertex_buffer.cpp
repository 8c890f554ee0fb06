/*
 * Builds vertex buffers from run-time layouts, gives typed access to their interleaved bytes, and
 * saves and loads them. new_with_layout turns descriptors into a dense list in layout order and a
 * sparse table indexed by usage; the two must agree, because iteration and hashing use the first
 * and lookups the second. Reads and writes share VertexBuffer::locate, which finds a byte position
 * from vertex, usage and float count. Changes go through VertexBufferRefMut, whose destructor
 * raises the modifications counter, so a change is counted only when the view is released. Loading
 * restores the fields directly and then checks them against each other.
 */
#include "engine/scene/mesh/vertex_buffer.hpp"

#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "foundation/log/fatal.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

// An explicit specialization has to be declared before any use that would instantiate the general
// template for the same enum, so these two stand ahead of the visiting code.
template <>
struct EnumInfo<VertexAttributeUsage> {
    static constexpr std::string_view name = "VertexAttributeUsage";
    // Position is 0 and Custom7 is 21, so this is 22 and Count itself falls outside the valid
    // range.
    static constexpr std::uint32_t count = std::uint32_t(VertexAttributeUsage::Count);
};
template <>
struct EnumInfo<VertexAttributeDataType> {
    static constexpr std::string_view name = "VertexAttributeDataType";
    // Written by hand because this enum has no Count entry. A new data type needs this number
    // raised and a new case in component_size.
    static constexpr std::uint32_t count = 4;
};

namespace {

// Indexed by the enum's numeric value, so the order must follow the enum exactly. A missing name
// at the end would still compile and leave an empty string in its place.
constexpr std::array<std::string_view, kVertexAttributeUsageCount> USAGE_NAMES{
    "Position",  "Normal",    "Tangent",   "TexCoord0",  "TexCoord1",   "TexCoord2", "TexCoord3", "TexCoord4",
    "TexCoord5", "TexCoord6", "TexCoord7", "BoneWeight", "BoneIndices", "Color",     "Custom0",   "Custom1",
    "Custom2",   "Custom3",   "Custom4",   "Custom5",    "Custom6",     "Custom7"};

using U = VertexAttributeUsage;
using T = VertexAttributeDataType;

// Each row gives usage, type, component count, divisor, shader location and normalized. Offsets
// follow from the order: 0, 12, 20, 32 and 48, ending at 56, which is the size of StaticVertex.
// Reordering the rows without reordering that struct would make attributes read each other's
// bytes.
constexpr VertexAttributeDescriptor STATIC_LAYOUT[] = {
    {U::Position, T::F32, 3, 0, 0, false}, {U::TexCoord0, T::F32, 2, 0, 1, false}, {U::Normal, T::F32, 3, 0, 2, false},
    {U::Tangent, T::F32, 4, 0, 3, false},  {U::TexCoord1, T::F32, 2, 0, 4, false},
};
// The first four rows match the static layout. Bone weights then start at 48 and the four index
// bytes at 64, which gives the 68 bytes of AnimatedVertex.
constexpr VertexAttributeDescriptor ANIMATED_LAYOUT[] = {
    {U::Position, T::F32, 3, 0, 0, false},   {U::TexCoord0, T::F32, 2, 0, 1, false},
    {U::Normal, T::F32, 3, 0, 2, false},     {U::Tangent, T::F32, 4, 0, 3, false},
    {U::BoneWeight, T::F32, 4, 0, 4, false}, {U::BoneIndices, T::U8, 4, 0, 5, false},
};

// Changing this multiplier changes the hash of every non-empty layout, while hashes already stored
// in files are kept as they are when loaded.
constexpr std::uint64_t HASH_K = 0x517cc1b727220a95ull;

// The rotation makes the result depend on the order of the words, so the same attributes in
// another order normally hash differently. Arithmetic wraps at 64 bits, which is well defined for
// unsigned values. From a state of 0, the word 0 leaves 0 and the word 1 gives HASH_K.
void mix(std::uint64_t& h, std::uint64_t word) { h = (std::rotl(h, 5) ^ word) * HASH_K; }

// Feeds in the fields one by one instead of the raw struct memory, whose padding bytes have no
// defined value. An empty layout mixes only the word 0 and so hashes to 0, the same as a
// default-constructed buffer.
std::uint64_t hash_layout(std::span<const VertexAttribute> layout) {
    std::uint64_t h = 0;
    mix(h, layout.size());
    for (const VertexAttribute& a : layout) {
        mix(h, std::uint64_t(a.usage));
        mix(h, std::uint64_t(a.data_type));
        mix(h, a.size);
        mix(h, a.divisor);
        mix(h, a.offset);
        mix(h, a.shader_location);
        mix(h, a.normalized ? 1 : 0);
    }
    return h;
}

}  // namespace

// Count and any larger value both give "Count", so the name table is never read past its end.
std::string_view to_string(VertexAttributeUsage usage) {
    const auto i = std::size_t(usage);
    return i < USAGE_NAMES.size() ? USAGE_NAMES[i] : std::string_view("Count");
}

std::uint8_t component_size(VertexAttributeDataType type) {
    switch (type) {
        case T::F32:
        case T::U32: return 4;
        case T::U16: return 2;
        case T::U8: return 1;
    }
    // Reached only when the value is none of the enumerators, for example after a cast from a
    // stray number.
    invariant_failed("component_size: a data type is one of four, got {}", int(type));
}

std::span<const VertexAttributeDescriptor> static_vertex_layout() { return STATIC_LAYOUT; }
std::span<const VertexAttributeDescriptor> animated_vertex_layout() { return ANIMATED_LAYOUT; }

// The attribute-size and shader-location kinds print value; the data-size and vertex-size kinds
// print expected and actual. Whoever creates an error must fill the fields that its kind prints.
std::string ValidationError::text() const {
    switch (kind) {
        case Kind::InvalidAttributeSize: return fmt::format("Invalid attribute size {}. Must be either 1, 2, 3 or 4", value);
        case Kind::InvalidDataSize: return fmt::format("Invalid data size. Expected {}, got {}.", expected, actual);
        case Kind::InvalidVertexSize: return fmt::format("Invalid vertex size. Expected {}, got {}.", expected, actual);
        case Kind::DuplicatedAttributeDescriptor: return "A duplicate of a descriptor was found.";
        case Kind::ConflictingShaderLocations: return fmt::format("Duplicate shader locations were found {}.", value);
    }
    return {};
}

std::string VertexFetchError::text() const {
    switch (kind) {
        case Kind::NoSuchAttribute: return fmt::format("No attribute with such usage: {}", to_string(usage));
        case Kind::SizeMismatch: return fmt::format("Size mismatch. Expected {}, got {}", expected, actual);
        case Kind::Io: return "An i/o error has occurred " + io_text;
        case Kind::IndexOutOfBounds:
            return fmt::format("Vertex index out of bounds. Expected below {}, got {}", expected, actual);
    }
    return {};
}

std::expected<VertexBuffer, ValidationError> VertexBuffer::new_with_layout(
    std::span<const VertexAttributeDescriptor> layout, std::uint32_t vertex_count, std::vector<std::uint8_t> bytes) {
    using K = ValidationError::Kind;
    // Compares each pair before any size is looked at, so a layout with both a duplicate and a bad
    // size reports the duplicate. When two entries share usage and location, the usage error wins.
    for (std::size_t i = 0; i < layout.size(); ++i) {
        for (std::size_t j = 0; j < layout.size(); ++j) {
            if (i == j) continue;
            if (layout[i].usage == layout[j].usage) return std::unexpected(ValidationError{K::DuplicatedAttributeDescriptor});
            if (layout[i].shader_location == layout[j].shader_location)
                return std::unexpected(ValidationError{K::ConflictingShaderLocations, layout[i].shader_location});
        }
    }

    VertexBuffer buffer;
    // The running sum of attribute sizes: it is each attribute's offset while the loop runs and
    // the vertex size afterwards. No padding is inserted, so a one-byte attribute followed by a
    // float puts the float at offset 1.
    std::size_t offset = 0;
    for (const VertexAttributeDescriptor& d : layout) {
        if (d.size == 0 || d.size > 4) return std::unexpected(ValidationError{K::InvalidAttributeSize, d.size});
        // The usage indexes sparse_layout_ below, so Count or anything above it would write
        // outside the array.
        if (d.usage >= U::Count)
            invariant_failed("VertexBuffer::new_with_layout: a layout names real usages only, got {}", int(d.usage));
        // Has to come before the narrowing to eight bits below, which would otherwise wrap an
        // offset of 256 to 0.
        if (offset > 255)
            invariant_failed("VertexBuffer::new_with_layout: a vertex is at most 255 bytes, got {}", offset);
        const VertexAttribute a{d.usage, d.data_type, d.size, d.divisor, std::uint8_t(offset), d.shader_location,
                                d.normalized};
        buffer.dense_layout_.push_back(a);
        buffer.sparse_layout_[std::size_t(d.usage)] = a;
        offset += std::size_t(d.size) * component_size(d.data_type);
    }
    // The loop checks only where attributes start. Sixteen four-float attributes start at 240 at
    // the latest but end at 256, and this check catches that total before it is stored in eight
    // bits.
    if (offset > 255) invariant_failed("VertexBuffer::new_with_layout: a vertex is at most 255 bytes, got {}", offset);

    // Widened to 64 bits so the product cannot wrap. Three static vertices need 3 x 56 = 168
    // bytes; zero vertices or an empty layout need an empty byte vector.
    const std::uint64_t expected = std::uint64_t(vertex_count) * offset;
    if (expected != bytes.size())
        return std::unexpected(ValidationError{K::InvalidDataSize, 0, expected, std::uint64_t(bytes.size())});

    buffer.layout_hash_ = hash_layout(buffer.dense_layout_);
    buffer.vertex_count_ = vertex_count;
    buffer.vertex_size_ = std::uint8_t(offset);
    buffer.data_ = std::move(bytes);
    return buffer;
}

// Looks the usage up by index without searching. The pointer refers to a slot inside this buffer
// object, so it must not outlive the buffer, and add_attribute assigns over the slot it points to.
const VertexAttribute* VertexBuffer::attribute(VertexAttributeUsage usage) const {
    const auto i = std::size_t(usage);
    if (i >= sparse_layout_.size() || !sparse_layout_[i]) return nullptr;
    return &*sparse_layout_[i];
}

// Checks the attribute first, then the vertex index, and reports either as an error; a read that
// would leave the vertex goes to invariant_failed instead. The returned pointer is good only until
// the byte vector reallocates or is replaced.
std::expected<const std::uint8_t*, VertexFetchError> VertexBuffer::locate(std::uint32_t vertex,
                                                                          VertexAttributeUsage usage,
                                                                          std::size_t floats) const {
    const VertexAttribute* a = attribute(usage);
    if (!a) return std::unexpected(VertexFetchError::no_such_attribute(usage));
    if (vertex >= vertex_count_)
        return std::unexpected(
            VertexFetchError{VertexFetchError::Kind::IndexOutOfBounds, usage, vertex_count_, vertex, {}});
    // The limit is the end of the vertex. In the static layout TexCoord1 starts at 48, so two
    // floats end at 56 and pass, while three would end at 60 and fail.
    if (std::size_t(a->offset) + floats * 4 > vertex_size_)
        invariant_failed("VertexBuffer: an attribute read stays inside its vertex, got {} floats of {} at offset {}",
                         floats, to_string(usage), a->offset);
    // For vertex 2 of the static layout and Normal at offset 20 this is byte 2 x 56 + 20 = 132.
    // The index is widened first so that the product is not computed in 32 bits.
    return data_.data() + std::size_t(vertex) * vertex_size_ + a->offset;
}

std::expected<glm::vec2, VertexFetchError> VertexBuffer::read_2_f32(std::uint32_t vertex,
                                                                    VertexAttributeUsage usage) const {
    auto p = locate(vertex, usage, 2);
    if (!p) return std::unexpected(p.error());
    glm::vec2 v;
    // Copied rather than read through a float pointer, because packed offsets need not be aligned
    // for floats. The other float reads and writes copy for the same reason.
    std::memcpy(&v, *p, sizeof v);
    return v;
}

std::expected<glm::vec3, VertexFetchError> VertexBuffer::read_3_f32(std::uint32_t vertex,
                                                                    VertexAttributeUsage usage) const {
    auto p = locate(vertex, usage, 3);
    if (!p) return std::unexpected(p.error());
    glm::vec3 v;
    std::memcpy(&v, *p, sizeof v);
    return v;
}

std::expected<glm::vec4, VertexFetchError> VertexBuffer::read_4_f32(std::uint32_t vertex,
                                                                    VertexAttributeUsage usage) const {
    auto p = locate(vertex, usage, 4);
    if (!p) return std::unexpected(p.error());
    glm::vec4 v;
    std::memcpy(&v, *p, sizeof v);
    return v;
}

// The view keeps a pointer to this buffer and uses it again on destruction, so the buffer must
// outlive the view and must not move meanwhile.
VertexBufferRefMut VertexBuffer::modify() { return VertexBufferRefMut(*this); }

VertexBufferRefMut::~VertexBufferRefMut() {
    // A view that was moved from holds null, so handing a view on still counts as one
    // modification.
    if (!buffer_) return;
    if (buffer_->modifications_counter_ == UINT64_MAX)
        invariant_failed("VertexBuffer: the modifications counter stays below its maximum, got {}",
                         buffer_->modifications_counter_);
    // Counts once per view, however many writes went through it and even if none did or some
    // failed.
    ++buffer_->modifications_counter_;
}

// Reuses the const lookup so that reads and writes obey the same checks. Casting const away is
// allowed here because buffer_ points to a non-const buffer, whose bytes are therefore modifiable.
std::expected<std::uint8_t*, VertexFetchError> VertexBufferRefMut::locate(std::uint32_t vertex,
                                                                          VertexAttributeUsage usage,
                                                                          std::size_t floats) {
    auto p = buffer_->locate(vertex, usage, floats);
    if (!p) return std::unexpected(p.error());
    return const_cast<std::uint8_t*>(*p);
}

std::expected<void, VertexFetchError> VertexBufferRefMut::write_2_f32(std::uint32_t vertex,
                                                                      VertexAttributeUsage usage,
                                                                      const glm::vec2& value) {
    auto p = locate(vertex, usage, 2);
    if (!p) return std::unexpected(p.error());
    std::memcpy(*p, &value, sizeof value);
    return {};
}

std::expected<void, VertexFetchError> VertexBufferRefMut::write_3_f32(std::uint32_t vertex,
                                                                      VertexAttributeUsage usage,
                                                                      const glm::vec3& value) {
    auto p = locate(vertex, usage, 3);
    if (!p) return std::unexpected(p.error());
    std::memcpy(*p, &value, sizeof value);
    return {};
}

std::expected<void, VertexFetchError> VertexBufferRefMut::write_4_f32(std::uint32_t vertex,
                                                                      VertexAttributeUsage usage,
                                                                      const glm::vec4& value) {
    auto p = locate(vertex, usage, 4);
    if (!p) return std::unexpected(p.error());
    std::memcpy(*p, &value, sizeof value);
    return {};
}

std::expected<void, VertexFetchError> VertexBufferRefMut::write_4_u8(std::uint32_t vertex, VertexAttributeUsage usage,
                                                                     const std::array<std::uint8_t, 4>& value) {
    // Four bytes take the space of one float, so a count of 1 makes locate check exactly the bytes
    // written. Bone indices at 64 in the animated layout end at 68, the vertex size.
    auto p = locate(vertex, usage, 1);
    if (!p) return std::unexpected(p.error());
    std::memcpy(*p, value.data(), value.size());
    return {};
}

// The bytes must not point into this buffer's own data, since a vector cannot insert a range taken
// from itself.
std::expected<void, ValidationError> VertexBufferRefMut::push_vertex_raw(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != buffer_->vertex_size_)
        return std::unexpected(ValidationError{ValidationError::Kind::InvalidVertexSize, 0, buffer_->vertex_size_,
                                               std::uint64_t(bytes.size())});
    // Checked before the insert, so that the byte count and the vertex count change together or
    // not at all.
    if (buffer_->vertex_count_ == UINT32_MAX)
        invariant_failed("VertexBuffer: the vertex count fits 32 bits, got one more than {}", buffer_->vertex_count_);
    buffer_->data_.insert(buffer_->data_.end(), bytes.begin(), bytes.end());
    ++buffer_->vertex_count_;
    return {};
}

std::expected<void, VertexFetchError> VertexBufferRefMut::duplicate_vertex(std::uint32_t vertex) {
    const VertexBuffer& b = *buffer_;
    if (vertex >= b.vertex_count_)
        return std::unexpected(
            VertexFetchError{VertexFetchError::Kind::IndexOutOfBounds, VertexAttributeUsage::Position, b.vertex_count_, vertex, {}});
    // A separate copy is needed because push_vertex_raw inserts into the vector these bytes come
    // from. The copy is exactly one vertex long, so the size check there cannot fail and its
    // result is dropped. Vertex 2 of 56 bytes covers bytes 112 up to 168. The +1 cannot wrap, as
    // the index is below a 32-bit count.
    const std::vector<std::uint8_t> copy(b.data_.begin() + std::ptrdiff_t(vertex) * b.vertex_size_,
                                         b.data_.begin() + std::ptrdiff_t(vertex + 1) * b.vertex_size_);
    (void)push_vertex_raw(copy);
    return {};
}

// Rebuilds the whole buffer through new_with_layout, which also renews offsets, vertex size and
// hash. Until that succeeds only local variables change, so a rejected descriptor leaves the
// buffer as it was.
std::expected<void, ValidationError> VertexBufferRefMut::add_attribute(const VertexAttributeDescriptor& descriptor) {
    VertexBuffer& b = *buffer_;
    std::vector<VertexAttributeDescriptor> layout;
    for (const VertexAttribute& a : b.dense_layout_)
        layout.push_back({a.usage, a.data_type, a.size, a.divisor, a.shader_location, a.normalized});
    layout.push_back(descriptor);
    const std::size_t old_size = b.vertex_size_;
    const std::size_t added = std::size_t(descriptor.size) * component_size(descriptor.data_type);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::size_t(b.vertex_count_) * (old_size + added));
    for (std::uint32_t i = 0; i < b.vertex_count_; ++i) {
        const auto* v = b.data_.data() + std::size_t(i) * old_size;
        // Old bytes keep their place within each vertex and the new zeros follow them. Adding two
        // floats to a 56-byte vertex puts them at offset 56 and makes each vertex 64 bytes.
        bytes.insert(bytes.end(), v, v + old_size);
        bytes.insert(bytes.end(), added, std::uint8_t(0));
    }
    auto rebuilt = VertexBuffer::new_with_layout(layout, b.vertex_count_, std::move(bytes));
    if (!rebuilt) return std::unexpected(rebuilt.error());
    // A new buffer starts counting at 0. Without this line the counter would fall back instead of
    // rising when the view is released.
    rebuilt->modifications_counter_ = b.modifications_counter_;
    b = std::move(*rebuilt);
    return {};
}

VertexLayoutDescriptors VertexBuffer::descriptors() const {
    VertexLayoutDescriptors out;
    for (const VertexAttribute& a : dense_layout_) {
        // Usages are unique in a validated layout, so 22 items are enough; the test keeps the
        // write inside the fixed array in any case.
        if (out.count == out.items.size()) break;
        out.items[out.count++] = a.descriptor();
    }
    return out;
}

// Order counts, as do divisor, shader location and normalized: the same attributes in another
// sequence do not match.
bool VertexBuffer::has_layout(std::span<const VertexAttributeDescriptor> layout) const {
    if (layout.size() != dense_layout_.size()) return false;
    for (std::size_t i = 0; i < layout.size(); ++i)
        if (!(dense_layout_[i].descriptor() == layout[i])) return false;
    return true;
}

std::expected<std::span<std::uint8_t>, ValidationError> VertexBufferRefMut::extend_from_slice(
    std::span<const std::uint8_t> bytes) {
    VertexBuffer& b = *buffer_;
    // A vertex size of 0 is refused first, which also keeps the remainder from dividing by zero.
    // The reported actual size is the leftover: 120 bytes for 56-byte vertices give 120 % 56 = 8.
    if (b.vertex_size_ == 0 || bytes.size() % b.vertex_size_ != 0)
        return std::unexpected(ValidationError{ValidationError::Kind::InvalidVertexSize, 0, b.vertex_size_,
                                               std::uint64_t(bytes.size() % std::max<std::size_t>(b.vertex_size_, 1))});
    const std::uint64_t added = bytes.size() / b.vertex_size_;
    // The sum is taken in 64 bits, so it is compared before it could wrap in the 32-bit count.
    if (b.vertex_count_ + added > UINT32_MAX)
        invariant_failed("VertexBuffer: the vertex count fits 32 bits, got {} + {}", b.vertex_count_, added);
    // Remembered as an index because the insert may reallocate. The span returned below points
    // into the vector and is invalid once a later append reallocates it.
    const std::size_t start = b.data_.size();
    b.data_.insert(b.data_.end(), bytes.begin(), bytes.end());
    b.vertex_count_ += std::uint32_t(added);
    return std::span<std::uint8_t>(b.data_.data() + start, bytes.size());
}

// Takes the total capacity wanted, including bytes already stored, not an extra amount. It never
// shrinks the storage.
void VertexBufferRefMut::reserve_bytes(std::size_t bytes) { buffer_->data_.reserve(bytes); }

// The bytes and the count are reset together, since locate relies on the count to stay inside the
// data. The layout hash is untouched.
void VertexBufferRefMut::clear() {
    buffer_->data_.clear();
    buffer_->vertex_count_ = 0;
}

VisitResult VertexAttribute::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    QUARN_VISIT_TRY(visit_field(v, "Usage", usage));
    QUARN_VISIT_TRY(visit_field(v, "DataType", data_type));
    QUARN_VISIT_TRY(v.value("Size", size));
    QUARN_VISIT_TRY(v.value("Divisor", divisor));
    QUARN_VISIT_TRY(v.value("Offset", offset));
    QUARN_VISIT_TRY(v.value("ShaderLocation", shader_location));
    // Older files lack it.
    if (auto r = v.value("Normalized", normalized); !r && !v.is_reading()) return r;
    return {};
}

namespace {

// Writes all 22 slots, empty ones included, so that an item's position stands for its usage. A
// read accepts fewer items and leaves the remaining slots as they were.
VisitResult visit_sparse_layout(FieldVisitor& v,
                                std::array<std::optional<VertexAttribute>, kVertexAttributeUsageCount>& slots) {
    auto region = v.enter_region("SparseLayout");
    if (!region) return std::unexpected(std::move(region).error());
    std::uint32_t length = std::uint32_t(slots.size());
    QUARN_VISIT_TRY(v.value("Length", length));
    // Must come before the loop, which indexes the fixed array with the stored length.
    if (v.is_reading() && length > slots.size())
        return std::unexpected(FieldVisitError::custom(
            fmt::format("SparseLayout holds at most {} slots, got {}", slots.size(), length)));
    for (std::uint32_t i = 0; i < length; ++i) {
        auto item = v.enter_region(visit_detail::ItemName(i).view());
        if (!item) return std::unexpected(std::move(item).error());
        QUARN_VISIT_TRY(visit_field(v, "ItemData", slots[i]));
    }
    return {};
}

// The plain byte blob, or else the older list of u8 fields.
VisitResult read_vertex_bytes(FieldVisitor& v, std::vector<std::uint8_t>& data) {
    if (auto blob = v.blob("Data", data)) return {};
    auto region = v.enter_region("Data");
    if (!region) return std::unexpected(std::move(region).error());
    std::uint32_t length = 0;
    QUARN_VISIT_TRY(v.value("Length", length));
    // The length comes from the file, so it goes through check_length before it decides how much
    // memory to allocate.
    QUARN_VISIT_TRY(visit_detail::check_length(v, length));
    data.assign(length, 0);
    for (std::uint32_t i = 0; i < length; ++i) QUARN_VISIT_TRY(v.value(visit_detail::ItemName(i).view(), data[i]));
    return {};
}

// What a read must hold so that every later access stays inside the data.
std::optional<std::string> stored_layout_fault(
    std::span<const VertexAttribute> dense,
    const std::array<std::optional<VertexAttribute>, kVertexAttributeUsageCount>& sparse, std::uint8_t vertex_size,
    std::uint32_t vertex_count, std::size_t byte_count) {
    // Compared in 64 bits. Once it holds, any vertex below the count lies wholly inside the data,
    // which locate depends on.
    if (std::uint64_t(vertex_count) * vertex_size != byte_count)
        return fmt::format("{} vertices of {} bytes need {} bytes, got {}", vertex_count, vertex_size,
                           std::uint64_t(vertex_count) * vertex_size, byte_count);
    std::size_t used = 0;
    for (std::size_t i = 0; i < dense.size(); ++i) {
        const VertexAttribute& a = dense[i];
        if (a.size == 0 || a.size > 4) return fmt::format("attribute {} has {} components", i, a.size);
        // With the static layout, a four-float attribute at offset 48 would end at 64, past 56,
        // and is refused.
        if (std::size_t(a.offset) + a.size * component_size(a.data_type) > vertex_size)
            return fmt::format("attribute {} ends past the vertex size {}", i, vertex_size);
        for (std::size_t j = 0; j < i; ++j) {
            if (dense[j].usage == a.usage) return fmt::format("usage {} appears twice", to_string(a.usage));
            if (dense[j].shader_location == a.shader_location)
                return fmt::format("shader location {} appears twice", a.shader_location);
        }
        // Lookups use the slot while iteration uses the dense list, so both must hold the same
        // attribute, offset included.
        const auto& slot = sparse[std::size_t(a.usage)];
        if (!slot || !(*slot == a)) return fmt::format("the slot of {} does not hold its attribute", to_string(a.usage));
        ++used;
    }
    std::size_t filled = 0;
    for (const auto& slot : sparse) filled += slot.has_value();
    // Each attribute has been matched to its own slot by now, so equal counts mean no slot is left
    // over. Five attributes with six filled slots are refused, as the sixth could be looked up
    // without having been checked.
    if (filled != used) return fmt::format("{} slots are filled for {} attributes", filled, used);
    return std::nullopt;
}

}  // namespace

VisitResult VertexBuffer::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    QUARN_VISIT_TRY(visit_field(v, "DenseLayout", dense_layout_));
    QUARN_VISIT_TRY(visit_sparse_layout(v, sparse_layout_));
    QUARN_VISIT_TRY(v.value("VertexSize", vertex_size_));
    QUARN_VISIT_TRY(v.value("VertexCount", vertex_count_));
    if (v.is_reading()) QUARN_VISIT_TRY(read_vertex_bytes(v, data_));
    else QUARN_VISIT_TRY(v.blob("Data", data_));
    // Optional both ways: a missing value keeps the current one.
    (void)v.value("LayoutHash", layout_hash_);
    (void)v.value("ModificationsCounter", modifications_counter_);
    // Runs last because it compares all the fields with each other. They were read straight into
    // this buffer, so after an error it holds whatever had been read by then.
    if (v.is_reading()) {
        if (auto fault = stored_layout_fault(dense_layout_, sparse_layout_, vertex_size_, vertex_count_, data_.size()))
            return std::unexpected(FieldVisitError::custom("Invalid vertex buffer: " + *fault));
    }
    return {};
}

}  // namespace quarn
