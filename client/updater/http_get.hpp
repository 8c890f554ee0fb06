#pragma once
// One HTTP GET through libcurl, shared by every request of the updater and
// the official server list: one overall time limit for the whole request,
// the body included, certificate checks on, only http and https.
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace client::updater {

// Takes each piece of the body as it arrives (at most 256 KiB); returning
// false stops the transfer.
using BodySink = std::function<bool(std::string_view piece)>;

struct HttpFailure {
    // Request: no response came (or an error status did). Body: the response
    // had begun when the transfer failed.
    enum class Stage { Request, Body };
    Stage stage = Stage::Request;
    // "HTTP <status>" for an error status, else the client's error text.
    std::string text;
    // The error status (400 or above), else 0.
    long status = 0;
    // The sink asked to stop.
    bool stopped_by_sink = false;
};

inline constexpr std::size_t HTTP_PIECE_BYTES = 262144;

// libcurl's process-wide set-up, once. Called on the thread that starts a
// request's worker, before the worker exists: the set-up is not thread-safe,
// and its exit clean-up must be registered before the workers' join.
void init_http();

std::expected<void, HttpFailure> get(std::string_view url, std::chrono::milliseconds time_limit, const BodySink& sink);

// The whole body as UTF-8 text of at most `max_bytes`.
inline constexpr std::size_t TEXT_BODY_LIMIT = 65536;
std::expected<std::string, HttpFailure> get_text(std::string_view url, std::chrono::milliseconds time_limit,
                                                 std::size_t max_bytes = TEXT_BODY_LIMIT);

}  // namespace client::updater
