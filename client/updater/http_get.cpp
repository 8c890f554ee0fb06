#include "client/updater/http_get.hpp"

#include <curl/curl.h>
#include <fmt/core.h>

#include <memory>
#include <mutex>

#include "foundation/ron/utf8.hpp"

namespace client::updater {
namespace {


struct Transfer {
    const BodySink* sink = nullptr;
    bool stopped = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (!(*t->sink)(std::string_view(data, n))) {
        t->stopped = true;
        return 0;
    }
    return n;
}

}  // namespace

void init_http() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::expected<void, HttpFailure> get(std::string_view url, std::chrono::milliseconds time_limit, const BodySink& sink) {
    init_http();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return std::unexpected(HttpFailure{HttpFailure::Stage::Request, "failed to create an HTTP handle"});
    std::string url_text(url);
    Transfer transfer{&sink};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url_text.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(time_limit.count()));
    // Worker threads: no signals for name-lookup time-outs.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(HTTP_PIECE_BYTES));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

    CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (rc == CURLE_OK) return {};

    HttpFailure failure;
    if (status >= 400) {
        failure.text = fmt::format("HTTP {}", status);
        failure.status = status;
        return std::unexpected(std::move(failure));
    }
    failure.stage = status > 0 ? HttpFailure::Stage::Body : HttpFailure::Stage::Request;
    failure.text = curl_easy_strerror(rc);
    failure.stopped_by_sink = transfer.stopped;
    return std::unexpected(std::move(failure));
}

std::expected<std::string, HttpFailure> get_text(std::string_view url, std::chrono::milliseconds time_limit,
                                                 std::size_t max_bytes) {
    std::string body;
    bool too_large = false;
    auto result = get(url, time_limit, [&](std::string_view piece) {
        if (body.size() + piece.size() > max_bytes) {
            too_large = true;
            return false;
        }
        body.append(piece);
        return true;
    });
    if (!result) {
        HttpFailure failure = std::move(result.error());
        if (too_large) failure.text = fmt::format("body larger than {} bytes", max_bytes);
        return std::unexpected(std::move(failure));
    }
    if (!quarn::ron::utf8::valid(body)) {
        return std::unexpected(HttpFailure{HttpFailure::Stage::Body, "stream did not contain valid UTF-8"});
    }
    return body;
}

}  // namespace client::updater
