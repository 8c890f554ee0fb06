/*
 * Tests reading and writing of RON text, from single scalars up to whole option files on disk.
 * Most tests walk a table of cases: parse or decode a text, compare the value or the error message
 * with its line:column, or write a value and read the result back. Two sets of types feed them.
 * The import options go through a hand-written Codec specialization, while Pass and Shader rely on
 * describe and a name table. Raw syntax is checked through parse and write, typed conversion
 * through decode and encode, and file failures through load_file_as and save_file_as. A seeded
 * mutation loop at the end ties reader and writer together.
 */
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>

#include "foundation/platform/file.hpp"
#include "foundation/ron/codec.hpp"
#include "foundation/ron/file_io.hpp"
#include "foundation/ron/reader.hpp"
#include "foundation/ron/writer.hpp"

namespace quarn::ron {
namespace ron_test {

// A model's import options, as the loaders keep them.
struct MaterialSearchOptions {
    // MaterialsDirectory is the one kind that carries data, in folder. The codec leaves folder
    // empty for the other three, which the defaulted comparison relies on.
    enum class Kind { MaterialsDirectory, RecursiveUp, WorkingDirectory, UsePathDirectly };
    Kind kind = Kind::RecursiveUp;
    std::filesystem::path folder;
    bool operator==(const MaterialSearchOptions&) const = default;
};

struct ModelImportOptions {
    // The record name a text may put before its opening parenthesis. It is optional, so both "( )"
    // and "ModelImportOptions( )" decode, but "Other(...)" is an error at 1:1.
    static constexpr std::string_view ron_name = "ModelImportOptions";
    MaterialSearchOptions material_search_options;
    template <class V>
    void describe(V& v) {
        // One describe serves both directions: decode fills the member through the visitor and
        // encode reads it. The string is the field name in the text, so changing it breaks files
        // already written.
        v.field("material_search_options", material_search_options);
    }
    bool operator==(const ModelImportOptions&) const = default;
};

}  // namespace ron_test

using ron_test::MaterialSearchOptions;

// A specialization has to be declared in a namespace that encloses its template, so ron_test is
// closed here and opened again below. It must also come before the first decode or encode that
// needs it.
template <>
struct Codec<MaterialSearchOptions> {
    using Kind = MaterialSearchOptions::Kind;
    // On failure out may already be changed: the kind is stored before the folder is read or the
    // absence of data is checked. Callers must look at the result before using out.
    static std::expected<void, Error> read(const Value& v, MaterialSearchOptions& out) {
        auto var = Variant::of(v);
        if (!var) return std::unexpected(var.error());
        if (var->name() == "MaterialsDirectory") {
            // Asks for exactly one value. A bare MaterialsDirectory stops here with "takes 1
            // values, found 0", so the [0] below is in range.
            auto items = var->items(1);
            if (!items) return std::unexpected(items.error());
            out.kind = Kind::MaterialsDirectory;
            return Codec<std::filesystem::path>::read((*items)[0], out.folder);
        }
        // The variants without data. Names match exactly, case included, so "recursiveup" falls
        // through to the unknown-variant error.
        constexpr std::pair<std::string_view, Kind> plain[] = {{"RecursiveUp", Kind::RecursiveUp},
                                                               {"WorkingDirectory", Kind::WorkingDirectory},
                                                               {"UsePathDirectly", Kind::UsePathDirectly}};
        for (auto [name, kind] : plain) {
            if (var->name() != name) continue;
            // Assigning the whole struct also clears any folder that out held before.
            out = {kind, {}};
            // Fails when the text gives the variant data, as in RecursiveUp(()), even though the
            // name matched.
            return var->unit();
        }
        return std::unexpected(
            var->unknown({"MaterialsDirectory", "RecursiveUp", "WorkingDirectory", "UsePathDirectly"}));
    }
    // The inverse of read; the names here must stay equal to those read accepts, or a saved file
    // will not load.
    static std::expected<Value, Error> write(const MaterialSearchOptions& o) {
        // With no default label, compilers that warn about unhandled enumerators point here when a
        // kind is added.
        switch (o.kind) {
            case Kind::MaterialsDirectory: {
                auto path = to_value(o.folder);
                // A folder that is not valid UTF-8 has no text form, so its error is passed on
                // unchanged.
                if (!path) return path;
                return tuple_variant("MaterialsDirectory", {std::move(*path)});
            }
            case Kind::RecursiveUp: return unit_variant("RecursiveUp");
            case Kind::WorkingDirectory: return unit_variant("WorkingDirectory");
            case Kind::UsePathDirectly: return unit_variant("UsePathDirectly");
        }
        // Reached only if kind holds a value outside the enumerators.
        return std::unexpected(Error{{}, "bad kind"});
    }
};

namespace ron_test {

using Kind = MaterialSearchOptions::Kind;

// Gives a position as "line:column", the form the case tables use. Both count from 1.
std::string where(const Error& e) { return fmt::format("{}:{}", e.position.line, e.position.column); }

// Covers what a hand-edited file may contain: omitted fields keep their defaults, unknown fields
// such as scale are skipped whatever they hold, fields come in any order, and trailing commas,
// nested comments, CRLF line ends and a leading attribute are accepted.
TEST(RonImportOptions, ReadsTheAcceptedForms) {
    struct Case {
        std::string_view text;
        MaterialSearchOptions want;
    };
    const Case cases[] = {
        {"( )", {Kind::RecursiveUp, {}}},
        {"ModelImportOptions( )", {Kind::RecursiveUp, {}}},
        {"(material_search_options: WorkingDirectory, scale: 2.0)", {Kind::WorkingDirectory, {}}},
        {"(scale: [1, (2, 3)], material_search_options: UsePathDirectly,)", {Kind::UsePathDirectly, {}}},
        {"(material_search_options: MaterialsDirectory(\"textures\"))", {Kind::MaterialsDirectory, "textures"}},
        {R"((material_search_options: MaterialsDirectory(r#"C:\tex "x""#)))", {Kind::MaterialsDirectory, R"(C:\tex "x")"}},
        {"// side file\r\n( /* a /* nested */ b */ material_search_options /**/ : // why\n WorkingDirectory )\n\n",
         {Kind::WorkingDirectory, {}}},
        {"#![enable(implicit_some)]\nModelImportOptions(material_search_options: RecursiveUp)", {Kind::RecursiveUp, {}}},
    };
    for (const auto& c : cases) {
        auto got = decode<ModelImportOptions>(c.text);
        // The streamed part runs only when the assertion fails, so error() is never called on a
        // result that holds a value.
        ASSERT_TRUE(got) << c.text << " -> " << got.error().to_string();
        EXPECT_EQ(got->material_search_options, c.want) << c.text;
    }
}

// Each position points at the offending item. In the first case "(" is column 1, the 23-letter
// field name takes 2 to 24, then come the colon and a space, so the variant starts at column 27. A
// repeated field is reported at its second occurrence, here 3:3.
TEST(RonImportOptions, MalformedFilesAreRejectedWithPosition) {
    struct Case {
        std::string_view text;
        std::string_view message;
        std::string_view at;
    };
    const Case cases[] = {
        {"(material_search_options: recursiveup)", "unknown variant `recursiveup`, expected one of `MaterialsDirectory`",
         "1:27"},
        {"(material_search_options: RecursiveUp)\n(material_search_options: RecursiveUp)",
         "unexpected text after the value", "2:1"},
        {"(\n  material_search_options: RecursiveUp,\n  material_search_options: WorkingDirectory,\n)",
         "duplicate field `material_search_options`", "3:3"},
        {"Other(material_search_options: RecursiveUp)", "expected record `ModelImportOptions`, found `Other`", "1:1"},
        {"(material_search_options: MaterialsDirectory)", "variant `MaterialsDirectory` takes 1 values, found 0",
         "1:27"},
        {"(material_search_options: MaterialsDirectory(3))", "expected a string, found an integer", "1:46"},
        {"(material_search_options: RecursiveUp(()))", "variant `RecursiveUp` takes no data", "1:27"},
        {"[material_search_options]", "expected a `ModelImportOptions` record, found a list", "1:1"},
        {"(material_search_options: \"Recursive\xC3\")", "invalid UTF-8", "1:37"},
    };
    for (const auto& c : cases) {
        auto got = decode<ModelImportOptions>(c.text);
        ASSERT_FALSE(got) << c.text;
        EXPECT_NE(got.error().message.find(c.message), std::string::npos) << got.error().message;
        EXPECT_EQ(where(got.error()), c.at) << c.text;
        // to_string() puts the position before the message; errors raised while writing have none,
        // as the layout test below shows.
        EXPECT_EQ(got.error().to_string(), std::string(c.at) + ": " + got.error().message);
    }
}

// The layout is fixed byte for byte: CRLF line ends, four spaces of indent, a comma after the last
// field, no record name and no line end after the closing parenthesis.
TEST(RonImportOptions, WritesTheExactLayoutAndReadsItBack) {
    struct Case {
        MaterialSearchOptions options;
        std::string_view text;
    };
    const Case cases[] = {
        {{Kind::RecursiveUp, {}}, "(\r\n    material_search_options: RecursiveUp,\r\n)"},
        {{Kind::MaterialsDirectory, "textures"}, "(\r\n    material_search_options: MaterialsDirectory(\"textures\"),\r\n)"},
        {{Kind::MaterialsDirectory, "C:\\tex\\wood"},
         "(\r\n    material_search_options: MaterialsDirectory(\"C:\\\\tex\\\\wood\"),\r\n)"},
    };
    for (const auto& c : cases) {
        auto text = encode(ModelImportOptions{c.options});
        ASSERT_TRUE(text) << text.error().to_string();
        EXPECT_EQ(*text, c.text);
        auto back = decode<ModelImportOptions>(*text);
        ASSERT_TRUE(back) << back.error().to_string();
        EXPECT_EQ(back->material_search_options, c.options);
    }
    // 0xFF never occurs in UTF-8, so this path cannot be written. The error has no source
    // position, and to_string() therefore gives the bare message.
    auto bad = encode(ModelImportOptions{{Kind::MaterialsDirectory, "tex\xFF"}});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_string(), "path contains invalid UTF-8 characters");
}

TEST(RonWriter, EscapesStrings) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // The NUL case passes its length, 4, because a string_view made from the bare literal would
    // stop at the NUL. The "b" after the zero-width space is a separate literal because a hex
    // escape would otherwise take it in as another digit.
    const Case cases[] = {
        {"plain text", R"("plain text")"},
        {"a\\b\"c'd", R"("a\\b\"c\'d")"},
        {std::string_view("\t\r\n\0", 4), R"("\t\r\n\0")"},
        {"\x01\x1F\x7F", R"("\u{1}\u{1f}\u{7f}")"},
        {"e\xCC\x81", R"("e\u{301}")"},             // combining acute accent
        {"a\xE2\x80\x8B" "b", R"("a\u{200b}b")"},   // zero-width space
        {"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", "\"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\""},  // printable stays
    };
    for (const auto& c : cases) {
        auto text = write(Value(std::string(c.in)));
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, c.out);
        auto back = parse(*text);
        ASSERT_TRUE(back) << back.error().to_string();
        // Reading back must restore the input bytes exactly, so each escape the writer picks has
        // to be one the reader knows.
        EXPECT_EQ(*back->get_if<std::string>(), c.in);
    }
    auto c = write(Value(U'\''));
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, R"('\'')");
}

