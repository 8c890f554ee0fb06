/*
 * Writes curve documents into a temporary folder, loads them through a ResourceHub with a
 * CurveLoader and checks the resulting state. Loading runs on a task pool, so the fixture's load()
 * waits for a final state before a test looks at the data or the error. The tests cover curves
 * that load, files that fail with a typed error, and the refusal to save. The fixture makes the
 * folder, the pool and the hub anew for each test and gives them up in the reverse order.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <fmt/core.h>

#include "engine/resource/curve.hpp"
#include "foundation/platform/file.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {
namespace curve_resource_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One key each of the constant, linear and cubic kinds, the last with two distinct non-zero
// tangents, so a round trip that swapped or dropped one would not compare equal.
KeyCurve sample_curve() {
    KeyCurve c;
    c.name = "Falloff";
    c.add_key(CurveKeyframe::make(0.0f, 1.0f, CurveKeyKind::constant()));
    c.add_key(CurveKeyframe::make(0.5f, 0.25f, CurveKeyKind::linear()));
    c.add_key(CurveKeyframe::make(2.0f, 0.0f, CurveKeyKind::cubic(-0.5f, 0.75f)));
    return c;
}

// A document that writes the curve at "Curve" under `prefix` regions.
std::string curve_document(KeyCurve curve, std::vector<std::string> prefix = {}) {
    FieldVisitor writer;
    // A region stays open as long as its object lives. Holding them here nests the curve: with the
    // prefix {"State"} it ends up at State/Curve instead of at the root.
    std::vector<FieldVisitor::Region> regions;
    for (const auto& p : prefix) regions.push_back(*writer.enter_region(p));
    EXPECT_TRUE(visit_field(writer, "Curve", curve));
    regions.clear();
    return *writer.save_text_to_string();
}

// A one-key curve whose key claims interpolation id 3.
std::string bad_kind_document() {
    // Written field by field, because the document has to hold a kind id that the curve types
    // would not produce. Each region opens inside the ones still alive, giving
    // Curve/Keys/Item0/Kind.
    FieldVisitor w;
    auto curve = *w.enter_region("Curve");
    Uuid id = Uuid::new_v4();
    std::string name = "x";
    (void)w.value("Id", id);
    (void)w.value("Name", name);
    auto keys = *w.enter_region("Keys");
    // Has to agree with the single Item0 below, so that the kind id is the one thing wrong with
    // the document.
    std::uint32_t length = 1;
    (void)w.value("Length", length);
    auto item = *w.enter_region("Item0");
    float location = 0.0f, value = 1.0f;
    (void)w.value("Id", id);
    (void)w.value("Location", location);
    (void)w.value("Value", value);
    auto kind = *w.enter_region("Kind");
    // The curve tests expect this id to be refused while the document is read, and not replaced by
    // a default kind.
    std::uint32_t kind_id = 3;
    (void)w.value("Id", kind_id);
    return *w.save_text_to_string();
}

class CurveResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        // The process id keeps test programs that run at the same time apart, and the counter does
        // so for the tests within one process.
        dir_ = fs::temp_directory_path() / fmt::format("curve_resource_{}_{}", ::getpid(), counter.fetch_add(1));
        fs::create_directories(dir_);
        pool_ = *AsyncTaskPool::create(1, "curve-test");
        // The registry path lies inside the test's own folder, so no registry is shared between
        // tests.
        hub_ = std::make_shared<ResourceHub>(pool_, ResourceRegistryLocation{dir_ / "resources.registry", dir_});
        hub_->add_loader(std::make_shared<CurveLoader>());
    }
    void TearDown() override {
        // The hub uses the pool, so it is released first. The folder is removed last, once the
        // fixture no longer holds either of them.
        hub_.reset();
        pool_.reset();
        fs::remove_all(dir_);
    }

    // A failed ASSERT leaves just this helper, not the calling test, which then goes on to load a
    // file that may be missing.
    void write(const std::string& name, std::string_view bytes) { ASSERT_TRUE(write_file_atomic(dir_ / name, bytes)); }
    CurveResource load(const std::string& name) {
        CurveResource r = hub_->request<CurveResourceState>(dir_ / name);
        // Kept in a variable because the arguments of one EXPECT_EQ may be evaluated in either
        // order, and the state could then be read before the wait was over.
        const auto reached = r.wait_for(30s);  // before the state is read back
        EXPECT_EQ(std::optional(r.state_kind()), reached) << name;
        return r;
    }

    fs::path dir_;
    std::shared_ptr<AsyncTaskPool> pool_;
    std::shared_ptr<ResourceHub> hub_;
};

TEST_F(CurveResourceTest, LoadsTheCurveAtTheDocumentRoot) {
    const KeyCurve curve = sample_curve();
    KeyCurve empty;
    empty.name = "Empty";
    // The upper-case extension is deliberate: the hub has to find the loader whatever the case of
    // the letters.
    write("falloff.CRV", curve_document(curve));
    write("empty.curve", curve_document(empty));

    auto loader = hub_->find_loader("CRV");
    ASSERT_NE(nullptr, loader);
    for (const char* ext : {"CRV", "Curve", "crv", "curve"}) EXPECT_TRUE(loader->is_native_extension(ext)) << ext;
    EXPECT_FALSE(loader->is_native_extension("txt"));

    CurveResource falloff = load("falloff.CRV");
    ASSERT_TRUE(falloff.is_ok()) << falloff.load_error()->text();
    EXPECT_EQ(curve, falloff.data()->curve);

    // A curve without keys is valid and must load. Its identifier is compared too, since an empty
    // list of keys alone could also come from a default curve.
    CurveResource none = load("empty.curve");
    ASSERT_TRUE(none.is_ok()) << none.load_error()->text();
    EXPECT_TRUE(none.data()->curve.keys().empty());
    EXPECT_EQ(empty.id, none.data()->curve.id);

    // Copies are deep and keep the identifiers.
    auto copy = falloff.data()->clone_box();
    auto* state = dynamic_cast<CurveResourceState*>(copy.get());
    ASSERT_NE(nullptr, state);
    EXPECT_EQ(curve, state->curve);
    // Clearing the copy must leave the three keys of the original alone, which would fail if both
    // shared their keys.
    state->curve.clear();
    EXPECT_EQ(3u, falloff.data()->curve.keys().size());
}

TEST_F(CurveResourceTest, BadFilesFailWithTheirKind) {
    // Three different ways to fail while reading: the curve sits one region too deep, a key has an
    // unknown kind, and the text is no field tree at all. All must give the same kind of error.
    // missing.curve is never written, and code 2 is the system's "no such file" error.
    write("deeper.curve", curve_document(sample_curve(), {"State"}));
    write("kind3.crv", bad_kind_document());
    write("garbage.crv", "not a field tree");

    struct Case {
        const char* file;
        std::string prefix;
        std::string debug_prefix;
    };
    const std::vector<Case> cases = {
        {"missing.curve", "A file load error has occurred FileError { code: 2,", "Io(FileError"},
        {"deeper.curve", "An error that may occur due to version incompatibilities. ", "Visit("},
        {"kind3.crv", "An error that may occur due to version incompatibilities. ", "Visit("},
        {"garbage.crv", "An error that may occur due to version incompatibilities. ", "Visit("},
    };
    for (const Case& c : cases) {
        CurveResource r = load(c.file);
        ASSERT_TRUE(r.is_failed()) << c.file;
        const LoadError error = *r.load_error();
        // Just the beginnings are compared, as the rest carries details of the individual failure.
        EXPECT_TRUE(error.text().starts_with(c.prefix)) << c.file << ": " << error.text();
        EXPECT_TRUE(error.debug_text().starts_with(c.debug_prefix)) << c.file << ": " << error.debug_text();
        // The concrete error type has to survive inside the general LoadError, so that callers can
        // still tell a file error from a format error.
        EXPECT_NE(nullptr, error.as<CurveResourceError>()) << c.file;
    }
}

TEST_F(CurveResourceTest, SavingIsRefusedAndTheFileKept) {
    const std::string document = curve_document(sample_curve());
    write("keep.curve", document);
    CurveResource r = load("keep.curve");
    ASSERT_TRUE(r.is_ok());
    auto saved = r.data()->save(dir_ / "keep.curve");
    ASSERT_FALSE(saved);
    EXPECT_EQ("Saving is not supported!", saved.error());
    // The refusal has to come before the file is opened for writing, or the document would be cut
    // short.
    EXPECT_EQ(document, *read_file(dir_ / "keep.curve"));
    EXPECT_FALSE(r.data()->save(dir_ / "new.curve"));
    // For the same reason a path that did not exist must not be left behind as an empty file.
    EXPECT_FALSE(fs::exists(dir_ / "new.curve"));
}

}  // namespace
}  // namespace quarn
