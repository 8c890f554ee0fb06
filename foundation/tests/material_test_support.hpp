/*
 * Gives a test its own folder with a ResourceHub and a two-thread task pool, and takes them down
 * again. The constructor clears the folder before the hub is made on top of it, and path and write
 * place files under its data folder, where the hub's registry also lives.
 */
#pragma once
// A resource hub over a temporary folder, for the texture, shader and
// material loader tests.
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>

#include "foundation/platform/file.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"

namespace quarn::material_test {

namespace fs = std::filesystem;

class LoaderHub {
public:
    explicit LoaderHub(std::string_view tag) {
        static std::atomic<int> counter{0};
        // Process id and counter keep test processes running side by side, and several hubs in one
        // process, out of each other's folders.
        dir_ = fs::temp_directory_path() / fmt::format("{}_{}_{}", tag, ::getpid(), counter.fetch_add(1));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "data");
        pool_ = AsyncTaskPool::create(2, "loader-test").value();
        hub_ = std::make_shared<ResourceHub>(pool_,
                                             ResourceRegistryLocation{dir_ / "data/resources.registry", dir_ / "data"});
    }
    ~LoaderHub() {
        // Loads still running may need the pool and the files, so they are waited for, up to 30
        // seconds each, before hub, pool and folder go.
        for (const auto& r : hub_->resources()) (void)r.wait_for(std::chrono::seconds(30));
        hub_.reset();
        pool_.reset();
        std::error_code ec;
        // With an error code the call reports failure without throwing, which a destructor must
        // not do.
        fs::remove_all(dir_, ec);
    }

    ResourceHub& hub() { return *hub_; }
    const std::shared_ptr<ResourceHub>& shared() { return hub_; }
    fs::path path(std::string_view rel) const { return dir_ / "data" / rel; }

    void write(std::string_view rel, std::string_view bytes) const {
        ASSERT_TRUE(write_file_atomic(path(rel), bytes)) << rel;
    }

private:
    fs::path dir_;
    std::shared_ptr<AsyncTaskPool> pool_;
    std::shared_ptr<ResourceHub> hub_;
};

}  // namespace quarn::material_test
