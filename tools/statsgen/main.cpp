// statsgen: writes a seeded population of players and ten-player matches
// into a statistics store file (created when missing).
#include <CLI/CLI.hpp>

#include <chrono>
#include <ctime>

#include "foundation/log/log.hpp"
#include "stats/population.hpp"

int main(int argc, char** argv) {
    quarn::log::init_from_env();
    CLI::App app{"Writes a seeded population of players and matches into a statistics store file"};
    std::string path;
    stats::PopulationSpec spec;
    // These values must be set before the options are registered below: capture_default_str copies
    // the current value into the help text, and an option left off the command line keeps it.
    spec.players = 100'000;
    spec.matches = 1'000'000;
    spec.matches_per_transaction = 20'000;
    spec.outliers = 20;
    // 365 * 86400 is 31,536,000 seconds, which fits a 32-bit int. No option changes the span.
    spec.span_secs = 365 * 86400;
    // Taken from the wall clock, so two runs with the same --seed still pass different specs.
    spec.last_ended_at = std::time(nullptr);
    app.add_option("file", path, "store file to fill")->required();
    app.add_option("--players", spec.players, "players")->capture_default_str();
    app.add_option("--matches", spec.matches, "ten-player matches")->capture_default_str();
    app.add_option("--seed", spec.seed, "seed of the generator")->capture_default_str();
    app.add_option("--outliers", spec.outliers, "players with extreme aim metrics")->capture_default_str();
    app.add_option("--bot-percent", spec.bot_percent, "share of bot players")->capture_default_str();
    app.add_option("--batch", spec.matches_per_transaction, "matches per transaction")->capture_default_str();
    // The macro returns from main on --help or a bad argument, before the store path is used; help
    // exits with 0, a parse error with a nonzero code.
    CLI11_PARSE(app, argc, argv);

    // A steady clock keeps the elapsed time right if the system time is adjusted during a long
    // run.
    const auto start = std::chrono::steady_clock::now();
    auto made = stats::generate_population(path, spec);
    if (!made) {
        quarn::log::error("statsgen", "{}", made.error().message);
        return 1;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    quarn::log::info("statsgen", "statsgen: {} players, {} match rows ({} rated) in {} in {:.1f} s",
                     made->client_ids.size(), made->rows, made->rated_rows, path, took.count());
    return 0;
}
