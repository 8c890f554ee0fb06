/*
 * Checks that resources keep their UUIDs in a registry file from one start of the program to the
 * next. An update scans the data folder, matches the files it finds with the stored UUIDs, gives
 * new ones to new files and writes the result. A new start is played by making a fresh hub over
 * the same folder, and the tests read the file back on their own to compare it with what the hub
 * reports. An IO object that counts writes shows when the file was left alone.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "foundation/log/log.hpp"
#include "foundation/ron/reader.hpp"
#include "foundation/tests/resource_test_support.hpp"

namespace quarn {
namespace resource_registry_test {

using namespace resource_test;

// The real file system, counting the writes.
class CountingIo final : public ResourceIo {
public:
    int writes = 0;

    using ResourceIo::load_file;
    // This override alone would hide the other load_file overloads of the base class; the using
    // declaration above keeps them callable.
    std::expected<std::string, FileError> load_file(const fs::path& p, std::size_t max) override {
        return fs_.load_file(p, max);
    }
    std::expected<std::unique_ptr<std::istream>, FileError> open_file(const fs::path& p) override {
        return fs_.open_file(p);
    }
    std::expected<void, FileError> write_file(const fs::path& p, std::string_view bytes) override {
        // Counted before the call, so a write that fails counts too.
        ++writes;
        return fs_.write_file(p, bytes);
    }
    bool exists(const fs::path& p) override { return fs_.exists(p); }
    bool is_directory(const fs::path& p) override { return fs_.is_directory(p); }
    std::vector<fs::path> walk_directory(const fs::path& root, std::size_t max) override {
        return fs_.walk_directory(root, max);
    }

private:
    FsResourceIo fs_;
};

// The registry file lies inside the folder that is scanned, so a scan meets it too; the tests
// expect no entry for it.
class ResourceRegistryTest : public HubFixture {
protected:
    fs::path registry_file() const { return dir_ / "data/resources.registry"; }

    // A fresh hub over the same folder, as on the next start of the program.
    std::shared_ptr<ResourceHub> next_start() {
        // Shares the IO object and the pool but no registry state with earlier hubs, so a UUID can
        // reach it only through the file. The text loader is the one loader added here, which
        // decides what the scan takes in.
        auto hub = std::make_shared<ResourceHub>(
            io_, pool_, ResourceRegistryLocation{registry_file(), dir_ / "data"});
        hub->add_loader(std::make_shared<TextLoader>());
        return hub;
    }

    // The registry file as path (relative to the data folder) -> UUID text.
    std::map<std::string, std::string> stored() const {
        // Stays empty when the file is missing, does not parse or is not a map, so the size checks
        // in the tests fail instead of this function.
        std::map<std::string, std::string> out;
        auto text = read_file(registry_file());
        if (!text) return out;
        auto value = ron::parse(*text);
        if (!value || !value->get_if<ron::Map>()) return out;
        const std::string prefix = normalize_resource_path(dir_ / "data") + "/";
        for (const auto& e : value->get_if<ron::Map>()->entries) {
            std::string path(e.value.as_string().value_or(""));
            // Turns ".../data/sub/b.TXT" into "sub/b.TXT". A path outside the data folder is left
            // whole and so stands out in a comparison.
            if (path.starts_with(prefix)) path.erase(0, prefix.size());
            // The file maps UUID to path; the result is turned round so that tests can look up by
            // path.
            out[path] = std::string(e.key.as_string().value_or(""));
        }
        return out;
    }

    // Used by the hubs from next_start(). The base class does not know this member, so the
    // fixture's own hub_ adds nothing to the count.
    std::shared_ptr<CountingIo> io_ = std::make_shared<CountingIo>();
};

TEST_F(ResourceRegistryTest, ScanWritesTheFileAndLaterStartsKeepTheUuids) {
    // Of these four files two are registered: "b.TXT" matches the loader despite its case, the png
    // has no loader, and the side file is no resource of its own.
    dir_.write("data/a.txt", "a");
    dir_.write("data/sub/b.TXT", "b");
    dir_.write("data/c.png", "no loader");
    dir_.write("data/a.txt.options", "()");

    auto hub = next_start();
    EXPECT_FALSE(hub->is_registry_loaded());
    hub->update_or_load_registry();
    EXPECT_TRUE(hub->is_registry_loaded());
    const auto first = stored();
    ASSERT_EQ(first.size(), 2u);
    ASSERT_TRUE(first.contains("a.txt"));
    ASSERT_TRUE(first.contains("sub/b.TXT"));
    EXPECT_TRUE(Uuid::parse(first.at("a.txt")));
    EXPECT_EQ(hub->registry()->uuid_of(dir_ / "data/a.txt")->to_string(), first.at("a.txt"));
    // The whole scan ends in a single write, not one for each file found.
    EXPECT_EQ(io_->writes, 1);

    // Nothing changed: same UUIDs, and the file is not written again.
    auto again = next_start();
    again->update_or_load_registry();
    // The second hub must have read the file: a UUID made anew would differ from the stored one.
    // The count staying at 1 shows that an unchanged registry is not saved again.
    EXPECT_EQ(stored(), first);
    EXPECT_EQ(io_->writes, 1);
    EXPECT_EQ(again->registry()->uuid_of(dir_ / "data/sub/b.TXT")->to_string(), first.at("sub/b.TXT"));
}

TEST_F(ResourceRegistryTest, UpdateFollowsFilesThatComeAndGo) {
    dir_.write("data/a.txt", "a");
    dir_.write("data/b.txt", "b");
    hub_->update_or_load_registry();
    const auto before = stored();

    fs::remove(dir_ / "data/a.txt");
    dir_.write("data/new/d.txt", "d");
    // The same hub scans again, with its registry already loaded: a.txt loses its entry, b.txt
    // keeps its UUID and the new subfolder is picked up.
    hub_->update_or_load_registry();
    const auto after = stored();
    EXPECT_FALSE(after.contains("a.txt"));
    EXPECT_EQ(after.at("b.txt"), before.at("b.txt"));
    ASSERT_TRUE(after.contains("new/d.txt"));
    EXPECT_NE(after.at("new/d.txt"), before.at("b.txt"));
}

TEST_F(ResourceRegistryTest, MalformedFilesAreLoggedAndRebuilt) {
    const std::string kept = "2c7e4b1a-9d3f-4e8a-b6c5-0f1e2d3c4b5a";
    const std::string a_path = normalize_resource_path(dir_ / "data/a.txt");
    struct Case {
        std::string text;
        std::string warning;
        bool keeps_uuid;
    };
    // The first two texts are rejected as a whole, so a.txt gets a new UUID. In the others single
    // entries are dropped and the rest survive: a bad key does not cost a.txt its entry, and a
    // path of 5 is no path. When a UUID occurs twice the first entry wins; if the second did, the
    // UUID would go to "a.txt2" and a.txt would need another.
    const std::vector<Case> cases = {
        {"{ not ron", "Malformed resource registry", false},
        {"[1, 2]", "Malformed resource registry", false},
        {"{\"not a uuid\": \"x\", \"" + kept + "\": \"" + a_path + "\"}", "dropped", true},
        {"{\"" + kept + "\": 5}", "dropped", false},
        {"{\"" + kept + "\": \"" + a_path + "\", \"" + kept + "\": \"" + a_path + "2\"}", "dropped", true},
    };
    dir_.write("data/a.txt", "a");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dir_.write("data/resources.registry", c.text);
        log::Capture logs;
        auto hub = next_start();
        hub->update_or_load_registry();
        EXPECT_TRUE(logs.contains(c.warning));
        const auto now = stored();
        // One entry is left whatever the file held before, since a.txt is the only resource on
        // disk. The message shows the file's text on failure.
        ASSERT_EQ(now.size(), 1u) << fmt::format("{}", read_file(registry_file()).value_or("?"));
        ASSERT_TRUE(now.contains("a.txt"));
        EXPECT_EQ(now.at("a.txt") == kept, c.keeps_uuid);
    }
}

TEST_F(ResourceRegistryTest, RequestsUseTheRegistryUuids) {
    dir_.write("data/a.txt", "a");
    dir_.write("data/b.txt", "b");
    hub_->update_or_load_registry();
    const auto ids = stored();

    auto a = hub_->request_untyped(dir_ / "data/a.txt");
    EXPECT_EQ(a.resource_uuid().to_string(), ids.at("a.txt"));
    EXPECT_EQ(hub_->request_by_uuid(a.resource_uuid()), a);

    // b.txt has not been requested by path yet, so the hub must find its path through the registry
    // and start the load. Asking by path afterwards gives the same resource.
    auto b = hub_->request_by_uuid(*Uuid::parse(ids.at("b.txt")));
    EXPECT_EQ(b.wait(), LoadStateKind::Ok);
    EXPECT_EQ(normalize_resource_path(b.kind().path()), normalize_resource_path(dir_ / "data/b.txt"));
    EXPECT_EQ(hub_->request_untyped(dir_ / "data/b.txt"), b);

    // An unknown UUID still gives a handle, already failed, so its state can be checked without a
    // wait.
    auto unknown = hub_->request_by_uuid(Uuid::new_v4());
    EXPECT_EQ(unknown.state_kind(), LoadStateKind::LoadError);
    EXPECT_NE(unknown.load_error()->text().find("the resource registry has no path for it"), std::string::npos);

    // A file the scan has not seen gets a UUID at its first request, and
    // the next update keeps it.
    dir_.write("data/late.txt", "late");
    auto late = hub_->request_untyped(dir_ / "data/late.txt");
    // The registry has the entry straight after the request, without a new scan.
    EXPECT_EQ(hub_->registry()->path_of(late.resource_uuid()),
              fs::path(normalize_resource_path(dir_ / "data/late.txt")));
    hub_->update_or_load_registry();
    EXPECT_EQ(stored().at("late.txt"), late.resource_uuid().to_string());
}

}  // namespace
}  // namespace quarn
