/*
 * Runs a resource hub against files in a test folder and checks how it picks loaders, shares
 * built-in resources, loads, reloads and lets resources go. A request hands back a handle at once
 * while the load runs on the thread pool, and its outcome can be followed through the handle's
 * state and through the hub's event queue. Tests therefore wait on an event, a handle or the gate
 * before they check a result; the gate holds a load open while the test looks at the state in
 * between. The last tests call update on the hub's state with a chosen time step, so file changes
 * and ageing are handled at a known moment without real waiting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/platform/file_watcher.hpp"
#include "foundation/tests/resource_test_support.hpp"

namespace quarn {
namespace resource_hub_test {

using namespace resource_test;

using ResourceHubTest = HubFixture;

// For tests that depend on there being a single worker: a load that waits for another load, and
// checks that must come after settle_worker().
class ResourceHubOneWorkerTest : public HubFixture {
protected:
    ResourceHubOneWorkerTest() : HubFixture(1) {}
};

// Gives null when the event holds another alternative, so a test can check the kind and read the
// fields with one call. The pointer leads into e itself: keep the event in a variable to read
// fields from it, and pass a temporary only for a null check.
template <class E>
const E* as(const ResourceHubEvent& e) {
    return std::get_if<E>(&e);
}

// ---------------------------------------------------------------- tables

TEST_F(ResourceHubTest, LoadersArePickedByExtensionIgnoringCaseInRegistrationOrder) {
    // Goes behind the three loaders the fixture has registered, which is why it is found at index
    // 3 below.
    hub_->add_loader(std::make_shared<OtherTextLoader>());
    auto find = [&](std::string_view ext) -> std::string {
        auto l = hub_->find_loader(ext);
        if (!l) return "none";
        if (l->loader_type() == typeid(TextLoader)) return "text";
        if (l->loader_type() == typeid(OtherTextLoader)) return "other";
        return "another";
    };
    // Both text loaders take "txt"; the one registered first wins.
    EXPECT_EQ(find("txt"), "text");
    EXPECT_EQ(find("TXT"), "text");
    EXPECT_EQ(find("TeXt"), "text");
    EXPECT_EQ(find("GLB"), "other");
    EXPECT_EQ(find("glb"), "other");
    EXPECT_EQ(find("png"), "none");
    EXPECT_EQ(find(""), "none");
    // Being native is narrower than being loadable: the text loader is picked for "txt" as well,
    // but "txt" is not native to it. Case is ignored here too.
    EXPECT_TRUE(text_loader_->is_native_extension("TEXT"));
    EXPECT_FALSE(text_loader_->is_native_extension("txt"));

    // A second loader of a registered type takes the first one's place.
    auto replacement = std::make_shared<TextLoader>();
    // The list stays at four entries and the new object sits at index 0. Had it been appended
    // instead, OtherTextLoader would come first and win "txt".
    hub_->add_loader(replacement);
    const auto loaders = hub_->loaders();
    ASSERT_EQ(loaders.size(), 4u);
    EXPECT_EQ(loaders[0], replacement);
    EXPECT_EQ(loaders[3]->loader_type(), typeid(OtherTextLoader));
    EXPECT_EQ(hub_->find_loader("txt"), replacement);
    EXPECT_EQ(hub_->find_loader_of_type<TextLoader>(), replacement);
}

// The static local is built during the first call in the process, and later calls return the same
// object. A caller's counter therefore goes up only if its own call was that first one; for the
// others the decoder does not run again.
const BuiltInResource& shared_built_in(int& decodes) {
    static const std::uint8_t bytes[] = {'h', 'i'};
    // The two bytes have no terminator, so the decoder builds its string from the begin and end of
    // the range, giving "hi". Both statics live until the program ends, so handles kept by a hub
    // stay valid after a test.
    static const BuiltInResource r = BuiltInResource::from_data_source(
        "Test Built-in", Uuid::from_literal("11111111-2222-4333-8444-555555555555"),
        BuiltInDataSource{"test/hi.txt", bytes}, [&](const BuiltInDataSource& source) {
            ++decodes;
            return std::expected<std::unique_ptr<ResourceData>, std::string>(std::make_unique<TextData>(
                std::string(source.bytes.begin(), source.bytes.end())));
        });
    return r;
}

TEST_F(ResourceHubTest, BuiltInsAreMadeOnceAndSharedByEveryHub) {
    int decodes = 0;
    // Has a registry location of its own, so the built-in is the one thing the two hubs can have
    // in common.
    auto other_hub =
        std::make_shared<ResourceHub>(pool_, ResourceRegistryLocation{dir_ / "other.registry", dir_ / "x"});
    hub_->add_built_in(shared_built_in(decodes));
    other_hub->add_built_in(shared_built_in(decodes));
    hub_->add_built_in(shared_built_in(decodes));  // same id: replaced, not added
    EXPECT_LE(decodes, 1);  // 0 when an earlier run in this process made it

    const auto& built_in = shared_built_in(decodes);
    ASSERT_EQ(hub_->built_ins().size(), 1u);
    EXPECT_EQ(hub_->built_in("Test Built-in")->resource, other_hub->built_in("Test Built-in")->resource);
    // Both the name and the UUID lead to the built-in without a file or a registry entry for it.
    EXPECT_EQ(hub_->request_untyped("Test Built-in"), built_in.resource);
    EXPECT_EQ(hub_->request_by_uuid(built_in.resource_uuid()), built_in.resource);
    EXPECT_TRUE(hub_->is_built_in(built_in.resource));
    EXPECT_TRUE(built_in.resource.kind().is_embedded());
    EXPECT_EQ(text_of(built_in.resource.typed<TextData>()), "hi");
    // A built-in is nothing the hub loads or lets go of.
    EXPECT_TRUE(hub_->resources().empty());

    // The counterpart: a resource requested from a file must not pass for a built-in.
    dir_.write("plain.txt", "x");
    EXPECT_FALSE(hub_->is_built_in(hub_->request_untyped(dir_ / "plain.txt")));
}

TEST(ResourceBuiltIn, EmbeddedDataThatDoesNotDecodeIsFatal) {
    // While this is in scope a fatal stop arrives as a FatalError exception, which lets the test
    // read the message and go on.
    ScopedFatalThrow fatal;
    static const std::uint8_t bytes[] = {0};
    try {
        BuiltInResource::from_data_source("Broken", Uuid::new_v4(), BuiltInDataSource{"broken.png", bytes},
                                          [](const BuiltInDataSource&) {
                                              return std::expected<std::unique_ptr<ResourceData>, std::string>(
                                                  std::unexpected("bad bytes"));
                                          });
        // Reached only if from_data_source returns normally, that is, if the decoder's error was
        // swallowed.
        FAIL() << "no stop";
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "FATAL: Unable to create built-in resource Broken from broken.png: bad bytes");
    }
}

TEST_F(ResourceHubTest, DataConstructorsAreFoundByTypeUuid) {
    hub_->add_data_constructor<TextData>("Text");
    hub_->add_data_constructor<NumberData>("Number");
    // TextData is registered for the second time: the entry keeps its place at index 0 and takes
    // the new name, so there are two entries and not three.
    hub_->add_data_constructor<TextData>("Text, again");

    const auto entries = hub_->data_constructors();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].type_uuid, TextData::static_type_uuid());
    EXPECT_EQ(entries[0].type_name, "Text, again");
    EXPECT_EQ(entries[1].type_uuid, NumberData::static_type_uuid());

    auto text = hub_->try_construct_data(TextData::static_type_uuid());
    // A dynamic_cast of null is null, so this one check covers both "nothing was made" and "the
    // wrong type was made".
    ASSERT_NE(dynamic_cast<TextData*>(text.get()), nullptr);
    auto number = hub_->try_construct_data(NumberData::static_type_uuid());
    ASSERT_NE(dynamic_cast<NumberData*>(number.get()), nullptr);
    EXPECT_EQ(hub_->try_construct_data(Uuid::new_v4()), nullptr);

    // A constructor that makes another type than it is registered for is
    // not trusted.
    log::Capture logs;
    const Uuid liar = Uuid::new_v4();
    // The lambda makes NumberData, whose own type UUID cannot match the random one it is
    // registered under. The result is null plus a log line, not an object of the wrong type.
    hub_->add_data_constructor(liar, "Liar", [] { return std::make_unique<NumberData>(); });
    EXPECT_EQ(hub_->try_construct_data(liar), nullptr);
    EXPECT_TRUE(logs.contains("made data of type"));
}

// ---------------------------------------------------------------- loading

TEST_F(ResourceHubTest, RequestIsPendingUntilTheLoaderEndsThenLoadedWithEvents) {
    // No such file is written: the gate loader gives the file name as its text. The gate starts
    // closed, so the load cannot end before release() and the Pending checks below cannot race
    // with it.
    auto r = hub_->request<TextData>(dir_ / "a.gate");
    ASSERT_TRUE(gate_->wait_started(1));
    EXPECT_EQ(r.state_kind(), LoadStateKind::Pending);
    EXPECT_EQ(r.type_uuid(), TextData::static_type_uuid());
    EXPECT_FALSE(r.data());
    EXPECT_TRUE(r.kind().is_external());

    // Other spellings of the path name the same resource.
    EXPECT_EQ(hub_->request<TextData>(dir_ / "sub/../a.gate"), r);
    EXPECT_EQ(hub_->request<TextData>((dir_ / "a.gate").string() + "/"), r);
    EXPECT_EQ(hub_->resources().size(), 1u);

    // Sent for the first request while the load is still held. The two repeated requests add no
    // event of their own, since the next one in the queue is the loaded event.
    auto added = next_event();
    ASSERT_NE(as<ResourceAdded>(added), nullptr);
    EXPECT_EQ(as<ResourceAdded>(added)->resource, r.untyped());

    gate_->release();
    EXPECT_EQ(r.wait(), LoadStateKind::Ok);
    EXPECT_EQ(text_of(r), "a.gate");
    auto loaded = next_event();
    ASSERT_NE(as<ResourceLoaded>(loaded), nullptr);
    EXPECT_EQ(as<ResourceLoaded>(loaded)->resource, r.untyped());
    EXPECT_EQ(loaded_or_reloaded_resource(loaded), r.untyped());
    // One load for all the requests.
    EXPECT_EQ(gate_->count(), 1);
    // Waiting on a resource that has already ended returns its state again instead of blocking.
    EXPECT_EQ(r.wait(), LoadStateKind::Ok);
}

TEST_F(ResourceHubTest, FailedLoadsKeepTheirErrorAndSendNoLoadedEvent) {
    // Each row fails at a different stage: opening the file, an error returned by the loader, an
    // exception thrown by it, a null result, and no loader at all. In every case the caller gets a
    // handle whose state is LoadError, and an exception does not escape the load.
    struct Case {
        std::string file;
        std::string content;  // empty: no file
        std::string error;
    };
    const std::vector<Case> cases = {
        {"missing.txt", "", "cannot open"},
        {"fail.txt", "fail", "the file says fail"},
        {"throw.txt", "throw", "the file says throw"},
        {"null.txt", "null", "gave no data"},
        {"data.unknown", "x", "There is no resource loader for"},
    };
    // Must be set up before the first request, because the workers log while the loop is still
    // running.
    log::Capture logs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (!c.content.empty()) dir_.write(c.file, c.content);
        auto r = hub_->request_untyped(dir_ / c.file);
        EXPECT_EQ(r.wait(), LoadStateKind::LoadError);
        ASSERT_TRUE(r.load_error());
        EXPECT_NE(r.load_error()->text().find(c.error), std::string::npos) << r.load_error()->text();
        EXPECT_NE(r.summary().find("state: LoadError"), std::string::npos);
    }
    EXPECT_EQ(logs.count("Unable to load resource"), cases.size());
    // Other events, such as the added ones, may be in the queue; a loaded event may not, since
    // listeners would take the resource for usable.
    for (const auto& e : events_.drain()) EXPECT_EQ(as<ResourceLoaded>(e), nullptr);
}

TEST_F(ResourceHubOneWorkerTest, LoaderWaitingForAnotherResourceCompletesOnOneWorker) {
    // The file names the resource its loader asks for. Loading a.dep occupies the only worker
    // while it waits for b.txt, so that wait has to run b's load itself; if it merely blocked,
    // neither load would ever end. The result is "dep:" followed by b's text.
    dir_.write("a.dep", "b.txt");
    dir_.write("b.txt", "bee");
    auto a = hub_->request<TextData>(dir_ / "a.dep");
    // Only the single worker runs loads here: the test thread waits on the
    // events, not on the resource (whose wait would help run them).
    await_loaded(a.untyped());
    EXPECT_EQ(text_of(a), "dep:bee");
    EXPECT_EQ(text_of(hub_->request<TextData>(dir_ / "b.txt")), "bee");
}

TEST_F(ResourceHubTest, WaitForGivesUpWhileTheLoadRuns) {
    auto r = hub_->request_untyped(dir_ / "slow.gate");
    ASSERT_TRUE(gate_->wait_started(1));
    // Running out of time gives no state at all, which keeps it apart from a load that failed. The
    // load is not cancelled: the same handle reports Ok after the release.
    EXPECT_EQ(r.wait_for(1ms), std::nullopt);
    gate_->release();
    EXPECT_EQ(r.wait_for(kGenerous), LoadStateKind::Ok);
}

// ---------------------------------------------------------------- reloads

TEST_F(ResourceHubTest, ReloadRunsTheLoaderAgainAndSendsReloaded) {
    dir_.write("a.txt", "one");
    auto r = hub_->request<TextData>(dir_ / "a.txt");
    // Also takes the events up to the loaded one off the queue, so the next event after the reload
    // must be the reloaded one.
    await_loaded(r.untyped());

    dir_.write("a.txt", "two");
    ASSERT_TRUE(hub_->reload_resource(r.untyped()));
    EXPECT_EQ(r.wait(), LoadStateKind::Ok);
    EXPECT_EQ(text_of(r), "two");
    auto e = next_event();
    ASSERT_NE(as<ResourceReloaded>(e), nullptr);
    EXPECT_EQ(as<ResourceReloaded>(e)->resource, r.untyped());
    EXPECT_EQ(text_loader_->loads, 2);

    // A reload that fails leaves the resource failed.
    dir_.write("a.txt", "fail");
    // A reload asked for without a mode does not fall back on the old text. Compare the watched
    // reloads further down, which keep it.
    ASSERT_TRUE(hub_->reload_resource(r.untyped()));
    EXPECT_EQ(r.wait(), LoadStateKind::LoadError);

    // Nothing to read again for data without a file.
    EXPECT_FALSE(hub_->reload_resource(UntypedResourceHandle::new_embedded(std::make_unique<TextData>("x"))));
    // An empty handle is refused like an embedded one; it is not an error to pass it.
    EXPECT_FALSE(hub_->reload_resource({}));
}

TEST_F(ResourceHubTest, ReloadModesDecideWhatWaitsSeeWhileTheFileIsReadAgain) {
    // Opened in advance so that the first load runs straight through. It counts as start 1; the
    // gate's count goes on over close() and release(), so the two reloads are starts 2 and 3.
    gate_->release();
    auto r = hub_->request<TextData>(dir_ / "a.gate");
    await_loaded(r.untyped());

    // Dropping the data: pending until the new load ends.
    gate_->close();
    ASSERT_TRUE(hub_->reload_resource(r.untyped(), ReloadMode::DropData));
    ASSERT_TRUE(gate_->wait_started(2));
    EXPECT_EQ(r.state_kind(), LoadStateKind::Pending);
    EXPECT_EQ(r.wait_for(1ms), std::nullopt);
    // A load is running: another reload is refused.
    EXPECT_FALSE(hub_->reload_resource(r.untyped(), ReloadMode::DropData));
    gate_->release();
    EXPECT_EQ(r.wait(), LoadStateKind::Ok);
    ASSERT_NE(as<ResourceReloaded>(next_event()), nullptr);

    // Keeping the data: still loaded while the file is read again.
    gate_->close();
    ASSERT_TRUE(hub_->reload_resource(r.untyped(), ReloadMode::KeepData));
    ASSERT_TRUE(gate_->wait_started(3));
    // The state stays Ok during this reload, so r.wait() could not tell when it ends. The reloaded
    // event does that below.
    EXPECT_EQ(r.state_kind(), LoadStateKind::Ok);
    EXPECT_EQ(text_of(r), "a.gate");
    // Refused although the state says Ok: what counts is the running load, not the state.
    EXPECT_FALSE(hub_->reload_resource(r.untyped(), ReloadMode::KeepData));
    gate_->release();
    ASSERT_NE(as<ResourceReloaded>(next_event()), nullptr);
    // The first load and the two accepted reloads make 3, so the refused calls did not start a
    // load later on.
    EXPECT_EQ(gate_->count(), 3);
}

// ---------------------------------------------------------------- per step

TEST_F(ResourceHubTest, UpdateReloadsResourcesWhoseFilesTheWatcherSawChange) {
    dir_.write("data/a.txt", "one");
    dir_.write("data/b.txt", "bee");
    // Created after the files are written, so that writing them is not itself taken for a change.
    auto watcher = FileWatcher::create(dir_ / "data");
    ASSERT_TRUE(watcher) << watcher.error();
    hub_->state()->watcher = std::move(*watcher);

    auto a = hub_->request<TextData>(dir_ / "data/a.txt");
    await_loaded(a.untyped());

    // A file nobody requested changes: nothing is loaded.
    dir_.write("data/b.txt", "bee 2");
    // A step of zero seconds handles file changes without ageing any resource.
    hub_->state()->update(0.0f);
    EXPECT_EQ(text_loader_->loads, 1);

    dir_.write("data/a.txt", "two");
    hub_->state()->update(0.0f);
    // Wait for the event before reading the text: a watched reload keeps the old data, so the
    // handle may report Ok with "one" until the new load is in.
    ASSERT_NE(as<ResourceReloaded>(next_event()), nullptr);
    EXPECT_EQ(a.wait(), LoadStateKind::Ok);
    EXPECT_EQ(text_of(a), "two");

    // So does a change of its side file.
    {
        // The temporary stream is closed at the end of this statement, so the side file is
        // complete before the update looks. The change counts for a.txt, whose name is the side
        // file's without ".options", and brings the loads to 3.
        std::ofstream(dir_ / "data/a.txt.options") << "()";
    }
    hub_->state()->update(0.0f);
    ASSERT_NE(as<ResourceReloaded>(next_event()), nullptr);
    EXPECT_EQ(text_loader_->loads, 3);
}

// A file saved broken while the game runs: what was loaded from it stays,
// with one line, until a good save replaces it; a resource that never
// loaded still fails.
TEST_F(ResourceHubOneWorkerTest, AWatchedFileThatNoLongerLoadsKeepsTheLoadedData) {
    dir_.write("data/a.txt", "one");
    // This one fails from the start, so it has no earlier data that a failed reload could keep.
    dir_.write("data/b.txt", "fail");
    auto watcher = FileWatcher::create(dir_ / "data");
    ASSERT_TRUE(watcher) << watcher.error();
    hub_->state()->watcher = std::move(*watcher);
    auto a = hub_->request<TextData>(dir_ / "data/a.txt");
    auto b = hub_->request<TextData>(dir_ / "data/b.txt");
    await_loaded(a.untyped());
    EXPECT_EQ(b.wait(), LoadStateKind::LoadError);

    for (const char* broken : {"fail", "throw", "null"}) {
        SCOPED_TRACE(broken);
        // A new capture for each broken text, so the count of 1 below means one line per failed
        // save.
        log::Capture capture;
        dir_.write("data/a.txt", broken);
        hub_->state()->update(0.0f);
        // A failed reload sends no event to wait for, so the test lets the worker finish before it
        // looks at the state.
        settle_worker();
        EXPECT_EQ(a.state_kind(), LoadStateKind::Ok);
        EXPECT_EQ(text_of(a), "one");
        EXPECT_EQ(capture.count("It keeps the data it had. Reason: "), 1u);
    }
    // A file that is gone is treated like one that is broken: the loaded text stays.
    fs::remove(dir_ / "data/a.txt");
    hub_->state()->update(0.0f);
    settle_worker();
    EXPECT_EQ(text_of(a), "one");

    dir_.write("data/a.txt", "two");
    // Written again so that b is reloaded as well. It fails once more and stays in LoadError,
    // while a takes its new text in the same update.
    dir_.write("data/b.txt", "fail");
    hub_->state()->update(0.0f);
    // Only a reload that succeeds is announced; the loads before it are
    // still queued ahead of it.
    while (!as<ResourceReloaded>(next_event())) {
    }
    EXPECT_EQ(a.wait(), LoadStateKind::Ok);
    EXPECT_EQ(text_of(a), "two");
    EXPECT_EQ(b.wait(), LoadStateKind::LoadError);
}

TEST_F(ResourceHubOneWorkerTest, UpdateLetsGoOfResourcesNobodyHoldsForTheirLifetime) {
    dir_.write("a.txt", "one");
    auto r = hub_->request_untyped(dir_ / "a.txt");
    await_loaded(r);
    settle_worker();  // the load task's worker may not have let go of it yet
    // Taken now because the handle is emptied below, and the UUID is needed to compare with the
    // later request.
    const Uuid uuid = r.resource_uuid();

    const float life = ResourceHubState::kUnusedLifetime;
    hub_->state()->update(life);  // held outside the hub: never ages
    EXPECT_EQ(hub_->resources().size(), 1u);

    // Drops the last handle outside the hub, so ageing starts here. At 0.75 of the lifetime the
    // resource must still be there.
    r = {};
    hub_->state()->update(life * 0.75f);
    EXPECT_EQ(hub_->resources().size(), 1u);
    // Held again during an update: the clock starts over.
    {
        auto again = hub_->request_untyped(dir_ / "a.txt");
        // The update has to happen while "again" is alive, as that is when the hub sees the
        // resource held and resets its age from 0.75 to 0.
        hub_->state()->update(life);
    }
    // Age 0.75 after the reset, so it stays. Without the reset it would be 1.5 lifetimes and gone.
    // The next update brings it to 1.0, and reaching the lifetime is enough to be let go.
    hub_->state()->update(life * 0.75f);
    EXPECT_EQ(hub_->resources().size(), 1u);
    hub_->state()->update(life * 0.25f);
    EXPECT_TRUE(hub_->resources().empty());
    auto removed = next_event();
    ASSERT_NE(as<ResourceRemoved>(removed), nullptr);
    EXPECT_EQ(normalize_resource_path(as<ResourceRemoved>(removed)->path), normalize_resource_path(dir_ / "a.txt"));

    // Requested again, it loads anew under the UUID the registry kept.
    auto back = hub_->request_untyped(dir_ / "a.txt");
    EXPECT_EQ(back.wait(), LoadStateKind::Ok);
    EXPECT_EQ(back.resource_uuid(), uuid);
    // The second request reads the file again; only the UUID outlived the resource, not its data.
    EXPECT_EQ(text_loader_->loads, 2);
}

// Let go of from the middle of the list: the others keep their places in
// the index and their ages.
TEST_F(ResourceHubOneWorkerTest, UpdateLetsGoOfOneResourceAndTheOthersKeepTheirAges) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) dir_.write(name, name);
    auto a = hub_->request_untyped(dir_ / "a.txt");
    auto b = hub_->request_untyped(dir_ / "b.txt");
    auto c = hub_->request_untyped(dir_ / "c.txt");
    for (auto* r : {&a, &b, &c}) await_loaded(*r);
    settle_worker();
    const float life = ResourceHubState::kUnusedLifetime;

    b = {};
    c = {};
    // Ages in lifetimes after this step: a 0 because it is held, b 0.5, c 0.5.
    hub_->state()->update(life * 0.5f);
    c = hub_->request_untyped(dir_ / "c.txt");
    // b reaches 1.0 and goes. c is held again and falls back to 0, so a and c remain.
    hub_->state()->update(life * 0.5f);
    ASSERT_EQ(hub_->resources().size(), 2u);
    ASSERT_NE(as<ResourceRemoved>(next_event()), nullptr);

    // c's clock started over at the second update; a is held throughout.
    c = {};
    // c is at 0.75 and stays. Had it kept its earlier 0.5 it would be at 1.25 and gone, as it
    // would if removing b had mixed up the ages.
    hub_->state()->update(life * 0.75f);
    EXPECT_EQ(hub_->resources().size(), 2u);
    hub_->state()->update(life * 0.25f);
    ASSERT_EQ(hub_->resources().size(), 1u);
    EXPECT_EQ(hub_->resources().front().resource_uuid(), a.resource_uuid());
    // Looks the paths up in the index, which must still be right after entries were removed.
    // find() is used because a request for c.txt would bring it back.
    EXPECT_EQ(hub_->state()->find(dir_ / "a.txt").resource_uuid(), a.resource_uuid());
    EXPECT_FALSE(hub_->state()->find(dir_ / "c.txt"));
    // One load per file: requesting c.txt again while the hub still had it did not read it a
    // second time.
    EXPECT_EQ(text_loader_->loads, 3);
}

}  // namespace
}  // namespace quarn
