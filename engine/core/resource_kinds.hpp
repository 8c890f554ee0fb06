#pragma once
// The type UUIDs of the resource data kinds the engine registers, for the
// kinds whose data type is not (yet) a type of its own, and for telling a
// resource's kind by the type UUID of its data.
#include "foundation/util/uuid.hpp"

namespace quarn::resource_kind {

#define QUARN_RESOURCE_KIND(fn, text)                         \
    inline const Uuid& fn() {                                 \
        static const Uuid id = Uuid::from_literal(text);      \
        return id;                                            \
    }

QUARN_RESOURCE_KIND(texture, "02c23a44-55fa-411a-bc39-eb7a5eadf15c")
QUARN_RESOURCE_KIND(shader, "f1346417-b726-492a-b80f-c02096c6c019")
QUARN_RESOURCE_KIND(model, "44cd768f-b4ca-4804-a98c-0adf85577ada")
QUARN_RESOURCE_KIND(curve, "f28b949f-28a2-4b68-9089-59c234f58b6b")
QUARN_RESOURCE_KIND(sound_buffer, "f6a077b7-c8ff-4473-a95b-0289441ea9d8")
QUARN_RESOURCE_KIND(hrir_sphere, "c92a0fa3-0ed3-49a9-be44-8f06271c6be2")
QUARN_RESOURCE_KIND(material, "0e54fe44-0c58-4108-a681-d6eefc88c234")
QUARN_RESOURCE_KIND(font, "692fec79-103a-483c-bb0b-9fc3a349cb48")
QUARN_RESOURCE_KIND(user_interface, "0d065c93-ef9c-4dd2-9fe7-e2b33c1a21b6")
QUARN_RESOURCE_KIND(surface_data, "8a23a414-e66d-4e12-9628-92c6ab49c2f0")
QUARN_RESOURCE_KIND(tile_set, "7b7e057b-a41e-4150-ab3b-0ae99f4024f0")
QUARN_RESOURCE_KIND(tile_map_brush, "23ed39da-cb01-4181-a058-94dc77ecb4b2")
QUARN_RESOURCE_KIND(tile_map_data, "a8e4b6b4-c1bd-4ed9-a753-0d5a3dfe1729")
QUARN_RESOURCE_KIND(custom_tile_collider, "118da556-a444-4bd9-bd88-12d78d26107f")
QUARN_RESOURCE_KIND(animation_tracks_data, "044d9f7c-5c6c-4b29-8de9-d0d975a48256")
QUARN_RESOURCE_KIND(style, "38a63b49-d765-4c01-8fb5-202cc43d607e")

#undef QUARN_RESOURCE_KIND

}  // namespace quarn::resource_kind
