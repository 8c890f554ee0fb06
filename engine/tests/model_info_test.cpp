/*
 * Runs the modelinfo executable as a child process and judges it by its exit status and printed
 * text alone. The models found under the data folder beside the test binary go into one command
 * line, so a single file that fails spoils the whole run. A second run with a missing file checks
 * the status and text of an error.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace model_info_test {

namespace fs = std::filesystem;

// Runs the command and gives its exit status and standard output.
std::pair<int, std::string> run(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, {}};
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // pclose gives a wait status, not an exit code. A child ended by a signal has no exit code and
    // yields -1, as a failed popen does.
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The tool and the generated data sit beside the test executable.
TEST(ModelInfoTool, LoadsEveryGeneratedModel) {
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path tool = bin / "modelinfo";
    ASSERT_TRUE(fs::exists(tool)) << tool;
    std::vector<fs::path> models;
    if (fs::exists(bin / "data"))
        for (const auto& entry : fs::recursive_directory_iterator(bin / "data"))
            for (const char* extension : {".glb", ".gltf", ".fbx"})
                if (entry.path().extension() == extension) models.push_back(entry.path());
    ASSERT_FALSE(models.empty()) << "no generated models in " << bin / "data";

    std::string command = tool.string();
    for (const fs::path& m : models) command += " '" + m.string() + "'";
    // The pipe carries standard output only, so the redirection is needed for error lines to reach
    // the text searched below.
    const auto [status, out] = run(command + " 2>&1");
    EXPECT_EQ(0, status) << out;
    for (const fs::path& m : models) {
        EXPECT_NE(std::string::npos, out.find(m.string() + ": ")) << m;
        // The tree starts at a root named after the file.
        EXPECT_NE(std::string::npos, out.find("  " + m.filename().string() + " <Pivot>")) << m;
    }
    EXPECT_NE(std::string::npos, out.find("triangles")) << out;
    EXPECT_NE(std::string::npos, out.find("Knife_Mesh <Mesh>")) << out;
    EXPECT_EQ(std::string::npos, out.find("error")) << out;

    const auto [bad_status, bad_out] = run(tool.string() + " '" + (bin / "no_such_model.glb").string() + "' 2>&1");
    EXPECT_EQ(1, bad_status);
    EXPECT_NE(std::string::npos, bad_out.find("no_such_model.glb: error: ")) << bad_out;
}

}  // namespace
