#pragma once
// The whole generated game data: which files exist, how each is made, and
// writing them into a data folder. New kinds of data (sounds, more models,
// test maps) join by adding entries to the table in generator.cpp.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace datagen {

// Paths of every generated file relative to the data folder, in generation
// order.
std::vector<std::string> generated_file_paths();

struct WrittenFile {
    std::string path;
    std::uintmax_t size;
};

// Writes every file under `data_dir`, creating folders as needed. Each file
// is written beside its target and renamed over it, so a reader never sees a
// half-written file.
std::expected<std::vector<WrittenFile>, std::string> write_all(const std::filesystem::path& data_dir);

}  // namespace datagen
