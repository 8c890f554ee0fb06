#pragma once
// The linear gain at which each sound file plays and its measured peak,
// by stem (the file name without folder and ".ogg"). An unknown stem stops
// the program. Pure; any thread.
#include <string_view>

namespace client::audio_gains {

float audio_gain(std::string_view stem);
float audio_peak_dbfs(std::string_view stem);

}  // namespace client::audio_gains
