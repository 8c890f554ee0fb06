// Included ahead of every source by clang: libstdc++ 12 calls its own
// deprecated std::get_temporary_buffer from std::stable_sort, and clang
// reports that against the caller. Silenced for the header's own lines only.
#pragma once
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
#include <algorithm>
#include <memory>
#pragma clang diagnostic pop