// Records and non-empty lists and maps put each entry on its own line, while tuples stay on one
// line. An empty list is written as [] and a missing optional as None.
TEST(RonWriter, LaysOutNestedValues) {
    Struct inner{"Float", {}};
    inner.fields.push_back({"value", Value(0.5), {}});
    Map m;
    // The number is negative because the reader gives int64 for negative integers and uint64 for
    // the rest; a positive int64 would come back as the other type.
    m.entries.push_back({Value(std::string("k")), Value(Tuple{{}, {Value(std::int64_t{-1}), Value(U'x')}})});
    Struct top;
    top.fields.push_back({"name", Value(std::string("s")), {}});
    top.fields.push_back({"list", Value(List{{Value(std::move(inner)), Value(List{}), Value(Optional{})}}), {}});
    top.fields.push_back({"map", Value(std::move(m)), {}});
    top.fields.push_back({"opt", Value(Optional(Value(Ident{"Back"}))), {}});
    top.fields.push_back({"unit", Value(Unit{}), {}});
    top.fields.push_back({"flag", Value(true), {}});
    const Value v(std::move(top));
    auto text = write(v);
    ASSERT_TRUE(text) << text.error().to_string();
    EXPECT_EQ(*text,
              "(\r\n"
              "    name: \"s\",\r\n"
              "    list: [\r\n"
              "        Float(\r\n"
              "            value: 0.5,\r\n"
              "        ),\r\n"
              "        [],\r\n"
              "        None,\r\n"
              "    ],\r\n"
              "    map: {\r\n"
              "        \"k\": (-1, 'x'),\r\n"
              "    },\r\n"
              "    opt: Some(Back),\r\n"
              "    unit: (),\r\n"
              "    flag: true,\r\n"
              ")");
    auto back = parse(*text);
    ASSERT_TRUE(back) << back.error().to_string();
    // Equality must not look at source positions: v was built in memory, while every value in back
    // came from a place in the text.
    EXPECT_EQ(*back, v);
}

