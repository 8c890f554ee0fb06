#pragma once
// Push-to-talk voice: microphone capture, the Opus encoder, and per-speaker
// decoding and playback.
#include "client/audio/voice_capture.hpp"
#include "client/audio/voice_decoder.hpp"
#include "client/audio/voice_encoder.hpp"
#include "client/audio/voice_playback.hpp"
