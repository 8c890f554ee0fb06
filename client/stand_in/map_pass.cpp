// Until the shader reload and the probe capture exist.
#include "client/core/game_struct.hpp"

namespace client::game_struct {


}  // namespace client::game_struct
