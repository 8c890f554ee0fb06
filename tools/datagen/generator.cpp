/*
 * Holds the table that pairs each output path with the function that makes its bytes, and turns it
 * into files. generated_file_paths reads just the paths, while write_all runs the build functions
 * on a small pool of threads and then writes the results one after another. Building and writing
 * are separate phases, so all the bytes are in memory before the first file is touched.
 */
#include "tools/datagen/generator.hpp"

#include "foundation/log/log.hpp"
#include "tools/datagen/character/soldier.hpp"
#include "tools/datagen/fbx/knife.hpp"
#include "tools/datagen/map/example_map.hpp"
#include "tools/datagen/map/map_probes.hpp"
#include "tools/datagen/map/harbor_map.hpp"
#include "tools/datagen/map/test_maps.hpp"
#include "tools/datagen/sound/game_sounds.hpp"
#include "tools/datagen/sound/hrir_sphere.hpp"
#include "tools/datagen/weapons/weapon_models.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>
#include <functional>
#include <system_error>

namespace datagen {
namespace {

// The path must be relative, because joining an absolute one to data_dir would discard data_dir.
// It should also be unique, or the later entry replaces the earlier one's file.
struct Entry {
    std::string path;
    std::function<std::vector<std::uint8_t>()> build;
};

const std::vector<Entry>& entries() {
    // Built once, on first use, and constant afterwards, so the worker threads can read it without
    // a lock.
    static const std::vector<Entry> all = [] {
        std::vector<Entry> e;
        e.push_back({"characters/soldier.glb", &build_soldier_glb});
        for (const auto& w : weapon_models()) e.push_back({"weapons/" + w.file, w.build});
        e.push_back({"weapons/Knife_Lowpoly.fbx", &build_knife_fbx});
        e.push_back({"maps/_tests/example_map/map_baked.glb", &build_example_map_glb});
        e.push_back({"maps/harbor/map_baked.glb", &build_harbor_map_glb});
        // Both maps come from one builder, so they carry the same probes.
        for (const char* map : {"maps/_tests/example_map", "maps/harbor"})
            for (const std::string& stem : probe_face_stems(2))
                for (const char* face : {"posx", "negx", "posy", "negy", "posz", "negz"})
                    e.push_back({std::string(map) + "/hdris/" + stem + "_" + face + ".jpg",
                                 [stem, face] { return build_probe_face_jpg(stem, face); }});
        e.push_back({"maps/_tests/test_deterministic/map_baked.glb", &build_test_deterministic_glb});
        e.push_back({"maps/_tests/test_netcode/map.glb", &build_test_netcode_glb});
        e.push_back({"maps/_tests/test_render/map_baked.glb", &build_test_render_glb});
        e.push_back({"maps/_tests/test_reverb/map.glb", &build_test_reverb_glb});
        e.push_back({"maps/_tests/nav_gauntlet/map_baked.glb", &build_nav_gauntlet_glb});
        e.push_back({"maps/_tests/color_box_room/map.glb", &build_color_box_room_glb});
        for (const char* face : {"posx", "negx", "posy", "negy", "posz", "negz"})
            e.push_back({std::string("maps/_tests/color_box_room/hdris/default_") + face + ".jpg",
                         [face] { return build_color_box_face_jpg(face); }});
        e.push_back({"maps/_tests/test_step_0375/map.glb", &build_test_step_0375_glb});
        e.push_back({"maps/_tests/stairs_climb/map_baked.glb", &build_stairs_climb_glb});
        e.push_back({"sounds/hrir/IRC_1047_C.bin", &build_hrir_sphere_bin});
        // Unlike the probe lambdas above, which copy their stem, this one keeps a reference and
        // runs long after the loop has ended. The list from sound_stems() therefore has to live as
        // long as the table.
        for (const SoundStem& s : sound_stems()) e.push_back({sound_path(s), [&s] { return build_game_sound(s); }});
        return e;
    }();
    return all;
}

std::expected<void, std::string> write_file(const std::filesystem::path& target, const std::vector<std::uint8_t>& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected("cannot create folder " + target.parent_path().string() + ": " + ec.message());
    std::filesystem::path temp = target;
    // Appends to the file name, so map.glb becomes map.glb.part in the same folder; the rename
    // then stays within one file system.
    temp += ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closed by hand so that an error in the final flush shows in the check below; the
        // destructor would hide it. Until the rename, an earlier target stays as it was.
        out.close();
        if (!out) return std::unexpected("cannot write " + temp.string());
    }
    std::filesystem::rename(temp, target, ec);
    if (ec) return std::unexpected("cannot replace " + target.string() + ": " + ec.message());
    return {};
}

}  // namespace

std::vector<std::string> generated_file_paths() {
    std::vector<std::string> paths;
    for (const auto& e : entries()) paths.push_back(e.path);
    return paths;
}

std::expected<std::vector<WrittenFile>, std::string> write_all(const std::filesystem::path& data_dir) {
    // Each file is made on its own, so they are made on every core (the
    // sounds' encoder set-up dominates); they are written in table order.
    const auto& all = entries();
    // Sized up front so that workers can fill separate elements without a lock and without the
    // vector moving.
    std::vector<std::vector<std::uint8_t>> built(all.size());
    std::atomic<std::size_t> next{0};
    {
        // hardware_concurrency may return 0 when the count is unknown, which becomes 1 worker; 16
        // cores give 8.
        const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
        std::vector<std::jthread> pool;
        for (unsigned w = 0; w < workers; ++w)
            pool.emplace_back([&] {
                // The atomic counter hands out each index once. With 3 entries and 2 workers, 0, 1
                // and 2 are built, and the draws of 3 and 4 end the two loops. Build functions run
                // side by side here, so they must not share unguarded state, and an exception
                // escaping one would end the program.
                for (std::size_t i = next++; i < all.size(); i = next++) built[i] = all[i].build();
            });
    }
    // The jthreads joined when the block above closed, so all the results are complete here.
    std::vector<WrittenFile> written;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Entry& e = all[i];
        const auto& bytes = built[i];
        // The first failure ends the run; files written before it stay in place.
        if (auto ok = write_file(data_dir / e.path, bytes); !ok) return std::unexpected(ok.error());
        quarn::log::debug("datagen::generator", "wrote {} ({} bytes)", e.path, bytes.size());
        written.push_back({e.path, bytes.size()});
    }
    return written;
}

}  // namespace datagen