// A double that happens to be whole gets ".0", since "1" would read back as an integer. Text with
// an exponent, such as 1e+100, is already a float and gets no suffix.
TEST(RonWriter, FloatsStayFloatsAndRoundTrip) {
    struct Case {
        double d;
        std::string_view text;
    };
    const Case cases[] = {{1.0, "1.0"},   {0.1, "0.1"},   {-0.0, "-0.0"},   {1e100, "1e+100"},
                          {2.5e-8, "2.5e-08"}, {123456789.0, "123456789.0"},
                          {INFINITY, "inf"}, {-INFINITY, "-inf"}, {NAN, "NaN"}};
    for (const auto& c : cases) {
        auto text = write(Value(c.d));
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, c.text);
        auto back = parse(*text);
        ASSERT_TRUE(back && back->is<double>()) << c.text;
        const double got = *back->get_if<double>();
        // NaN differs from itself, so it needs its own check. For the rest the sign is compared
        // too, because -0.0 == 0.0 would hide a lost minus.
        if (std::isnan(c.d)) {
            EXPECT_TRUE(std::isnan(got));
        } else {
            EXPECT_EQ(got, c.d);
            EXPECT_EQ(std::signbit(got), std::signbit(c.d));
        }
    }
}

// The writer checks values built in code, which need not obey the grammar, and reports an error
// instead of producing text the reader would refuse.
TEST(RonWriter, RefusesWhatCouldNotBeReadBack) {
    struct Case {
        std::string_view what;
        Value value;
        std::string_view message;
    };
    Value deep(List{});
    // Wraps the empty list 128 times, which makes 129 levels, one more than allowed.
    for (int i = 0; i < kMaxDepth; ++i) deep = Value(List{{std::move(deep)}});
    const Case cases[] = {
        {"bad utf-8", Value(std::string("\xC0\x80")), "invalid UTF-8"},
        {"bad field name", Value(Struct{{}, {{"two words", Value(true), {}}}}), "cannot be written as a field name"},
        {"keyword as name", Value(Ident{"None"}), "cannot be written as a name"},
        {"duplicate field", Value(Struct{{}, {{"a", Value(true), {}}, {"a", Value(false), {}}}}), "duplicate field `a`"},
        {"bad record name", Value(Tuple{"a-b", {}}), "cannot be written as a name"},
        {"surrogate char", Value(char32_t{0xD800}), "not a Unicode scalar"},
        {"too deep", deep, "nesting deeper than 128 levels"},
    };
    for (const auto& c : cases) {
        auto text = write(c.value);
        ASSERT_FALSE(text) << c.what;
        EXPECT_NE(text.error().message.find(c.message), std::string::npos) << c.what << ": " << text.error().message;
    }
}

