#include <gtest/gtest.h>

#include <thread>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/log/thread_name.hpp"

namespace quarn {

TEST(Log, CaptureSeesTargetAndMessageEvenBelowLevel) {
    log::Capture capture;
    auto previous = log::level();
    log::set_level(log::Level::Error);
    log::write(log::Level::Debug, "server::dispatch", "hello 7");
    log::info("game::scene_loader", "value {}", 42);
    log::set_level(previous);
    auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].target, "server::dispatch");
    EXPECT_EQ(records[0].message, "hello 7");
    EXPECT_EQ(records[1].target, "game::scene_loader");
    EXPECT_EQ(records[1].message, "value 42");
}

TEST(Log, EngineLogGoesToTheSameOutput) {
    log::Capture capture;
    EngineLog::warn("Resolve failed");
    EngineLog::set_info_enabled(false);
    EngineLog::info("hidden");
    EngineLog::set_info_enabled(true);
    EngineLog::info("Starting resolve...");
    EXPECT_EQ(capture.count("Resolve failed"), 1u);
    EXPECT_FALSE(capture.contains("hidden"));
    EXPECT_TRUE(capture.contains("Starting resolve..."));
}

TEST(Fatal, ContentErrorsCarryThePrefixOnce) {
    ScopedFatalThrow guard;
    struct Case { std::string_view in, out; };
    for (auto c : {Case{"map has no spawns", "FATAL: map has no spawns"},
                   Case{"FATAL: already prefixed", "FATAL: already prefixed"}}) {
        try {
            fatal_content(c.in);
            FAIL() << "no stop";
        } catch (const FatalError& e) {
            EXPECT_EQ(std::string_view(e.what()), c.out);
        }
    }
    EXPECT_THROW(invariant_failed("Hp::new: must be finite and non-negative, got {}", -1.0), FatalError);
}

TEST(Fatal, HookSeesTheThreadName) {
    std::string seen;
    auto previous = set_fatal_hook([&](std::string_view thread, std::string_view message, const std::source_location&) {
        seen = std::string(thread) + "|" + std::string(message);
        throw FatalError(std::string(message));
    });
    std::thread t([] {
        set_current_thread_name("stats-db");
        try {
            stop("lock timeout");
        } catch (const FatalError&) {
        }
    });
    t.join();
    set_fatal_hook(previous);
    EXPECT_EQ(seen, "stats-db|lock timeout");
    EXPECT_EQ(current_thread_name(), "main");
}

TEST(FatalDeathTest, DefaultHookPrintsThreadAndMessage) {
    EXPECT_DEATH(stop("The handle must be valid!"), "thread 'main' stopped: The handle must be valid!");
}

}  // namespace quarn
