#pragma once
// Third-person weapon models. Each model is built at four times real size
// (the game shows it at a quarter scale), with the barrel along -z, the top
// of the gun along +y and the origin where the shooting hand holds the grip.
// A node whose name contains "Muzzle" marks the end of the barrel.
#include <cstdint>
#include <string>
#include <vector>

namespace datagen {

struct WeaponModel {
    std::string file;  // under data/weapons/
    std::vector<std::uint8_t> (*build)();
};

const std::vector<WeaponModel>& weapon_models();

}  // namespace datagen