// Pins the type as well as the value: integers without a minus sign become uint64, negative ones
// int64. "()" is Unit, "Back" an identifier and "Matrix4()" a named record without fields.
TEST(RonReader, Scalars) {
    struct Case {
        std::string_view text;
        Value want;
    };
    const Case cases[] = {
        {"0xFFFF_FFFF", Value(std::uint64_t{0xFFFFFFFF})},
        {"1_000", Value(std::uint64_t{1000})},
        {"+7", Value(std::uint64_t{7})},
        {"-12", Value(std::int64_t{-12})},
        {"0b101", Value(std::uint64_t{5})},
        {"-0o17", Value(std::int64_t{-15})},
        {"18446744073709551615", Value(UINT64_MAX)},
        {"-9223372036854775808", Value(INT64_MIN)},
        {"1.5e3", Value(1500.0)},
        {".25", Value(0.25)},
        {"2.", Value(2.0)},
        {"-inf", Value(-INFINITY)},
        {"true", Value(true)},
        {"'a'", Value(U'a')},
        {"'\xC3\xA9'", Value(U'\u00E9')},
        {"'\\n'", Value(U'\n')},
        {R"("\u{e9}\u00e9\x41\"\\")", Value(std::string("\xC3\xA9\xC3\xA9" "A\"\\"))},
        {"\"two\nlines\"", Value(std::string("two\nlines"))},
        {R"(r"a\b")", Value(std::string("a\\b"))},
        {R"(r##"x"#y"##)", Value(std::string("x\"#y"))},
        {"None", Value(Optional{})},
        {"Some ( 1 , )", Value(Optional(Value(std::uint64_t{1})))},
        {"()", Value(Unit{})},
        {"Back", Value(Ident{"Back"})},
        {"Matrix4()", Value(Struct{"Matrix4", {}})},
        {"[]", Value(List{})},
        {"{1: \"a\", \"b\": [],}", Value(Map{{{Value(std::uint64_t{1}), Value(std::string("a"))},
                                               {Value(std::string("b")), Value(List{})}}})},
    };
    for (const auto& c : cases) {
        auto got = parse(c.text);
        ASSERT_TRUE(got) << c.text << " -> " << got.error().to_string();
        EXPECT_EQ(*got, c.want) << c.text;
    }
}

