#pragma once
// The field-tree serializer. A FieldVisitor holds a tree of named regions
// with named typed values. One visit function per type both writes (on a new
// visitor) and reads (on a visitor loaded from bytes or a file); the visitor
// says which. Trees are stored in a binary or a text form; loading tells the
// two apart by their first bytes.
#include <glm/fwd.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "foundation/math/color.hpp"
#include "foundation/math/unit_complex.hpp"
#include "foundation/util/uuid.hpp"

namespace quarn {

enum class FieldVisitErrorKind {
    Io,
    Malformed,
    FieldDoesNotExist,
    RegionDoesNotExist,
    TypeMismatch,
    DuplicateKey,
    Custom,
};

class FieldVisitError {
public:
    FieldVisitError(FieldVisitErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    // An error with exactly this display text.
    static FieldVisitError custom(std::string text) { return {FieldVisitErrorKind::Custom, std::move(text)}; }
    // A Custom error saying that the reader lacks an environment object.
    // The stored data may be sound, so no reader swaps it for a default.
    static FieldVisitError environment_missing(std::string text) {
        FieldVisitError e = custom(std::move(text));
        e.environment_missing_ = true;
        return e;
    }
    // "Unknown ID for type `Name`: `13`".
    static FieldVisitError unknown_id(std::string_view type_name, std::uint64_t id);

    FieldVisitErrorKind kind() const { return kind_; }
    // The display text.
    const std::string& message() const { return message_; }
    // The kind's name with the text, e.g. Custom("text").
    std::string debug_text() const;
    // True when a key that was looked up is absent.
    bool is_missing() const {
        return kind_ == FieldVisitErrorKind::FieldDoesNotExist || kind_ == FieldVisitErrorKind::RegionDoesNotExist;
    }
    bool is_environment_missing() const { return environment_missing_; }
    // The same error with its text behind a prefix.
    FieldVisitError prefixed(std::string_view prefix) const {
        FieldVisitError e = *this;
        e.message_.insert(0, prefix);
        return e;
    }

private:
    FieldVisitErrorKind kind_;
    std::string message_;
    bool environment_missing_ = false;
};

using VisitResult = std::expected<void, FieldVisitError>;

// Propagates a failed VisitResult (or any expected with a FieldVisitError)
// out of the enclosing function.
#define QUARN_VISIT_TRY(expr)                                        \
    do {                                                             \
        if (auto quarn_visit_r_ = (expr); !quarn_visit_r_)           \
            return std::unexpected(std::move(quarn_visit_r_).error()); \
    } while (false)

class FieldVisitor {
public:
    // A new, empty tree in writing mode.
    FieldVisitor();
    ~FieldVisitor();
    FieldVisitor(FieldVisitor&&) noexcept;
    FieldVisitor& operator=(FieldVisitor&&) noexcept;

    // A tree in reading mode from either stored form.
    static std::expected<FieldVisitor, FieldVisitError> load_from_memory(std::span<const std::uint8_t> bytes);
    static std::expected<FieldVisitor, FieldVisitError> load_binary_from_memory(std::span<const std::uint8_t> bytes);
    static std::expected<FieldVisitor, FieldVisitError> load_text_from_memory(std::string_view text);
    static std::expected<FieldVisitor, FieldVisitError> load_from_file(const std::filesystem::path& path);

    // Saving fails only for a tree with a repeated key in one region or a
    // file that cannot be written.
    std::expected<std::vector<std::uint8_t>, FieldVisitError> save_binary_to_memory() const;
    std::expected<std::string, FieldVisitError> save_text_to_string() const;
    VisitResult save_binary_to_file(const std::filesystem::path& path) const;
    VisitResult save_text_to_file(const std::filesystem::path& path) const;

    bool is_reading() const;
    // Writers then store every inheritable value, changed or not.
    bool write_all() const;
    void set_write_all(bool on);

    // Leaves the region when destroyed.
    class Region {
    public:
        explicit Region(FieldVisitor& v) : v_(&v) {}
        Region(Region&& o) noexcept : v_(std::exchange(o.v_, nullptr)) {}
        Region& operator=(Region&&) = delete;
        ~Region() {
            if (v_) v_->leave_region();
        }
        FieldVisitor& visitor() const { return *v_; }

    private:
        FieldVisitor* v_;
    };

    // Writing: opens a new region. Reading: enters the existing one, or fails
    // (RegionDoesNotExist, or TypeMismatch when the key holds a value).
    std::expected<Region, FieldVisitError> enter_region(std::string_view name);
    // Prefer Region; for code that cannot hold one.
    VisitResult enter_region_raw(std::string_view name);
    void leave_region();

    // About the current region.
    bool has_region(std::string_view name) const;
    bool has_field(std::string_view name) const;
    bool has_key(std::string_view name) const { return has_region(name) || has_field(name); }
    // Number of keys (values and regions) in the current region: an upper
    // bound for lengths read from it.
    std::size_t entry_count() const;

    // Typed values: written when writing, read when reading. A read fails
    // for a missing key (FieldDoesNotExist) or a key of another type.
    VisitResult value(std::string_view name, std::uint8_t& v);
    VisitResult value(std::string_view name, std::int8_t& v);
    VisitResult value(std::string_view name, std::uint16_t& v);
    VisitResult value(std::string_view name, std::int16_t& v);
    VisitResult value(std::string_view name, std::uint32_t& v);
    VisitResult value(std::string_view name, std::int32_t& v);
    VisitResult value(std::string_view name, std::uint64_t& v);
    VisitResult value(std::string_view name, std::int64_t& v);
    VisitResult value(std::string_view name, float& v);
    VisitResult value(std::string_view name, double& v);
    VisitResult value(std::string_view name, bool& v);
    VisitResult value(std::string_view name, std::string& v);
    VisitResult value(std::string_view name, Uuid& v);
    VisitResult value(std::string_view name, glm::vec2& v);
    VisitResult value(std::string_view name, glm::vec3& v);
    VisitResult value(std::string_view name, glm::vec4& v);
    VisitResult value(std::string_view name, glm::quat& v);
    VisitResult value(std::string_view name, Color& v);
    VisitResult value(std::string_view name, glm::mat3& v);
    VisitResult value(std::string_view name, glm::mat4& v);
    VisitResult value(std::string_view name, glm::i16vec2& v);
    VisitResult value(std::string_view name, glm::ivec2& v);
    VisitResult value(std::string_view name, glm::uvec2& v);
    VisitResult value(std::string_view name, UnitComplex& v);
    // A byte blob (a vector of bytes in the generic forms is a list).
    VisitResult blob(std::string_view name, std::vector<std::uint8_t>& data);

    // Shared objects readers look up by type (e.g. a serialization context).
    template <class T>
    T* environment() const {
        return static_cast<T*>(environment_get(typeid(T)));
    }
    // Stores the object under its type, replacing any stored there.
    template <class T>
    void set_environment(std::shared_ptr<T> object) {
        environment_set(typeid(T), std::static_pointer_cast<void>(std::move(object)));
    }

    struct Impl;

private:
    explicit FieldVisitor(std::unique_ptr<Impl> impl);
    void* environment_get(std::type_index type) const;
    void environment_set(std::type_index type, std::shared_ptr<void> object);

    std::unique_ptr<Impl> impl_;
};

}  // namespace quarn
