/*
 * Runs the updater against a fake HTTP server and checks the status, log lines, files and request
 * counts that result. A check or install begun on an `Updater` runs on a worker that reports
 * through `u.rx`; `await_worker` waits for its last message, and `poll` then turns the messages
 * into a status. The boot and install functions are called directly. Install tests share a fixture
 * with a temporary root, a signing key and hooks that record the relaunch and the exit. A route
 * has to be set before the request that needs it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <future>
#include <random>
#include <string>

#include "client/tests/client_test_support.hpp"
#include "client/tests/support/fake_http_server.hpp"
#include "client/tests/support/update_fixtures.hpp"
#include "client/updater/install.hpp"
#include "client/updater/updater.hpp"
#include "foundation/log/log.hpp"
#include "game/protocol/build_id.hpp"

namespace updater_net_test {

using client::InstallHooks;
using client::Manifest;
using client::UpdateMsg;
using client::Updater;
using client::UpdateStatus;
using client_test_support::FakeHttpServer;
using client_test_support::TempDir;
using client_test_support::tree;
using client_test_support::write_text;
using testing::HasSubstr;
namespace fs = std::filesystem;

// The updater builds these paths itself from the base URL, so the texts must match its own, or its
// requests miss both the route and the count.
const std::string MANIFEST_PATH = "/downloads/manifest.txt";
const std::string ARCHIVE_PATH = "/downloads/tarvex-linux.zip";
// Used only against a service that never answers, so a slow machine cannot turn this short limit
// into a false failure.
constexpr std::chrono::milliseconds SHORT_LIMIT{300};

// The byte count and digest are fillers, but they must be there: the reader refuses a manifest
// that lacks either key or whose `linux_bytes` is zero. A signature is left out, since a check
// accepts a manifest without one and the install is what demands it.
std::string manifest_text(std::string_view hash) {
    return fmt::format("version=5.0\nhash={}\nlinux_bytes=123\nlinux_sha256=abc\n", hash);
}

// Waits for the worker's messages up to its last one (or its end) and queues
// them again, so that `poll` applies them as it would in a frame.
void await_worker(Updater& u) {
    // A check or install must have been started before, as dereferencing an empty `u.rx` is
    // undefined.
    auto source = std::move(*u.rx);
    auto [tx, rx] = quarn::channel<UpdateMsg>();
    for (;;) {
        // Blocks until a message arrives and comes back empty once the sending end is gone, so a
        // worker that ends without a verdict does not hang the loop.
        auto msg = source.recv();
        if (!msg) break;
        // Progress and Installing are steps on the way; any other message is a verdict and ends
        // the wait.
        bool last = !msg->is<UpdateMsg::Progress>() && !msg->is<UpdateMsg::Installing>();
        (void)tx.send(std::move(*msg));
        if (last) break;
    }
    u.rx = std::move(rx);
}

TEST(NetUpdateCheck, OneRequestPerProcessAndItsVerdict) {
    struct Case {
        FakeHttpServer::Route route;
        UpdateStatus status;
        std::string log;
    };
    const std::string we(game::protocol::build_id());
    // Hashes are compared with their case: an id such as `12ab` is published as `12AB` and must
    // count as another build.
    std::string upper = we;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // An id of digits only has no upper-case twin: another build's stands in.
    if (upper == we) upper.back() = upper.back() == '0' ? '1' : '0';
    // `version=1` alone fails on `linux_bytes` rather than `hash` because the byte count is read
    // first. The 70000-byte body exceeds the cap of 65536, and the byte 0xff cannot occur in
    // UTF-8, so both fail while the body is read, before its keys matter.
    const Case cases[] = {
        {{200, manifest_text(we)}, UpdateStatus::UpToDate{}, "Client is up to date (" + we + ")"},
        {{200, manifest_text(upper)}, UpdateStatus::Available{}, "Update available: 5.0 (hash " + upper + "), we are " + we},
        {{404, "gone"}, UpdateStatus::Failed{"HTTP 404"}, "Update failed: HTTP 404"},
        {{200, "version=1\n"}, UpdateStatus::Failed{"manifest is missing `linux_bytes`"}, "Update failed: manifest"},
        {{200, std::string(70000, 'a')}, UpdateStatus::Failed{"reading manifest: body larger than 65536 bytes"}, ""},
        {{200, "version=\xff\n"}, UpdateStatus::Failed{"reading manifest: stream did not contain valid UTF-8"}, ""},
    };
    for (const auto& c : cases) {
        FakeHttpServer server;
        server.route(MANIFEST_PATH, c.route);
        quarn::log::Capture log;
        Updater u;
        u.base_url = server.base_url();
        for (int frame = 0; frame < 50; ++frame) u.start_check();
        // Even if the worker has finished by now, its result waits in the channel until `poll`, so
        // the status is still Checking.
        EXPECT_EQ(u.status, UpdateStatus(UpdateStatus::Checking{}));
        await_worker(u);
        u.poll();
        EXPECT_EQ(u.status, c.status) << client::debug_string(u.status);
        EXPECT_TRUE(log.contains(c.log)) << c.log;
        // A verdict blocks a new check as well, failures included: the count stays at 1 in each
        // case.
        u.start_check();
        EXPECT_EQ(server.requests(MANIFEST_PATH), 1);
    }
}

TEST(NetUpdateCheck, StalledServiceTimesOut) {
    FakeHttpServer server;
    server.route(MANIFEST_PATH, {200, "", FakeHttpServer::Mode::Stall});
    Updater u;
    u.base_url = server.base_url();
    u.start_check(SHORT_LIMIT);
    await_worker(u);
    u.poll();
    // Stops the test here, as the next line dereferences a value that exists only in the Failed
    // state.
    ASSERT_TRUE(u.status.is<UpdateStatus::Failed>());
    EXPECT_THAT(u.status.get<UpdateStatus::Failed>()->text, HasSubstr("Timeout was reached"));

    // Here the headers arrive and the body does not. A time-out then carries the prefix `reading
    // manifest: `, which tells it from one before the headers.
    server.route(MANIFEST_PATH, {200, manifest_text("x"), FakeHttpServer::Mode::StallAfterHeaders});
    // The limit has to outlast the headers, which a starved machine can hold
    // back: a time-out that came before them is tried again on a longer one.
    std::expected<Manifest, std::string> body_stall = std::unexpected(std::string("never fetched"));
    // Tries limits of 1.5, 3, 6, 12, 24 and at most 48 seconds.
    for (std::chrono::milliseconds limit{1500}; limit <= std::chrono::seconds(48); limit *= 2) {
        body_stall = client::updater::fetch_manifest(client::updater::manifest_url(server.base_url()), limit);
        // True only for a time-out without the body prefix. A success or another error also ends
        // the loop, and the comparison below then shows it.
        const bool before_headers = !body_stall && body_stall.error().find("Timeout was reached") != std::string::npos &&
                                    !body_stall.error().starts_with("reading manifest: ");
        if (!before_headers) break;
    }
    EXPECT_EQ(body_stall, std::unexpected(std::string("reading manifest: Timeout was reached")))
        << (body_stall ? "" : body_stall.error());
}

// `check_at_boot` gives a manifest only when the hash differs. An equal hash and a failure both
// give nothing, so the log is what tells them apart.
TEST(NetUpdateCheck, BootCheckReturnsOnlyAnotherBuild) {
    FakeHttpServer server;
    quarn::log::Capture log;
    server.route(MANIFEST_PATH, {200, manifest_text(game::protocol::build_id())});
    EXPECT_FALSE(client::updater::check_at_boot(server.base_url()));
    EXPECT_TRUE(log.contains("Client is up to date ("));
    server.route(MANIFEST_PATH, {200, manifest_text("ffffffffffff")});
    auto m = client::updater::check_at_boot(server.base_url());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->hash, "ffffffffffff");
    server.route(MANIFEST_PATH, {500, ""});
    EXPECT_FALSE(client::updater::check_at_boot(server.base_url()));
    EXPECT_TRUE(log.contains("Update check failed: HTTP 500"));
    // A closed port fails at once with the client's own text.
    EXPECT_FALSE(client::updater::check_at_boot("http://127.0.0.1:9"));
    EXPECT_TRUE(log.contains("Update check failed: Couldn't connect to server"));
}

// An install root with a running build, an update service, a signing key
// and hooks that record the relaunch and the exit instead of doing them.
struct InstallFixture {
    // Declared before `root`, whose initializer uses it: members are initialized in the order of
    // declaration.
    TempDir dir;
    FakeHttpServer server;
    client_test_support::SigningKey key;
    fs::path root = dir / "root";
    std::vector<std::pair<fs::path, fs::path>> relaunched;
    std::vector<int> exits;
    std::vector<UpdateMsg> messages;
    // The lambdas capture `this`, so a fixture must not be copied or moved: its hooks would still
    // write to the old object.
    InstallHooks hooks;

    InstallFixture() {
        fs::create_directories(root / "data");
        write_text(root / "data" / "old.txt", "old");
        write_text(root / "client", "old exe");
        write_text(root / "settings.json", "{}");
        hooks.install_root = [this] { return std::expected<fs::path, std::string>(root); };
        hooks.relaunch = [this](const fs::path& exe, const fs::path& dir) -> std::expected<void, std::string> {
            relaunched.emplace_back(exe, dir);
            return {};
        };
        // Returns, unlike a real exit, so `download_and_install` goes on to return its result and
        // a test can read both.
        hooks.exit = [this](int status) { exits.push_back(status); };
        hooks.public_key_hex = key.public_hex();
        hooks.time_limit = std::chrono::seconds(30);
    }

    // Serves the archive and returns its signed manifest.
    Manifest publish(const std::string& archive) {
        // The returned manifest describes these bytes. A test that changes a signed field has to
        // sign again, or the install stops at the signature before it reaches the archive.
        server.route(ARCHIVE_PATH, {200, archive});
        return client_test_support::manifest_for(archive, key);
    }

    std::expected<void, std::string> install(const Manifest& m) {
        // `messages` has no lock, so one install at a time may report through here.
        return client::updater::download_and_install(
            server.base_url(), m, [this](const UpdateMsg& msg) { messages.push_back(msg); }, hooks);
    }

    std::string good_archive() {
        using K = client_test_support::ZipEntry::Kind;
        // `linux/data/` has no folder entry of its own, so extraction must create the parent of
        // `new.txt` itself.
        return client_test_support::make_zip(
            dir, {{"linux/", "", K::Folder}, {"linux/client", "new exe"}, {"linux/data/new.txt", "new"}});
    }
};

TEST(NetUpdateInstall, InstallsSwapsRelaunchesAndExits) {
    InstallFixture f;
    // A backup from an earlier update. It must be gone afterwards, so that `.tarvex-old` holds the
    // parts of one update.
    fs::create_directories(f.root / ".tarvex-old" / "stale");
    quarn::log::Capture log;
    auto result = f.install(f.publish(f.good_archive()));
    ASSERT_TRUE(result) << result.error();
    // `tree` lists folders with a trailing slash and files as name=content. `client` and `data/`
    // are in the payload, so the old ones went aside whole; `settings.json` is not and stays. The
    // empty lock file remains, while the work folder `.tarvex-update` is gone.
    EXPECT_EQ(tree(f.root), (std::vector<std::string>{".tarvex-old/", ".tarvex-old/client=old exe",
                                                      ".tarvex-old/data/", ".tarvex-old/data/old.txt=old",
                                                      ".tarvex-update.lock=", "client=new exe", "data/",
                                                      "data/new.txt=new", "settings.json={}"}));
    ASSERT_EQ(f.relaunched.size(), 1u);
    EXPECT_EQ(f.relaunched[0].first, f.root / "client");
    EXPECT_EQ(f.relaunched[0].second, f.root);
    EXPECT_EQ(f.exits, std::vector<int>{0});
    // The archive is far below a million bytes, so no Progress comes before Installing.
    EXPECT_EQ(f.messages, std::vector<UpdateMsg>{UpdateMsg::Installing{}});
    EXPECT_TRUE(log.contains("Update installed into " + f.root.string()));
    EXPECT_TRUE(log.contains("Relaunched " + (f.root / "client").string() + " after update"));
}

TEST(NetUpdateInstall, ProgressEveryMillionBytesThenInstalling) {
    InstallFixture f;
    // Random bytes do not compress, so the archive stays near this size, and the fixed seed gives
    // the same bytes on each run.
    std::mt19937 rng(7);
    std::string noise(2'480'000, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    std::vector<client_test_support::ZipEntry> entries{{"linux/client", "new exe"}, {"linux/blob", noise}};
    auto sized = client_test_support::make_zip(f.dir, entries);
    ASSERT_LT(sized.size(), 2'500'000u);
    // The first archive is built to learn its size, the second is padded with the rest: if the
    // first had 2480300 bytes, 19700 more would give 2500000.
    auto archive = client_test_support::make_zip(f.dir, entries, std::string(2'500'000 - sized.size(), 'c'));
    ASSERT_EQ(archive.size(), 2'500'000u);
    ASSERT_TRUE(f.install(f.publish(archive)));
    // Progress is due at 1000000 and 2000000 of 2500000 bytes, so at fractions of 0.4 and 0.8 or
    // somewhat above, as a chunk may run past the mark. The last half million brings none, which
    // leaves two and then Installing.
    ASSERT_EQ(f.messages.size(), 3u);
    EXPECT_GE(f.messages[0].get<UpdateMsg::Progress>()->fraction, 0.4f);
    EXPECT_LT(f.messages[0].get<UpdateMsg::Progress>()->fraction, 0.6f);
    EXPECT_GE(f.messages[1].get<UpdateMsg::Progress>()->fraction, 0.8f);
    EXPECT_LE(f.messages[1].get<UpdateMsg::Progress>()->fraction, 1.0f);
    EXPECT_TRUE(f.messages[2].is<UpdateMsg::Installing>());
}

TEST(NetUpdateInstall, WrongArchivesNeverTouchTheRoot) {
    using K = client_test_support::ZipEntry::Kind;
    struct Case {
        std::string label;
        std::vector<client_test_support::ZipEntry> entries;
        // Empty when the manifest stays as published. Calling an empty `std::function` throws,
        // hence the test before the call.
        std::function<void(Manifest&, const client_test_support::SigningKey&)> alter;
        std::string error;  // a prefix
    };
    // Signs after the change, so that the signature passes and the size or digest check is the one
    // that fails.
    auto resign = [](auto change) {
        return [change](Manifest& m, const client_test_support::SigningKey& key) {
            change(m);
            key.sign(m);
        };
    };
    const std::vector<client_test_support::ZipEntry> good{{"linux/client", "new exe"}};
    const std::vector<Case> cases{
        {"one byte short", good, resign([](Manifest& m) { m.bytes -= 1; }), "size mismatch: got "},
        {"one byte long", good, resign([](Manifest& m) { m.bytes += 1; }), "size mismatch: got "},
        {"capital digest", good, resign([](Manifest& m) {
             // The digest is compared as text with a lower-case one, so the same digest in
             // capitals is a mismatch.
             for (char& c : m.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         }),
         "checksum mismatch: got "},
        {"no linux folder", {{"windows/client", "x"}}, {}, "payload has no `linux/` directory — wrong zip layout"},
        {"absolute name", {{"/abs", "x"}, {"linux/client", "x"}}, {}, "extracting payload: invalid file path '/abs'"},
        {"climbing name", {{"linux/client", "x"}, {"../x", "x"}}, {}, "extracting payload: invalid file path '../x'"},
        {"NUL in name", {{"linux/a\x01" "b", "x"}}, {}, "extracting payload: invalid file path 'linux/a"},
        {"link entry", {{"linux/client", "x"}, {"linux/etc", "/etc", K::Link}}, {},
         "extracting payload: symbolic link entry 'linux/etc' refused"},
    };
    for (const auto& c : cases) {
        InstallFixture f;
        auto before = tree(f.root);
        Manifest m = f.publish(client_test_support::make_zip(f.dir, c.entries));
        if (c.alter) c.alter(m, f.key);
        auto result = f.install(m);
        ASSERT_FALSE(result) << c.label;
        EXPECT_THAT(result.error(), testing::StartsWith(c.error)) << c.label;
        auto after = tree(f.root);
        // The work folder and `.tarvex-update.lock` may remain after a failure. Both start with
        // this prefix and are left out of the comparison.
        std::erase_if(after, [](const std::string& e) { return e.starts_with(".tarvex-update"); });
        EXPECT_EQ(after, before) << c.label;
        // The swap sets old entries aside in this folder, so its absence shows that the install
        // failed before the swap.
        EXPECT_FALSE(fs::exists(f.root / ".tarvex-old")) << c.label;
        EXPECT_TRUE(f.relaunched.empty());
        EXPECT_TRUE(f.exits.empty());
    }
}

TEST(NetUpdateInstall, SizeMismatchNamesBothNumbers) {
    InstallFixture f;
    std::string archive = f.good_archive();
    Manifest m = f.publish(archive);
    m.bytes += 1;
    f.key.sign(m);
    // For an archive of 500 bytes the text would read `got 500 bytes, manifest says 501`.
    EXPECT_EQ(f.install(m), std::unexpected(fmt::format("size mismatch: got {} bytes, manifest says {}", archive.size(),
                                                        archive.size() + 1)));
}

TEST(NetUpdateInstall, UnsignedOrAlteredManifestsNeverFetchTheArchive) {
    struct Case {
        // Takes the hooks too, as one case lacks the key rather than a good manifest. Nothing is
        // signed again here, so the altered digest no longer fits its signature.
        std::function<void(Manifest&, InstallHooks&)> spoil;
        std::string error;
    };
    const Case cases[] = {
        {[](Manifest& m, InstallHooks&) { m.signature.reset(); }, "manifest is missing `signature`"},
        {[](Manifest& m, InstallHooks&) { m.sha256[0] = m.sha256[0] == 'a' ? 'b' : 'a'; },
         "manifest signature does not verify"},
        {[](Manifest&, InstallHooks& h) { h.public_key_hex.clear(); }, "no update signing key configured"},
    };
    for (const auto& c : cases) {
        InstallFixture f;
        Manifest m = f.publish(f.good_archive());
        c.spoil(m, f.hooks);
        EXPECT_EQ(f.install(m), std::unexpected(c.error));
        // The signature is checked before the transfer: no request went out, and no work folder
        // was made.
        EXPECT_EQ(f.server.requests(ARCHIVE_PATH), 0);
        EXPECT_FALSE(fs::exists(f.root / ".tarvex-update"));
    }
}

TEST(NetUpdateInstall, OneInstallPerRoot) {
    InstallFixture f;
    std::string archive = f.good_archive();
    Manifest m = f.publish(archive);
    // Holds the reply back until `open_gate`, which keeps the first install in its download, with
    // the lock held, for as long as the test needs.
    f.server.route(ARCHIVE_PATH, {200, archive, FakeHttpServer::Mode::Gated});
    auto first = std::async(std::launch::async, [&] { return f.install(m); });
    // The first install holds the lock once its archive request is in.
    f.server.wait_for_requests(ARCHIVE_PATH, 1);
    // Has a callback of its own, so that two threads do not write to `f.messages`.
    auto second = client::updater::download_and_install(f.server.base_url(), m, [](const UpdateMsg&) {}, f.hooks);
    // Must not be an ASSERT: leaving early would skip `open_gate`, and the destructor of a
    // `std::async` future waits for its task.
    EXPECT_EQ(second, std::unexpected(std::string("another update install is running")));
    // Must do nothing while the lock is held, or it would delete the folder that the first install
    // is using.
    client::updater::remove_leftovers(f.root);
    EXPECT_TRUE(fs::exists(f.root / ".tarvex-update"));
    f.server.open_gate();
    // Waits for the first install to end, so that what its hooks recorded can be read below.
    EXPECT_TRUE(first.get());
    EXPECT_EQ(f.server.requests(ARCHIVE_PATH), 1);
    EXPECT_EQ(f.exits, std::vector<int>{0});
}

TEST(NetUpdateInstall, MenuPathReportsThroughPoll) {
    InstallFixture f;
    f.server.route(ARCHIVE_PATH, {404, ""});
    quarn::log::Capture log;
    Updater u;
    u.base_url = f.server.base_url();
    u.start_install(f.hooks);
    EXPECT_FALSE(u.rx.has_value());  // no manifest held: nothing starts
    // Made with `manifest_for` rather than `publish`, which would replace the 404 route with a
    // good reply.
    u.available = client_test_support::manifest_for(f.good_archive(), f.key);
    u.status = UpdateStatus::Available{};
    u.start_install(f.hooks);
    // Set by `start_install` itself, before a message from the worker is applied.
    EXPECT_EQ(u.status, UpdateStatus(UpdateStatus::Downloading{0.0f}));
    u.start_install(f.hooks);  // one runs already
    await_worker(u);
    u.poll();
    EXPECT_EQ(u.status, UpdateStatus(UpdateStatus::Failed{"HTTP 404"}));
    EXPECT_TRUE(log.contains("Update failed: HTTP 404"));
    EXPECT_EQ(f.server.requests(ARCHIVE_PATH), 1);
}

TEST(NetUpdateInstall, BootPathPrintsBannerAndFailure) {
    InstallFixture f;
    Manifest m = client_test_support::manifest_for(f.good_archive(), f.key);
    f.server.route(ARCHIVE_PATH, {404, ""});
    testing::internal::CaptureStderr();
    // Returns after the failure instead of ending the process, and reports it on stderr after the
    // banner.
    client::updater::install_blocking(f.server.base_url(), m, f.hooks);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, fmt::format("[UPDATE] 2.0.0 published (0 MB) — installing before launch\n"
                               "[UPDATE] failed: HTTP 404\n"));
}

}  // namespace updater_net_test