// The shape of the shader definition files.
constexpr std::string_view kShaderText = R"ron(
(
    name: "GlassWindow",
    resources: [
        (
            name: "diffuseTexture",
            kind: Texture(kind: Sampler2D, fallback: White),
            binding: 0
        ),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "tint", kind: Color(r: 255, g: 255, b: 255, a: 128)),
                (name: "world", kind: Matrix4()),
            ]),
            binding: 0,
        ),
    ],
    passes: [
        (
            name: "Forward",
            draw_parameters: DrawParameters(
                cull_face: Some(Back),
                color_write: ColorMask(red: true, green: true, blue: true, alpha: true),
                stencil_test: None,
                stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Keep, write_mask: 0xFFFF_FFFF),
            ),
            vertex_shader: r#"
                void main() { gl_Position = vec4(0.0); } // "quoted"
            "#,
            fragment_shader: r#"void main() {}"#,
        ),
    ],
)
)ron";

// Walks the tree the way a loader would, through Record for fields and Variant for names with
// data. The find results are dereferenced without a check, so kShaderText must keep these fields.
TEST(RonReader, ShaderDefinitionShape) {
    auto v = parse(kShaderText);
    ASSERT_TRUE(v) << v.error().to_string();
    auto top = Record::of(*v);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->get<std::string>("name").value(), "GlassWindow");

    auto resources = top->find("resources")->as_list().value();
    ASSERT_EQ(resources.size(), 2u);
    auto texture = Variant::of(*Record::of(resources[0])->find("kind")).value();
    EXPECT_EQ(texture.name(), "Texture");
    auto tex_fields = texture.record().value();
    EXPECT_EQ(tex_fields.find("kind")->get_if<Ident>()->name, "Sampler2D");

    auto group = Variant::of(*Record::of(resources[1])->find("kind")).value();
    // PropertyGroup holds a single value, the list; items(1) takes it out before the list itself
    // is opened.
    auto params = group.items(1).value()[0].as_list().value();
    ASSERT_EQ(params.size(), 2u);
    auto color = Variant::of(*Record::of(params[0])->find("kind")).value().record().value();
    EXPECT_EQ(color.get<std::uint8_t>("a").value(), 128);
    auto matrix = Variant::of(*Record::of(params[1])->find("kind")).value();
    EXPECT_EQ(matrix.name(), "Matrix4");
    // Empty parentheses do not tell a record from a tuple, so Matrix4() has to satisfy both views:
    // no fields here, and zero items below.
    EXPECT_TRUE(matrix.record().value().fields().empty());
    EXPECT_TRUE(matrix.items(0));

    auto pass = Record::of(top->find("passes")->as_list().value()[0]).value();
    auto draw = Record::of(*pass.find("draw_parameters"), "DrawParameters").value();
    EXPECT_EQ(*draw.find("cull_face"), Value(Optional(Value(Ident{"Back"}))));
    auto stencil = Record::of(*draw.find("stencil_op"), "StencilOp").value();
    // 0xFFFF_FFFF is the largest value that fits in 32 bits, so this also checks that the range
    // test does not cut off the top.
    EXPECT_EQ(stencil.get<std::uint32_t>("write_mask").value(), 0xFFFFFFFFu);
    EXPECT_EQ(pass.get<std::string>("fragment_shader").value(), "void main() {}");
    const Value& vs = *pass.find("vertex_shader");
    EXPECT_NE(vs.get_if<std::string>()->find("// \"quoted\""), std::string::npos);
    EXPECT_EQ(vs.position.line, 28u);
}

// Attributes may repeat and their extensions add up. They belong to one document: a text without
// them starts with implicit_some off.
TEST(RonReader, ExtensionAttributes) {
    auto doc = parse_document("#![enable(implicit_some, unwrap_newtypes,)]\n#![enable(unwrap_variant_newtypes)] 1");
    ASSERT_TRUE(doc) << doc.error().to_string();
    EXPECT_TRUE(doc->extensions.implicit_some);
    EXPECT_TRUE(doc->extensions.unwrap_newtypes);
    EXPECT_TRUE(doc->extensions.unwrap_variant_newtypes);
    EXPECT_EQ(doc->value, Value(std::uint64_t{1}));
    EXPECT_FALSE(parse_document("1")->extensions.implicit_some);
}

