#pragma once
// The bots' navigation grid and flow fields.
namespace client {

struct NavGrid {};
struct FlowField {};

}  // namespace client
