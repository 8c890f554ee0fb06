/*
 * Gives Game its copying, moving, teardown, printing and reflection, all generated from one field
 * list that is included repeatedly with different macro definitions. A field added to that list
 * therefore reaches the name table, the copy constructor and the reflection without further edits
 * here. Compile-time checks hold the list to its declared count and numbering. Members outside the
 * list have to be handled by hand.
 */
#include "client/core/game_struct.hpp"

#include <array>
#include <type_traits>

#include "client/core/debug_format.hpp"
#include "foundation/reflect/reflect.hpp"
#include "foundation/visit/visit_field.hpp"
#include "stats/wall_clock.hpp"

namespace client::game_struct {
namespace {

constexpr std::string_view kFieldNames[] = {
#define GAME_FIELD(i, name, type, init) #name,
#define GAME_FIELD_REFLECTED(i, name, type, init, doc) #name,
#include "client/core/game_fields.def"
#undef GAME_FIELD
#undef GAME_FIELD_REFLECTED
};

constexpr std::size_t kFieldIndices[] = {
#define GAME_FIELD(i, name, type, init) i,
#define GAME_FIELD_REFLECTED(i, name, type, init, doc) i,
#include "client/core/game_fields.def"
#undef GAME_FIELD
#undef GAME_FIELD_REFLECTED
};

// Numbers 0, 1, 3 fail at i = 2, so a gap, a duplicate or a misplaced entry breaks the build.
constexpr bool indices_in_order() {
    for (std::size_t i = 0; i < std::size(kFieldIndices); ++i)
        if (kFieldIndices[i] != i) return false;
    return true;
}
static_assert(std::size(kFieldNames) == GAME_FIELD_COUNT);
static_assert(indices_in_order(), "the field list must stand in its numbered order");

// Puts a field back to its empty value, which releases what it holds.
template <class T>
void release(T& field) {
    // A type that cannot be default-constructed or move-assigned is passed over and left to its
    // own destructor.
    if constexpr (std::is_move_assignable_v<T> && std::is_default_constructible_v<T>) field = T{};
}

// A field's copy. The update and server-list workers report over channels
// with one receiving end: a copy keeps what arrived, and only the source
// goes on receiving.
template <class T>
T copy_of(const T& field) {
    return field;
}
// Chosen over the template because a plain function wins an equal match. Another field type with a
// receiving end needs its own overload.
Updater copy_of(const Updater& u) {
    Updater copy;
    copy.base_url = u.base_url;
    copy.status = u.status;
    copy.available = u.available;
    return copy;
}
OfficialServers copy_of(const OfficialServers& s) {
    OfficialServers copy;
    copy.addresses = s.addresses;
    copy.requested = s.requested;
    return copy;
}

}  // namespace

// The clocks are borrowed through raw pointers and must outlive every Game that uses them.
GameServices GameServices::system() { return GameServices{&quarn::system_clock(), stats::system_wall_clock().get()}; }

Game::Game() = default;
Game::Game(Game&&) noexcept = default;
Game& Game::operator=(Game&&) noexcept = default;

// The base, the services and the slow-frame report are not in the list, hence named here; each
// listed field adds its own leading comma.
Game::Game(const Game& other)
    : quarn::Plugin(other),
      services(other.services),
      slow_frame_report(other.slow_frame_report)
#define GAME_FIELD(i, name, type, init) , name(copy_of(other.name))
#define GAME_FIELD_REFLECTED(i, name, type, init, doc) GAME_FIELD(i, name, type, init)
#include "client/core/game_fields.def"
#undef GAME_FIELD
#undef GAME_FIELD_REFLECTED
{
}

Game& Game::operator=(const Game& other) {
    if (this != &other) {
        // The full copy is made first, so if it throws, this object is unchanged.
        Game copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Empties the fields in visiting order before the members' own destructors run in reverse order of
// declaration.
Game::~Game() {
    for_each_field([](std::string_view, auto& field) { release(field); });
}

std::span<const std::string_view> Game::field_names() { return kFieldNames; }

std::string Game::debug_string() const {
    std::string out = "Game {";
    bool first = true;
    for_each_field([&](std::string_view name, const auto& field) {
        out += first ? " " : ", ";
        first = false;
        out += name;
        out += ": ";
        debug_format::write(out, field);
    });
    out += " }";
    return out;
}

// Plain fields expand to nothing, so only reflected ones are described.
void Game::describe_fields(quarn::Describer& d) {
    d.type(TYPE_NAME, quarn::meta::Assembly{"client"});
#define GAME_FIELD(i, name, type, init)
#define GAME_FIELD_REFLECTED(i, name, type, init, doc) d.field(#name, name, quarn::meta::Doc{doc});
#include "client/core/game_fields.def"
#undef GAME_FIELD
#undef GAME_FIELD_REFLECTED
}

quarn::VisitResult Game::visit(std::string_view name, quarn::FieldVisitor& v) {
    return quarn::visit_described(*this, name, v);
}

// A value of another type comes back untouched as the error. On success the old state is returned;
// std::any demands a copyable type, which is one need for the copy constructor above.
std::expected<std::any, std::any> Game::set(std::any value) {
    Game* incoming = std::any_cast<Game>(&value);
    if (!incoming) return std::unexpected(std::move(value));
    Game previous = std::move(*this);
    *this = std::move(*incoming);
    return std::any(std::move(previous));
}

}  // namespace client::game_struct