TEST(RonReader, NestingIsLimitedTo128Levels) {
    struct Case {
        std::string_view open, close;
    };
    for (const auto& c : {Case{"[", "]"}, Case{"(", ")"}, Case{"Some(", ")"}, Case{"A(x: ", ")"}}) {
        // Builds n openings, a 1 and n closings, so the depth of the text is exactly n.
        auto nest = [&](int n) {
            std::string s;
            for (int i = 0; i < n; ++i) s += c.open;
            s += "1";
            for (int i = 0; i < n; ++i) s += c.close;
            return s;
        };
        auto ok = parse(nest(kMaxDepth));
        ASSERT_TRUE(ok) << c.open << ": " << ok.error().to_string();
        // Reader and writer must share one limit; otherwise text at the limit could be read but
        // not saved again.
        EXPECT_TRUE(write(*ok)) << c.open;
        // One level too many tests the boundary. The 100000 case needs the limit checked on the
        // way down, before recursion can use up the stack. For "Some(" the error is at column 128
        // * 5 + 4 + 1 = 645, for "[" at 129.
        for (int n : {kMaxDepth + 1, 100000}) {
            auto bad = parse(nest(n));
            ASSERT_FALSE(bad) << c.open << n;
            EXPECT_EQ(bad.error().message, "nesting deeper than 128 levels");
            // At the bracket that opens level 129.
            EXPECT_EQ(bad.error().position.column,
                      std::uint32_t(kMaxDepth * c.open.size() + c.open.find_first_of("([") + 1))
                << c.open;
        }
    }
}

// Unterminated strings, chars and comments are reported where they open, a missing token where it
// was expected, and a bad digit at the digit itself. Columns count characters, not bytes: in the
// case with a quoted two-byte letter followed by a bad byte, that byte is the sixth but the column
// is 5. A tab counts as one.
TEST(RonReader, MalformedInputs) {
    struct Case {
        std::string_view text;
        std::string_view message;
        std::string_view at;
    };
    const Case cases[] = {
        {"", "unexpected end of input", "1:1"},
        {"  // only a comment\n", "unexpected end of input", "2:1"},
        {"(a: 1", "expected `,` or `)`, found end of input", "1:6"},
        {"[1 2]", "expected `,` or `]`, found `2`", "1:4"},
        {"(a: 1,,)", "expected a field name, found `,`", "1:7"},
        {"(a: 1, 2)", "expected a field name, found `2`", "1:8"},
        {"(1, b: 2)", "expected `,` or `)`, found `:`", "1:6"},
        {"{1 2}", "expected `:`, found `2`", "1:4"},
        {"\"abc", "unterminated string", "1:1"},
        {"x /* a /* b */", "unterminated block comment", "1:3"},
        {R"("\q")", "invalid escape", "1:2"},
        {R"("\u{d800}")", "not a Unicode scalar value", "1:2"},
        {R"("\u{1234567}")", "invalid \\u escape", "1:2"},
        {R"("\xff")", "\\x escape above 0x7F", "1:2"},
        {"r#\"abc\"", "unterminated raw string", "1:1"},
        {"18446744073709551616", "integer out of range", "1:1"},
        {"-9223372036854775809", "integer out of range", "1:2"},
        {"0x1_0000_0000_0000_0000", "integer out of range", "1:3"},
        {"0b102", "invalid digit `2` in a base 2 number", "1:5"},
        {"12abc", "unexpected `a` after a number", "1:3"},
        {"1e", "expected exponent digits", "1:3"},
        {"1e999", "float out of range", "1:1"},
        {"-", "expected a number", "1:2"},
        {"''", "empty or unterminated char", "1:1"},
        {"'ab'", "expected `'` to end the char", "1:1"},
        {"Some 1", "expected `(`, found `1`", "1:6"},
        {"\xC3\xA9", "unexpected `\xC3\xA9`", "1:1"},
        {"\"\xC3\xA9\" \xFF", "invalid UTF-8", "1:5"},
        {"#![enable(foo)] 1", "unknown extension `foo`", "1:11"},
        {"#![allow(x)] 1", "expected attribute `enable`", "1:4"},
        {"()\n\t)", "unexpected text after the value", "2:2"},
    };
    for (const auto& c : cases) {
        auto got = parse(c.text);
        ASSERT_FALSE(got) << c.text;
        EXPECT_NE(got.error().message.find(c.message), std::string::npos) << c.text << " -> " << got.error().message;
        EXPECT_EQ(where(got.error()), c.at) << c.text << " -> " << got.error().message;
    }
}

// Converted through its EnumNames table below, without a codec of its own.
enum class Compare { Never, Less, LessOrEqual };

// Holds one member of each kind the generic codecs handle here. The initial values matter: a field
// left out of the text keeps them, so an absent weight is 1.0 and an absent enabled is true.
struct Pass {
    static constexpr std::string_view ron_name = "Pass";
    std::string name;
    std::uint8_t order = 0;
    float weight = 1.0f;
    std::optional<Compare> depth_test;
    std::vector<std::int32_t> ids;
    std::array<double, 3> offset{};
    bool enabled = true;
    template <class V>
    void describe(V& v) {
        v.field("name", name);
        v.field("order", order);
        v.field("weight", weight);
        v.field("depth_test", depth_test);
        v.field("ids", ids);
        v.field("offset", offset);
        v.field("enabled", enabled);
    }
    bool operator==(const Pass&) const = default;
};

