#pragma once
// Visual effects, grenades and glass of the per-frame presentation.
#include <cstdint>

namespace client {

struct GroundGun {};
struct MuzzleFlash {};
struct FlashParams {};
struct BulletHole {};
struct CharPatch {};
struct BulletTracer {};
struct ImpactCluster {};
struct Grenade {};
struct SmokeCloud {};
struct FireZone {};
struct BlastIndicator {};
struct PendingGlassBreak {};
struct GlassShard {};

namespace shell_eject {
struct Shell {};
}  // namespace shell_eject

}  // namespace client
