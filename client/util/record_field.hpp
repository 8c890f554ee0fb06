#pragma once
// What a record's JSON reader does when an object lacks one of its fields.
// Records list their fields once, in `describe`, with one of these each.

namespace client {

enum class Field {
    // The read fails ("missing field `name`").
    Required,
    // The member keeps the value a default-built record holds.
    Defaulted,
    // The client identity: a fresh id when missing; hidden in debug text.
    Identity,
};

}  // namespace client