// Has no ron_name, so a name before the parenthesis is an error rather than something to compare.
struct Shader {
    std::string name;
    std::vector<Pass> passes;
    template <class V>
    void describe(V& v) {
        v.field("name", name);
        v.field("passes", passes);
    }
    bool operator==(const Shader&) const = default;
};

}  // namespace ron_test

using ron_test::Compare;

template <>
struct EnumNames<Compare> {
    // The size must match the number of rows. A larger count would still compile and add an entry
    // with an empty name that maps to Never. The unknown-variant message lists the names in this
    // order.
    static constexpr std::array<std::pair<std::string_view, Compare>, 3> table{
        {{"Never", Compare::Never}, {"Less", Compare::Less}, {"LessOrEqual", Compare::LessOrEqual}}};
};

namespace ron_test {

// The first pass uses the full notation, the second relies on leniency: an optional without Some,
// omitted fields and an unknown field with nested data. Integers are accepted where a float is
// wanted, so weight: 2 gives 2.0f.
TEST(RonCodec, DescribedRecordsRoundTrip) {
    auto got = decode<Shader>(R"(
        (
            name: "s",
            passes: [
                Pass(name: "a", order: 3, weight: 2, depth_test: Some(Less), ids: [-1, 2], offset: (1, 2.5, 3)),
                (name: "b", depth_test: LessOrEqual, enabled: false, unknown: Future(x: [1])),
            ],
        ))");
    ASSERT_TRUE(got) << got.error().to_string();
    const Shader want{"s",
                      {Pass{"a", 3, 2.0f, Compare::Less, {-1, 2}, {1, 2.5, 3}, true},
                       Pass{"b", 0, 1.0f, Compare::LessOrEqual, {}, {}, false}}};
    EXPECT_EQ(*got, want);

    auto text = encode(want);
    ASSERT_TRUE(text) << text.error().to_string();
    // The search is case sensitive, so the field name "passes" does not match.
    EXPECT_EQ(text->find("Pass"), std::string::npos) << "record names are not written";
    // The optional was read without Some but is written with it, whatever form the input used.
    EXPECT_NE(text->find("depth_test: Some(LessOrEqual),"), std::string::npos);
    EXPECT_NE(text->find("offset: (1.0, 2.5, 3.0),"), std::string::npos);
    auto back = decode<Shader>(*text);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, want);
}

// The range is that of the target member: 256 is a valid integer but one above the u8 maximum of
// 255, and 1e300 fits a double but not a float. Errors inside Some(...) point at the inner value,
// here column 19.
TEST(RonCodec, TypeAndRangeErrorsPointAtTheValue) {
    struct Case {
        std::string_view text;
        std::string_view message;
        std::string_view at;
    };
    const Case cases[] = {
        {"(order: 256)", "integer out of range for u8", "1:9"},
        {"(order: -1)", "integer out of range for u8", "1:9"},
        {"(order: 1.0)", "expected an integer, found a float", "1:9"},
        {"(weight: 1e300)", "float out of range for f32", "1:10"},
        {"(name: 'c')", "expected a string, found a char", "1:8"},
        {"(depth_test: Some(less))", "unknown variant `less`, expected one of `Never`, `Less`, `LessOrEqual`", "1:19"},
        {"(depth_test: Less(1))", "variant `Less` takes no data", "1:14"},
        {"(ids: [1, \"2\"])", "expected an integer, found a string", "1:11"},
        {"(offset: (1, 2))", "expected 3 values, found 2", "1:10"},
        {"(enabled: True)", "expected a boolean, found identifier `True`", "1:11"},
        {"Shader(name: \"x\")", "expected record `Pass`, found `Shader`", "1:1"},
    };
    for (const auto& c : cases) {
        auto got = decode<Pass>(c.text);
        ASSERT_FALSE(got) << c.text;
        EXPECT_NE(got.error().message.find(c.message), std::string::npos) << c.text << " -> " << got.error().message;
        EXPECT_EQ(where(got.error()), c.at) << c.text;
    }
    // A type without a name takes none in the text.
    auto named = decode<Shader>("Shader(name: \"x\")");
    ASSERT_FALSE(named);
    EXPECT_EQ(named.error().message, "unexpected record name `Shader`");
    // A required field asked for through Record::get.
    auto v = parse("(a: 1)").value();
    // Unlike decode, which leaves a missing field at its default, get treats absence as an error.
    EXPECT_EQ(Record::of(v)->get<int>("b").error().message, "missing field `b`");
}

