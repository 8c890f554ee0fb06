#pragma once
// Fixtures shared by the resource tests: a temporary folder, a text payload,
// loaders that read it (plain, gated, dependent) and a hub over them.
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "foundation/platform/file.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"

namespace quarn::resource_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Long enough never to pass on a working implementation; turns a hang into
// a failure.
inline constexpr auto kGenerous = 30s;

class TempDir {
public:
    explicit TempDir(std::string_view tag) {
        static std::atomic<int> counter{0};
        path_ = fs::temp_directory_path() / fmt::format("{}_{}_{}", tag, ::getpid(), counter.fetch_add(1));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(std::string_view rel) const { return path_ / rel; }

    // Writes the file, making its folders.
    void write(std::string_view rel, std::string_view text) const {
        fs::create_directories((path_ / rel).parent_path());
        ASSERT_TRUE(write_file_atomic(path_ / rel, text)) << rel;
    }

private:
    fs::path path_;
};

struct TextData final : ResourceData {
    std::string text;

    TextData() = default;
    explicit TextData(std::string t) : text(std::move(t)) {}

    static Uuid static_type_uuid() { return Uuid::from_literal("6f1d2c3a-8b4e-4f5a-9c6d-7e8f9a0b1c2d"); }
    Uuid type_uuid() const override { return static_type_uuid(); }
    std::unique_ptr<ResourceData> clone_box() const override { return std::make_unique<TextData>(*this); }
    void describe(Describer& d) { d.field("text", text); }
    void describe_fields(Describer& d) override { describe(d); }
};

struct NumberData final : ResourceData {
    int number = 0;

    static Uuid static_type_uuid() { return Uuid::from_literal("0b9a8c7d-6e5f-4a3b-8c2d-1e0f9a8b7c6d"); }
    Uuid type_uuid() const override { return static_type_uuid(); }
    std::unique_ptr<ResourceData> clone_box() const override { return std::make_unique<NumberData>(*this); }
    void describe(Describer& d) { d.field("number", number); }
    void describe_fields(Describer& d) override { describe(d); }
};

// "txt" (and "text"): the file's text. A file reading "fail" fails, one
// reading "throw" throws, one reading "null" gives no data.
class TextLoader final : public ResourceFormatLoader {
public:
    mutable std::atomic<int> loads{0};

    std::vector<std::string_view> extensions() const override { return {"txt", "text"}; }
    bool is_native_extension(std::string_view ext) const override { return equal_ignoring_case(ext, "text"); }
    Uuid data_type_uuid() const override { return TextData::static_type_uuid(); }
    ResourceLoadResult load(const ResourceLoadContext& ctx) const override {
        loads.fetch_add(1);
        auto bytes = ctx.io->load_file(ctx.path);
        if (!bytes) return std::unexpected(LoadError::message(bytes.error().message));
        if (*bytes == "fail") return std::unexpected(LoadError::message("the file says fail"));
        if (*bytes == "throw") throw std::runtime_error("the file says throw");
        if (*bytes == "null") return std::unique_ptr<ResourceData>();
        return std::make_unique<TextData>(std::move(*bytes));
    }
};

// Another loader type with an overlapping extension, for table order.
class OtherTextLoader final : public ResourceFormatLoader {
public:
    std::vector<std::string_view> extensions() const override { return {"TXT", "glb"}; }
    Uuid data_type_uuid() const override { return NumberData::static_type_uuid(); }
    ResourceLoadResult load(const ResourceLoadContext&) const override { return std::make_unique<NumberData>(); }
};

// Blocks every load until opened; counts the loads that have started.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    int started = 0;

    void pass() {
        std::unique_lock lock(mutex);
        ++started;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
    }
    bool wait_started(int n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, kGenerous, [&] { return started >= n; });
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
    int count() {
        std::lock_guard lock(mutex);
        return started;
    }
    void close() {
        std::lock_guard lock(mutex);
        open = false;
    }
};

// "gate": waits at the gate, then gives the path as text.
class GateLoader final : public ResourceFormatLoader {
public:
    explicit GateLoader(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    std::vector<std::string_view> extensions() const override { return {"gate"}; }
    Uuid data_type_uuid() const override { return TextData::static_type_uuid(); }
    ResourceLoadResult load(const ResourceLoadContext& ctx) const override {
        gate_->pass();
        return std::make_unique<TextData>(ctx.path.filename().string());
    }

private:
    std::shared_ptr<Gate> gate_;
};

// "dep": the file names another resource (relative to it); the load waits
// for that one and gives "dep:" followed by its text.
class DependentLoader final : public ResourceFormatLoader {
public:
    std::vector<std::string_view> extensions() const override { return {"dep"}; }
    Uuid data_type_uuid() const override { return TextData::static_type_uuid(); }
    ResourceLoadResult load(const ResourceLoadContext& ctx) const override {
        auto name = ctx.io->load_file(ctx.path);
        if (!name) return std::unexpected(LoadError::message(name.error().message));
        auto other = ctx.hub->request<TextData>(ctx.path.parent_path() / *name);
        if (other.wait() != LoadStateKind::Ok) return std::unexpected(LoadError::message("dependency failed"));
        return std::make_unique<TextData>("dep:" + other.data()->text);
    }
};

// A hub over the real file system in a temporary folder, with its registry
// in <tmp>/data.
class HubFixture : public ::testing::Test {
protected:
    explicit HubFixture(std::size_t threads = 2) : threads_(threads) {}

    void SetUp() override {
        pool_ = AsyncTaskPool::create(threads_, "resource-test").value();
        hub_ = std::make_shared<ResourceHub>(
            pool_, ResourceRegistryLocation{dir_ / "data/resources.registry", dir_ / "data"});
        text_loader_ = std::make_shared<TextLoader>();
        hub_->add_loader(text_loader_);
        hub_->add_loader(std::make_shared<GateLoader>(gate_));
        hub_->add_loader(std::make_shared<DependentLoader>());
        auto [tx, rx] = channel<ResourceHubEvent>();
        hub_->add_event_sender(std::move(tx));
        events_ = std::move(rx);
    }
    void TearDown() override {
        gate_->release();
        for (const auto& r : hub_->resources()) (void)r.wait_for(kGenerous);
        hub_.reset();
        pool_.reset();
    }

    // The next event, waiting for it.
    ResourceHubEvent next_event() {
        auto e = events_.recv_timeout(kGenerous);
        if (!e) throw std::runtime_error("no resource event arrived");
        return std::move(*e);
    }
    // With one worker: returns once every task queued so far has ended and
    // let go of what it held.
    // Runs one empty task on a one-worker pool: every task spawned before it
    // has finished and been let go of.
    void settle_worker() {
        ASSERT_EQ(threads_, 1u);
        auto reply = pool_->spawn_with_reply([] { return 0; });
        ASSERT_TRUE(reply.recv_timeout(kGenerous));
    }

    // Skips events up to the Loaded event of the resource.
    void await_loaded(const UntypedResourceHandle& r) {
        for (;;) {
            auto e = next_event();
            if (auto* l = std::get_if<ResourceLoaded>(&e); l && l->resource == r) return;
        }
    }

    std::size_t threads_;
    TempDir dir_{"resource_hub"};
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    std::shared_ptr<AsyncTaskPool> pool_;
    std::shared_ptr<ResourceHub> hub_;
    std::shared_ptr<TextLoader> text_loader_;
    Receiver<ResourceHubEvent> events_;
};

inline std::string text_of(const ResourceHandle<TextData>& r) {
    auto data = r.data();
    return data ? data->text : std::string("<no data>");
}

}  // namespace quarn::resource_test
