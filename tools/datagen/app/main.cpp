// datagen: writes the generated game data into a data folder.
#include "foundation/log/log.hpp"
#include "tools/datagen/generator.hpp"

#include <CLI/CLI.hpp>

int main(int argc, char** argv) {
    quarn::log::init_from_env();
    CLI::App app{"Writes the generated game data (maps, character and weapon models)"};
    std::string out = "data";
    app.add_option("--out", out, "data folder to write into")->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    auto written = datagen::write_all(out);
    if (!written) {
        quarn::log::error("datagen", "{}", written.error());
        return 1;
    }
    // One line for the build's output; each file's own line at debug level.
    std::uintmax_t bytes = 0;
    for (const auto& file : *written) bytes += file.size;
    quarn::log::info("datagen", "{} files ({:.1f} MB) in {}", written->size(), double(bytes) / 1e6, out);
    return 0;
}
