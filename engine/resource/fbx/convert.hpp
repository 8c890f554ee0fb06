#pragma once
// Conversion of a typed FBX scene into scene nodes: models into mesh, light
// and pivot nodes with their tracks, geometry into surfaces.
#include <expected>
#include <unordered_map>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>

#include "engine/resource/fbx/scene.hpp"
#include "engine/scene/base.hpp"
#include "foundation/material/material.hpp"

namespace quarn {

class AnimationClip;
class Graph;
class Node;

inline constexpr float kFbxDegToRad = 0.017453292f;

using FbxMaterialTable = std::unordered_map<FbxComponentHandle, MaterialResource>;

// Degrees about X, Y and Z as qz * qy * qx: the X turn applies first.
glm::quat fbx_euler_to_quat(glm::vec3 degrees);
// Translation * rotation * scale of the model's geometric fields.
glm::mat4 fbx_geometric_transform(const FbxModel& model);

// One mesh node for a model with geometry: a surface per material (one
// without materials), skin weights naming FBX models until the skins are
// bound. Nothing reaches the graph on failure.
std::expected<PoolHandle<Node>, FbxError> convert_fbx_mesh(BaseBuilder base, const FbxComponentPool& pool,
                                                           const FbxModel& model, Graph& graph,
                                                           const FbxMaterialTable& materials);

// The node of one model, not yet linked to a parent; its tracks go into
// `clip`, whose range is refitted.
std::expected<PoolHandle<Node>, FbxError> convert_fbx_model(const FbxComponentPool& pool, const FbxModel& model,
                                                            Graph& graph, AnimationClip& clip,
                                                            const FbxMaterialTable& materials);

}  // namespace quarn
