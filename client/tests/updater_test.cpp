/*
 * Checks the parts of the updater that need no server: manifest parsing and signatures, how `poll`
 * applies messages, the console lines at boot, zip names, the swap into the install root,
 * clean-up, relaunch and SHA-256. Many tests are tables of input and exact result, error text
 * included, so a changed wording fails here. Messages for `poll` come from `queued`, which stands
 * in for a worker. The swap tests move real files in a temporary folder and compare listings from
 * `tree`; one passes its own rename function to make a chosen move fail.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>

#include "client/tests/client_test_support.hpp"
#include "client/tests/support/update_fixtures.hpp"
#include "client/updater/install.hpp"
#include "client/updater/updater.hpp"
#include "client/updater/zip_extract.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "game/protocol/build_id.hpp"

namespace updater_test {

using client::Manifest;
using client::UpdateMsg;
using client::Updater;
using client::UpdateStatus;
using client_test_support::TempDir;
using client_test_support::tree;
using client_test_support::write_text;
namespace fs = std::filesystem;

// `linux_bytes` is looked at first: when both it and `version` are absent, it is the one reported,
// and a bad number is reported even with the other keys missing.
TEST(UpdateManifest, KeysAreReadInOrderWithTheirChecks) {
    const std::string good = "version=1.2\nhash=abc\nlinux_bytes=10\nlinux_sha256=ff\n";
    struct Case {
        std::string text;
        std::expected<Manifest, std::string> result;
    };
    // Lines are trimmed, so indentation and carriage returns do no harm, but spaces around `=`
    // count: `version = 1` does not give the key `version`, and ` 5` is no number. The first of
    // two equal keys wins, and a line splits at its first `=`, so `linux_sha256=x=y` gives `x=y`.
    // A plus sign and an empty hash are accepted. 18446744073709551616 is 2^64, one more than 64
    // unsigned bits hold. A leading `#` does not mark a comment; it becomes part of the key.
    const Case cases[] = {
        {good, Manifest{"1.2", "abc", 10, "ff", std::nullopt}},
        {"  version=1.2 \r\nhash=abc\r\nlinux_bytes=+10\r\nlinux_sha256=ff\r\nsignature=0a", Manifest{"1.2", "abc", 10, "ff", "0a"}},
        {"version=first\nversion=second\nhash=\nlinux_bytes=1\nlinux_sha256=x=y\n", Manifest{"first", "", 1, "x=y", std::nullopt}},
        {"version=1\nhash=h\nlinux_bytes=0\nlinux_sha256=ff", std::unexpected("manifest `linux_bytes` is zero")},
        {"version=1\nhash=h\nlinux_bytes= 5\nlinux_sha256=ff",
         std::unexpected("manifest `linux_bytes` is not a number: invalid digit found in string")},
        {"version=1\nhash=h\nlinux_bytes=\nlinux_sha256=ff",
         std::unexpected("manifest `linux_bytes` is not a number: cannot parse integer from empty string")},
        {"linux_bytes=18446744073709551616\n",
         std::unexpected("manifest `linux_bytes` is not a number: number too large to fit in target type")},
        {"linux_bytes=-1\n", std::unexpected("manifest `linux_bytes` is not a number: invalid digit found in string")},
        {"hash=h\nlinux_bytes=5\nlinux_sha256=ff", std::unexpected("manifest is missing `version`")},
        {"hash=h\nlinux_sha256=ff", std::unexpected("manifest is missing `linux_bytes`")},
        {"version = 1\nhash=h\nlinux_bytes=5\nlinux_sha256=ff", std::unexpected("manifest is missing `version`")},
        {"version=1\nlinux_bytes=5\nlinux_sha256=ff", std::unexpected("manifest is missing `hash`")},
        {"version=1\nhash=h\nlinux_bytes=5\nwindows_sha256=ff", std::unexpected("manifest is missing `linux_sha256`")},
        {"# version=1\nhash=h\nlinux_bytes=5\nlinux_sha256=ff", std::unexpected("manifest is missing `version`")},
    };
    for (const auto& c : cases) EXPECT_EQ(client::updater::read_manifest(c.text), c.result) << c.text;
}

TEST(UpdateManifest, SignatureCoversTheFourKeys) {
    client_test_support::SigningKey key, other;
    Manifest m{"1.0", "abc", 42, "ab", std::nullopt};
    // Built from the fields in this fixed order, not from the received text. The final newline is
    // part of what is signed, and the signature itself is not.
    EXPECT_EQ(client::updater::signed_text(m), "version=1.0\nhash=abc\nlinux_bytes=42\nlinux_sha256=ab\n");
    EXPECT_EQ(client::updater::verify_signature(m, key.public_hex()),
              std::unexpected(std::string("manifest is missing `signature`")));
    key.sign(m);
    EXPECT_TRUE(client::updater::verify_signature(m, key.public_hex()));
    // Even a well-signed manifest is refused when there is no key to check it with.
    EXPECT_EQ(client::updater::verify_signature(m, ""),
              std::unexpected(std::string("no update signing key configured")));
    EXPECT_FALSE(client::updater::verify_signature(m, other.public_hex()));
    // Each change touches one field. `AB` differs from `ab` by case only and still breaks the
    // signature, and `zz`, which is not hex, gives the same error as a wrong signature.
    for (auto alter : std::vector<std::function<void(Manifest&)>>{
             [](Manifest& x) { x.bytes += 1; }, [](Manifest& x) { x.sha256 = "AB"; },
             [](Manifest& x) { x.hash = "abd"; }, [](Manifest& x) { x.version = "1.1"; },
             [](Manifest& x) { x.signature = "zz"; }}) {
        // A fresh copy, so that the changes do not add up and each has to be caught alone.
        Manifest altered = m;
        alter(altered);
        EXPECT_EQ(client::updater::verify_signature(altered, key.public_hex()),
                  std::unexpected(std::string("manifest signature does not verify")));
    }
}

// A receiver holding the given messages, as a worker would have queued them.
quarn::Receiver<UpdateMsg> queued(std::vector<UpdateMsg> msgs) {
    auto [tx, rx] = quarn::channel<UpdateMsg>();
    for (auto& m : msgs) (void)tx.send(std::move(m));
    // `rx` is a structured binding, which `return` does not move by itself. `tx` ends here, so the
    // receiver holds the messages and then the end of the channel.
    return std::move(rx);
}

TEST(UpdaterPoll, QueuedMessagesApplyInOrder) {
    quarn::log::Capture log;
    Updater u;
    u.status = UpdateStatus::Checking{};
    Manifest first{"1", "aaaaaaaaaaaa", 1, "x", std::nullopt};
    Manifest second{"2", "bbbbbbbbbbbb", 2, "y", std::nullopt};
    u.rx = queued({UpdateMsg::Available{first}, UpdateMsg::Progress{0.25f}, UpdateMsg::Available{second},
                   UpdateMsg::Installing{}, UpdateMsg::Failed{"boom"}});
    // One call takes in the whole queue, and the last message decides the status.
    u.poll();
    EXPECT_EQ(u.status, UpdateStatus(UpdateStatus::Failed{"boom"}));
    // The later offer replaces the earlier one, and the failure that follows does not clear it.
    EXPECT_EQ(u.available, second);
    EXPECT_TRUE(u.rx.has_value());
    std::vector<std::string> lines;
    // Progress and Installing leave no log line, so the five messages give three lines.
    for (const auto& r : log.records()) lines.push_back(r.message);
    const std::string we = std::string(game::protocol::build_id());
    EXPECT_THAT(lines, testing::ElementsAre("Update available: 1 (hash aaaaaaaaaaaa), we are " + we,
                                            "Update available: 2 (hash bbbbbbbbbbbb), we are " + we,
                                            "Update failed: boom"));
    EXPECT_EQ(log.records().back().level, quarn::log::Level::Warn);

    u.rx = queued({UpdateMsg::Progress{0.5f}});
    u.poll();
    EXPECT_EQ(u.status, UpdateStatus(UpdateStatus::Downloading{0.5f}));
    u.rx = queued({UpdateMsg::UpToDate{}});
    u.poll();
    EXPECT_EQ(u.status, UpdateStatus(UpdateStatus::UpToDate{}));
    u.poll();  // nothing queued: nothing changes
    EXPECT_EQ(u.status, UpdateStatus(UpdateStatus::UpToDate{}));
}

TEST(UpdaterPoll, BootOfferMakesTheCheckANoOp) {
    quarn::log::Capture log;
    Updater u;
    u.base_url = "http://127.0.0.1:9";
    u.offer_boot_update(Manifest{"9", "cafe", 1, "x", std::nullopt});
    EXPECT_EQ(u.status, UpdateStatus(UpdateStatus::Available{}));
    EXPECT_TRUE(log.contains("Update available at boot: 9 (hash cafe), we are "));
    u.start_check();
    // A check that had started would have left a receiver here and set the status to Checking.
    EXPECT_FALSE(u.rx.has_value());
    EXPECT_EQ(client::debug_string(u),
              "Updater { base_url: \"http://127.0.0.1:9\", status: Available, available: Some(Manifest { version: "
              "\"9\", hash: \"cafe\", bytes: 1, sha256: \"x\", signature: None }), rx: None }");
}

TEST(UpdateBootPrinter, LinesForEachMessage) {
    struct Case {
        UpdateMsg msg;
        std::string line;
    };
    // Percentages go to the nearest whole number, so 0.005 gives 1 and 0.994 gives 99. Values
    // below zero and NaN give 0; NaN needs its own care, since converting it to an integer is
    // undefined.
    const Case cases[] = {
        {UpdateMsg::Progress{0.4f}, "[UPDATE] downloading 40%"},
        {UpdateMsg::Progress{0.005f}, "[UPDATE] downloading 1%"},
        {UpdateMsg::Progress{0.994f}, "[UPDATE] downloading 99%"},
        {UpdateMsg::Progress{-0.2f}, "[UPDATE] downloading 0%"},
        {UpdateMsg::Progress{std::nanf("")}, "[UPDATE] downloading 0%"},
        {UpdateMsg::Installing{}, "[UPDATE] installing — do not close"},
        {UpdateMsg::Failed{"HTTP 404"}, "[UPDATE] failed: HTTP 404"},
    };
    for (const auto& c : cases) EXPECT_EQ(client::updater::progress_line(c.msg), c.line);

    // A megabyte is 1000000 bytes here and the rest is dropped: 999999 gives 0, and 25600000 gives
    // 25, where rounding would give 26 and units of 1048576 bytes would give 24.
    Manifest m{"3.1", "h", 999999, "x", std::nullopt};
    EXPECT_EQ(client::updater::boot_banner(m), "[UPDATE] 3.1 published (0 MB) — installing before launch");
    m.bytes = 25'600'000;
    EXPECT_EQ(client::updater::boot_banner(m), "[UPDATE] 3.1 published (25 MB) — installing before launch");

    // Turns a fatal error into an exception while in scope, so that the test can catch it.
    quarn::ScopedFatalThrow fatal;
    EXPECT_THROW(
        {
            try {
                client::updater::progress_line(UpdateMsg::UpToDate{});
            } catch (const quarn::FatalError& e) {
                // Checks the text first; the rethrow below is needed for EXPECT_THROW to see the
                // exception as well.
                EXPECT_THAT(e.what(), testing::HasSubstr("the install path never checks the manifest"));
                throw;
            }
        },
        quarn::FatalError);
}

TEST(UpdateZipNames, NormalPartsOrRefused) {
    struct Case {
        std::string name;
        // Holds nothing when the name is refused.
        std::optional<std::string> enclosed;
    };
    // Empty parts and `.` are dropped, and `..` takes back the part before it. So
    // `linux/x/../client` becomes `linux/client`, while in `linux/../../x` the second `..` has
    // nothing left to take back and the name is refused, as an absolute one is. The last case
    // passes its length of 3, because a string built from the literal alone would stop at the NUL.
    const Case cases[] = {
        {"linux/client", "linux/client"},
        {"./linux//data/./a.txt", "linux/data/a.txt"},
        {"linux/x/../client", "linux/client"},
        {"linux/", "linux"},
        {"/abs", std::nullopt},
        {"../x", std::nullopt},
        {"linux/../../x", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(client::updater::enclosed_name(c.name), c.enclosed) << c.name;
}

// An install root as a running build leaves it, and a payload that replaces
// its `data/` and `client`.
struct SwapFixture {
    // Both trees lie under this one folder and so on one file system, which `fs::rename` needs.
    TempDir dir;
    fs::path root = dir / "root";
    fs::path payload = dir / "payload";

    SwapFixture() {
        fs::create_directories(root / "data");
        write_text(root / "data" / "old.txt", "old data");
        write_text(root / "client", "old exe");
        write_text(root / "settings.json", "{}");
        fs::create_directories(root / ".tarvex-old" / "stale");
        fs::create_directories(payload / "data");
        write_text(payload / "data" / "new.txt", "new data");
        write_text(payload / "client", "new exe");
        // Has no counterpart in the root, so it is added without setting anything aside.
        write_text(payload / "readme.txt", "hello");
    }
};

TEST(UpdateSwap, ReplacedEntriesGoAsideOthersStay) {
    SwapFixture f;
    ASSERT_TRUE(client::updater::swap_into_place(f.root, f.payload));
    // `data/` is replaced as a whole, not merged: `old.txt` is found only in the backup, and the
    // `stale` folder of the earlier backup is gone.
    EXPECT_EQ(tree(f.root), (std::vector<std::string>{".tarvex-old/", ".tarvex-old/client=old exe", ".tarvex-old/data/",
                                                      ".tarvex-old/data/old.txt=old data", "client=new exe", "data/",
                                                      "data/new.txt=new data", "readme.txt=hello", "settings.json={}"}));
    // Entries are moved, not copied.
    EXPECT_TRUE(tree(f.payload).empty());
}

TEST(UpdateSwap, FailureMidwayMovesEverythingBack) {
    // Each failing call position: the first set-aside, the first install,
    // later ones; the root must end as it began every time.
    for (int fail_at = 1; fail_at <= 5; ++fail_at) {
        SwapFixture f;
        // The swap throws a stale backup away and does not bring it back, so it is removed first
        // to keep the two listings comparable.
        fs::remove_all(f.root / ".tarvex-old");
        auto root_before = tree(f.root);
        auto payload_before = tree(f.payload);
        int calls = 0;
        auto rename = [&](const fs::path& from, const fs::path& to) -> std::error_code {
            // Just one call fails: the count moves on past `fail_at`, so later renames that undo
            // the work go through.
            if (++calls == fail_at) return std::make_error_code(std::errc::io_error);
            std::error_code ec;
            fs::rename(from, to, ec);
            return ec;
        };
        auto result = client::updater::swap_into_place(f.root, f.payload, rename);
        ASSERT_FALSE(result) << fail_at;
        EXPECT_THAT(result.error(), testing::StartsWith("update: ")) << fail_at;
        EXPECT_THAT(result.error(), testing::HasSubstr("Input/output error (os error 5)"));
        auto root_after = tree(f.root);
        // An empty backup folder may remain. A file still inside it would be an entry of its own
        // and fail the comparison.
        std::erase(root_after, ".tarvex-old/");
        EXPECT_EQ(root_after, root_before) << fail_at;
        EXPECT_EQ(tree(f.payload), payload_before) << fail_at;
    }
}

TEST(UpdateLeftovers, RemovedAtStartUnlessAnInstallHoldsTheLock) {
    TempDir dir;
    fs::create_directories(dir / ".tarvex-update" / "extract");
    fs::create_directories(dir / ".tarvex-old" / "data");
    write_text(dir / "settings.json", "{}");
    {
        quarn::log::Capture log;
        client::updater::remove_leftovers(dir.path());
        // One line for each of the two folders.
        EXPECT_EQ(log.count("Removed leftover update directory "), 2u);
    }
    // No lock file is left either. The case of a held lock is covered by `OneInstallPerRoot`.
    EXPECT_EQ(tree(dir.path()), std::vector<std::string>{"settings.json={}"});
}

TEST(UpdateRelaunch, StartsTheExecutableWithoutArgumentsInTheRoot) {
    TempDir dir;
    const fs::path exe = dir / "client";
    const fs::path out = dir / "out.txt";
    // The script writes its argument count and its working folder, so one line of output proves
    // both.
    write_text(exe, fmt::format("#!/bin/sh\necho \"$# $(pwd)\" > '{}'\n", out.string()));
    // A newly written file is not executable, and the start would fail without this.
    fs::permissions(exe, fs::perms::owner_all);
    fs::create_directories(dir / "elsewhere");
    auto pid = client::updater::spawn_detached(exe, dir.path());
    ASSERT_TRUE(pid) << pid.error();
    int status = 0;
    // `waitpid` works only on a child of this process, so the returned pid must be a direct child.
    // The wait also ensures that the script has ended before its output is read.
    ASSERT_EQ(waitpid(*pid, &status, 0), *pid);
    EXPECT_EQ(client_test_support::read_text(out), fmt::format("0 {}\n", dir.path().string()));

    auto missing = client::updater::spawn_detached(dir / "nope", dir.path());
    ASSERT_FALSE(missing);
    // The error comes back from the call itself, not as a child that ends with a bad status.
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(UpdateSha256, StreamingEqualsWhole) {
    client::Sha256 h;
    // Fed in two pieces, the input must hash like `abc` in one; the expected value is the
    // well-known digest of `abc`. `to_hex` writes small letters, the form that a digest in a
    // manifest needs.
    h.update(std::string_view("ab"));
    h.update(std::string_view("c"));
    EXPECT_EQ(client::to_hex(h.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(client::to_hex(client::Sha256::of("")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace updater_test
