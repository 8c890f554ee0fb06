#include "client/presentation/viewmodel.hpp"

namespace client {

Viewmodel Viewmodel::create(quarn::Scene&, NodeHandle) { return Viewmodel{}; }
Viewmodel Viewmodel::create_mirrored(quarn::Scene& scene, NodeHandle camera) {
    Viewmodel vm = create(scene, camera);
    vm.mirrored = true;
    return vm;
}
void Viewmodel::switch_weapon(quarn::Scene&, WeaponType, quarn::ResourceHub&) {}
void Viewmodel::show(quarn::Graph&) const {}
void Viewmodel::hide(quarn::Graph&) const {}
std::optional<std::string_view> Viewmodel::current_mesh_render_path_name(NodeHandle, const quarn::Graph&) {
    return std::nullopt;
}
void Viewmodel::update_weapon_position_and_recoil(quarn::Scene&, float, glm::vec3, bool, float, float, bool, float,
                                                  float, float, float, bool, float, float, float, float, float,
                                                  float) {}

}  // namespace client
