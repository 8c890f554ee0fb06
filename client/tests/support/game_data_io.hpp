#pragma once
// File access for a resource hub in a test whose fixture has moved the
// working folder: relative paths ("data/sounds/...") resolve against the
// build's bin folder, where the generated game data lives.
#include <filesystem>
#include <memory>

#include "foundation/resource/resource_io.hpp"

namespace client_test_support {

class GameDataIo final : public quarn::ResourceIo {
public:
    GameDataIo() : root_(std::filesystem::read_symlink("/proc/self/exe").parent_path()) {}

    using ResourceIo::load_file;
    std::expected<std::string, quarn::FileError> load_file(const std::filesystem::path& path,
                                                           std::size_t max_bytes) override {
        return fs_.load_file(at(path), max_bytes);
    }
    std::expected<std::unique_ptr<std::istream>, quarn::FileError> open_file(
        const std::filesystem::path& path) override {
        return fs_.open_file(at(path));
    }
    std::expected<void, quarn::FileError> write_file(const std::filesystem::path& path,
                                                     std::string_view bytes) override {
        return fs_.write_file(at(path), bytes);
    }
    bool exists(const std::filesystem::path& path) override { return fs_.exists(at(path)); }
    bool is_directory(const std::filesystem::path& path) override { return fs_.is_directory(at(path)); }
    std::vector<std::filesystem::path> walk_directory(const std::filesystem::path& root,
                                                      std::size_t max_files) override {
        return fs_.walk_directory(at(root), max_files);
    }

    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path at(const std::filesystem::path& p) const { return p.is_relative() ? root_ / p : p; }

    std::filesystem::path root_;
    quarn::FsResourceIo fs_;
};

// Runs inside the build's bin folder, where the game data is.
class InBinFolder {
public:
    InBinFolder() { std::filesystem::current_path(std::filesystem::read_symlink("/proc/self/exe").parent_path()); }
    ~InBinFolder() { std::filesystem::current_path(before_); }
    InBinFolder(const InBinFolder&) = delete;
    InBinFolder& operator=(const InBinFolder&) = delete;

private:
    std::filesystem::path before_ = std::filesystem::current_path();
};

}  // namespace client_test_support
