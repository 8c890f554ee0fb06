// Until the effect presentation exists: no puff texture.
#include "client/core/game_struct.hpp"
#include "client/presentation/game_grenade.hpp"

namespace client::game_grenade {
quarn::ResourceHandle<quarn::TextureAsset> make_smoke_puff_texture() { return {}; }
}  // namespace client::game_grenade
