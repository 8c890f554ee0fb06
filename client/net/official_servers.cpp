/*
 * Downloads the official server list on a worker and answers whether an address belongs to it.
 * start_fetch opens a channel and hands the sending end to the worker, which downloads, parses and
 * resolves there, so slow HTTP or name lookups don't hold up the caller. The result reaches
 * addresses only when pump drains the channel, so pump has to be called repeatedly after
 * start_fetch. Until then is_official accepts loopback addresses alone.
 */
#include "client/net/official_servers.hpp"

#include <arpa/inet.h>
#include <fmt/core.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

#include "client/updater/http_get.hpp"
#include "client/util/worker_thread.hpp"
#include "foundation/log/log.hpp"
#include "foundation/util/white_space.hpp"

namespace client {

namespace {

bool is_loopback(const game::protocol::SocketAddr& a) {
    if (a.is_ipv4()) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(a.native());
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a.native());
    return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (const auto& s : items) {
        if (!out.empty()) out += sep;
        out += s;
    }
    return out;
}

// A failed download yields an empty list, which the receiver can't tell from a list without usable
// entries; the cause is only logged.
std::vector<std::string> fetch(const std::string& url, std::chrono::milliseconds time_limit) {
    auto body = updater::get_text(url, time_limit);
    if (!body) {
        const auto& f = body.error();
        std::string reason = f.status >= 400 ? fmt::format("{}: status code {}", url, f.status) : f.text;
        quarn::log::warn(official_servers::LOG_TARGET, "Official server list unavailable ({}): {}", url, reason);
        return {};
    }
    return official_servers::parse_list(*body);
}

}  // namespace

void OfficialServers::start_fetch(std::string_view base_url, std::chrono::milliseconds time_limit) {
    if (requested) return;
    // Not cleared here on failure, so a failed fetch isn't tried again.
    requested = true;
    auto [tx, receiver] = quarn::channel<std::vector<std::string>>();
    rx = std::move(receiver);
    updater::init_http();
    // list_url builds an owning string before the worker starts; capturing base_url itself could
    // leave the thread with a dangling view.
    spawn_worker([tx = std::move(tx), url = official_servers::list_url(base_url), time_limit]() mutable {
        (void)tx.send(fetch(url, time_limit));
    });
}

void OfficialServers::pump() {
    if (!rx) return;
    for (auto& list : rx->drain()) {
        if (!list.empty()) quarn::log::info(official_servers::LOG_TARGET, "Official servers: {}", join(list, ", "));
        // An empty list replaces the old one too, just without a log line.
        addresses = std::move(list);
    }
}

bool OfficialServers::is_official(std::string_view address) const {
    auto tested = official_servers::resolve(address);
    if (!tested) return false;
    if (is_loopback(*tested)) return true;
    // Both sides are resolved, so a host name matches an entry stored as its address.
    return std::ranges::any_of(addresses, [&](const std::string& entry) {
        auto a = official_servers::resolve(entry);
        return a && *a == *tested;
    });
}

std::string debug_string(const OfficialServers& s) {
    std::vector<std::string> quoted;
    for (const auto& a : s.addresses) quoted.push_back(fmt::format("\"{}\"", a));
    return fmt::format("OfficialServers {{ addresses: [{}], rx: {}, requested: {} }}", join(quoted, ", "),
                       s.rx ? "Some(Receiver { .. })" : "None", s.requested);
}

namespace official_servers {

std::optional<game::protocol::SocketAddr> resolve(std::string_view text) {
    if (auto numeric = game::protocol::SocketAddr::parse(text)) return numeric;
    auto found = game::protocol::SocketAddr::resolve(text);
    if (!found || found->empty()) return std::nullopt;
    return found->front();
}

std::vector<std::string> parse_list(std::string_view body) {
    std::vector<std::string> out;
    while (!body.empty()) {
        auto nl = body.find('\n');
        std::string_view line = body.substr(0, nl);
        // The npos case needs its own branch: npos + 1 wraps to 0, and the loop would take the
        // same last line forever.
        body = nl == std::string_view::npos ? std::string_view{} : body.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = quarn::text::trim_white_space(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        auto addr = resolve(line);
        if (!addr) {
            quarn::log::warn(LOG_TARGET, "Official server list: cannot resolve '{}'", line);
            continue;
        }
        // Duplicates are found by resolved text, so two names for one address leave one entry.
        std::string text = addr->to_string();
        if (std::ranges::find(out, text) == out.end()) out.push_back(std::move(text));
    }
    return out;
}

std::string list_url(std::string_view base_url) {
    while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
    return fmt::format("{}/servers.txt", base_url);
}

}  // namespace official_servers
}  // namespace client