class RonFile : public ::testing::Test {
protected:
    // The process id keeps test programs running at the same time apart. Removing the folder first
    // clears what an earlier process with the same id may have left.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               fmt::format("ron_file_{}_{}", ::getpid(), ::testing::UnitTest::GetInstance()->random_seed());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(RonFile, SavesLoadsAndClassifiesFailures) {
    const auto path = dir_ / "map.glb.options";
    const ModelImportOptions opts{{Kind::MaterialsDirectory, "textures"}};
    ASSERT_TRUE(save_file_as(path, opts));
    EXPECT_EQ(read_file(path).value(), "(\r\n    material_search_options: MaterialsDirectory(\"textures\"),\r\n)");
    EXPECT_EQ(load_file_as<ModelImportOptions>(path).value(), opts);

    auto missing = load_file_as<ModelImportOptions>(dir_ / "none.options");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, LoadError::Kind::NotFound);

    // A folder exists but cannot be read as a file, so the kind must differ from NotFound, which
    // callers may treat as "use the defaults".
    auto unreadable = load_file(dir_);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().kind, LoadError::Kind::Unreadable);

    ASSERT_TRUE(write_file_atomic(dir_ / "bad.options", "(material_search_options: recursiveup)"));
    auto bad = load_file_as<ModelImportOptions>(dir_ / "bad.options");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, LoadError::Kind::Malformed);
    // rfind with start 0 matches only at the beginning, so this checks that the message starts
    // with the position.
    EXPECT_EQ(bad.error().message.rfind("1:27: unknown variant `recursiveup`", 0), 0u) << bad.error().message;

    // A value that cannot be written leaves the old file as it was.
    EXPECT_FALSE(save_file_as(path, ModelImportOptions{{Kind::MaterialsDirectory, "\xFF"}}));
    EXPECT_EQ(load_file_as<ModelImportOptions>(path).value(), opts);
}

// Mutated texts never crash the reader; whatever it accepts, the writer
// writes, and that text reads back to the same value.
TEST(RonFuzz, MutatedInputsNeverCrash) {
    // The seeds are well-formed and between them cover attributes, nested comments, raw strings,
    // maps, special floats and CRLF, so a few edits often land close to valid text.
    const std::string seeds[] = {
        std::string(kShaderText),
        "#![enable(implicit_some)]\n(a: [1, -2, 0x1F, 1.5e-3, inf], b: {\"k\": 'c', 2: None}, c: Some((1, \"\\u{e9}\")))",
        "ModelImportOptions(material_search_options: MaterialsDirectory(r##\"a\"#b\"##), /* x /* y */ */ s: 2.0,)",
        "(\r\n    material_search_options: RecursiveUp,\r\n)",
    };
    // Mostly characters with a meaning in the grammar, plus bytes that form invalid UTF-8 when
    // inserted singly.
    const std::string alphabet = "()[]{}:,\"'#!r/*\\ _-+.e0123456789xabSomeNn\n\xFF\xC3\xA9";
    // The fixed seed makes a failure repeat on the next run of the same build.
    std::mt19937 rng(20240611);
    // Gives an index from 0 to n - 1. n must not be 0, as n - 1 would wrap around; the loop below
    // therefore stops once the text is empty.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    std::size_t accepted = 0;
    for (int iter = 0; iter < 20000; ++iter) {
        std::string s = seeds[pick(std::size(seeds))];
        const int edits = 1 + int(pick(4));
        for (int e = 0; e < edits && !s.empty(); ++e) {
            const std::size_t at = pick(s.size());
            switch (pick(4)) {
                case 0: s[at] = alphabet[pick(alphabet.size())]; break;
                case 1: s.erase(at, 1 + pick(8)); break;
                case 2: s.insert(at, 1, alphabet[pick(alphabet.size())]); break;
                // Copies 1 to 16 characters from elsewhere in the text, fewer near its end, which
                // can produce repeated fields and deeper nesting.
                case 3: s.insert(at, s.substr(pick(s.size()), 1 + pick(16))); break;
            }
        }
        (void)decode<ModelImportOptions>(s);
        auto v = parse(s);
        if (!v) continue;
        ++accepted;
        auto text = write(*v);
        // Whatever the writer refuses, such as duplicate fields or too deep nesting, the reader
        // must have refused first.
        ASSERT_TRUE(text) << s << " -> " << text.error().to_string();
        auto again = parse(*text);
        ASSERT_TRUE(again) << *text << " -> " << again.error().to_string();
        // Comparing texts instead of values also works when the input holds a NaN, which never
        // equals itself.
        EXPECT_EQ(write(*again).value(), *text);
    }
    EXPECT_GT(accepted, 0u);  // the loop also exercised the writer
}

}  // namespace
}  // namespace quarn::ron
