/*
 * Fills a GlFunctions table with lambdas that write to the current Recorder and answer from its
 * fields, so that a GlGraphicsServer can be driven with no driver present. The lambdas capture
 * nothing and find their state through one global pointer, so a Scope must be alive whenever an
 * entry is called. A macro first gives the entries a default that logs and returns a zero value,
 * then those that must produce output or read through a pointer are replaced. Tests change the
 * recorder's settings, act on the server and read the log with take.
 */
#pragma once
// A GL function table that records every call as text ("BindTexture(3553,
// 7)") and answers queries from settings, so the server runs without a
// context and tests read exactly which GL calls a change issued.
#include <epoxy/gl.h>
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "graphics_gl/gl_functions.hpp"
#include "graphics_gl/server.hpp"

namespace quarn_gl::gl_recorder {

struct Recorder {
    std::vector<std::string> calls;
    // One counter serves buffers, textures, shaders, programs and the rest, so a number in the log
    // points to one object whatever its kind. It starts at 1 because GL uses 0 for no object.
    gl::Uint next_name = 1;
    // Gen* and Create* answer 0.
    bool refuse_names = false;
    std::string version = "4.6 (Core Profile) Mesa";
    std::vector<std::string> extensions{"GL_KHR_debug"};
    // A name that is not in the map is answered with 0, because the lookup inserts a zero entry.
    std::map<gl::Enum, gl::Int> integers{{GL_MAX_UNIFORM_BLOCK_SIZE, 65536}, {GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, 256}};
    gl::Float max_lod_bias = 15.0f;
    bool refuse_map = false;
    // This storage is handed out whatever offset and length are asked for, so writes through the
    // mapping must stay within its 1024 bytes unless a test enlarges it. The 0xAB fill makes
    // untouched bytes stand out.
    std::vector<std::uint8_t> mapped = std::vector<std::uint8_t>(1024, 0xAB);
    gl::Uint query_available = 0;
    gl::Uint query_result = 0;
    // Owns the text that GetString returns for the extension list. It is rebuilt on each such
    // query, so a pointer from an earlier one may go stale.
    std::string joined_extensions;
    std::string vendor = "Mesa";
    std::string renderer = "AMD Radeon";
    gl::Enum framebuffer_status = GL_FRAMEBUFFER_COMPLETE;
    gl::Enum wait_result = GL_ALREADY_SIGNALED;
    // What a compile or link reports; "compile" fails when the text holds
    // `broken_marker`.
    std::string broken_marker = "BROKEN";
    std::string compile_log;
    bool link_ok = true;
    // Verdict per shader name, set when the source arrives and read by the status query.
    std::map<gl::Uint, bool> compiled;

    // Leaves the log empty, so the next take holds only the calls made since this one.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
};

// Returns a reference so that Scope can swap the pointer itself. It is null until a Scope exists,
// and the table entries do not test for that.
inline Recorder*& current() {
    static Recorder* recorder = nullptr;
    return recorder;
}

template <class T>
std::string arg_text(T v) {
    // Text has to be caught before the general pointer cases, or it would be logged as an address.
    // Other const pointers become numbers, which suits GL calls that pass a buffer offset as a
    // pointer: offset 12 reads as 12. Writable pointers become the word out, since their addresses
    // change from run to run. Integers are widened so that byte-sized types print as numbers
    // rather than characters; a 64-bit value with all bits set reads as -1.
    if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) return fmt::format("{:?}", std::string_view(v ? v : ""));
    else if constexpr (std::is_pointer_v<T> && std::is_const_v<std::remove_pointer_t<T>>)
        return fmt::format("{}", reinterpret_cast<std::uintptr_t>(v));
    else if constexpr (std::is_pointer_v<T>) return "out";
    else if constexpr (std::is_floating_point_v<T>) return fmt::format("{}", v);
    else return fmt::format("{}", static_cast<std::int64_t>(v));
}

// The text a call is recorded as.
template <class... A>
std::string call(std::string_view name, A... args) {
    std::string text(name);
    text += "(";
    // The fold goes from left to right and clears this flag after the first argument, so a comma
    // precedes only the later ones. With no arguments the result is just the name and a pair of
    // brackets.
    bool first = true;
    ((text += (first ? "" : ", ") + arg_text(args), first = false), ...);
    return text + ")";
}

template <class R, class... A>
R record(const char* name, A... args) {
    current()->calls.push_back(call(name, args...));
    if constexpr (!std::is_void_v<R>) return R{};
}

inline GlFunctions functions() {
    GlFunctions f;
#define QUARN_GL_RECORD(result, name, params, args) \
    f.name = [](auto... a) -> result { return record<result>(#name, a...); };
    // This must come before the assignments below, which overwrite some of the entries it sets.
    QUARN_GL_FUNCTIONS(QUARN_GL_RECORD)
#undef QUARN_GL_RECORD
    f.GetString = [](gl::Enum name) -> const gl::Ubyte* {
        Recorder& r = *current();
        r.calls.push_back(call("GetString", name));
        if (name == GL_VERSION) return reinterpret_cast<const gl::Ubyte*>(r.version.c_str());
        if (name == GL_VENDOR) return reinterpret_cast<const gl::Ubyte*>(r.vendor.c_str());
        if (name == GL_RENDERER) return reinterpret_cast<const gl::Ubyte*>(r.renderer.c_str());
        // Any name other than the three above is answered with the extension list.
        r.joined_extensions = fmt::format("{}", fmt::join(r.extensions, " "));
        return reinterpret_cast<const gl::Ubyte*>(r.joined_extensions.c_str());
    };
    f.GetStringi = [](gl::Enum name, gl::Uint i) -> const gl::Ubyte* {
        Recorder& r = *current();
        r.calls.push_back(call("GetStringi", name, i));
        // An index past the end throws instead of reading beyond the list.
        return reinterpret_cast<const gl::Ubyte*>(r.extensions.at(i).c_str());
    };
    // The extension count is taken from the list itself, so it stays in step with GetStringi when
    // a test changes the extensions.
    f.GetIntegerv = [](gl::Enum name, gl::Int* out) {
        Recorder& r = *current();
        r.calls.push_back(call("GetIntegerv", name));
        *out = name == GL_NUM_EXTENSIONS ? gl::Int(r.extensions.size()) : r.integers[name];
    };
    f.GetFloatv = [](gl::Enum name, gl::Float* out) {
        current()->calls.push_back(call("GetFloatv", name));
        *out = current()->max_lod_bias;
    };
    // Being static, it can be used by the lambdas below without a capture.
    static constexpr auto gen = [](const char* what, gl::Sizei n, gl::Uint* out) {
        Recorder& r = *current();
        r.calls.push_back(call(what, n));
        for (gl::Sizei i = 0; i < n; ++i) out[i] = r.refuse_names ? 0 : r.next_name++;
    };
    f.GenBuffers = [](gl::Sizei n, gl::Uint* out) { gen("GenBuffers", n, out); };
    f.GenVertexArrays = [](gl::Sizei n, gl::Uint* out) { gen("GenVertexArrays", n, out); };
    f.GenQueries = [](gl::Sizei n, gl::Uint* out) { gen("GenQueries", n, out); };
    f.GenTextures = [](gl::Sizei n, gl::Uint* out) { gen("GenTextures", n, out); };
    f.GenSamplers = [](gl::Sizei n, gl::Uint* out) { gen("GenSamplers", n, out); };
    f.GenFramebuffers = [](gl::Sizei n, gl::Uint* out) { gen("GenFramebuffers", n, out); };
    // Logs the first name only, as the other Delete entries taking an array do, so the array must
    // hold at least one.
    f.DeleteFramebuffers = [](gl::Sizei, const gl::Uint* ids) {
        current()->calls.push_back(call("DeleteFramebuffers", *ids));
    };
    f.CheckFramebufferStatus = [](gl::Enum target) -> gl::Enum {
        current()->calls.push_back(call("CheckFramebufferStatus", target));
        return current()->framebuffer_status;
    };
    // Reads four values, so it suits parameters such as a swizzle or a border colour and not a
    // single integer.
    f.TexParameteriv = [](gl::Enum target, gl::Enum name, const gl::Int* v) {
        current()->calls.push_back(call("TexParameteriv", target, name, v[0], v[1], v[2], v[3]));
    };
    // The buffers are joined into one quoted argument: two colour attachments give DrawBuffers(2,
    // "36064 36065").
    f.DrawBuffers = [](gl::Sizei n, const gl::Enum* buffers) {
        std::string list;
        for (gl::Sizei i = 0; i < n; ++i) list += (i ? " " : "") + std::to_string(buffers[i]);
        current()->calls.push_back(call("DrawBuffers", n, list.c_str()));
    };
    f.ClearBufferfv = [](gl::Enum buffer, gl::Int i, const gl::Float* v) {
        // A colour clear points to four floats, but a depth clear to one, so reading four for both
        // would run past the caller's value.
        if (buffer == GL_COLOR) current()->calls.push_back(call("ClearBufferfv", buffer, i, v[0], v[1], v[2], v[3]));
        else current()->calls.push_back(call("ClearBufferfv", buffer, i, v[0]));
    };
    f.ClearBufferiv = [](gl::Enum buffer, gl::Int i, const gl::Int* v) {
        current()->calls.push_back(call("ClearBufferiv", buffer, i, v[0]));
    };
    f.ClearBufferuiv = [](gl::Enum buffer, gl::Int i, const gl::Uint* v) {
        current()->calls.push_back(call("ClearBufferuiv", buffer, i, v[0], v[1], v[2], v[3]));
    };
    f.FenceSync = [](gl::Enum condition, gl::Bitfield flags) -> gl::Sync {
        current()->calls.push_back(call("FenceSync", condition, flags));
        // Its address serves as a handle that is not null; nothing here reads through it.
        static int fence;
        return reinterpret_cast<gl::Sync>(&fence);
    };
    f.ClientWaitSync = [](gl::Sync, gl::Bitfield flags, gl::Uint64 timeout) -> gl::Enum {
        current()->calls.push_back(call("ClientWaitSync", flags, timeout));
        return current()->wait_result;
    };
    f.DeleteSync = [](gl::Sync) { current()->calls.push_back(call("DeleteSync")); };
    f.DeleteBuffers = [](gl::Sizei, const gl::Uint* ids) { current()->calls.push_back(call("DeleteBuffers", *ids)); };
    f.DeleteVertexArrays = [](gl::Sizei, const gl::Uint* ids) {
        current()->calls.push_back(call("DeleteVertexArrays", *ids));
    };
    f.DeleteTextures = [](gl::Sizei, const gl::Uint* ids) { current()->calls.push_back(call("DeleteTextures", *ids)); };
    f.DeleteSamplers = [](gl::Sizei, const gl::Uint* ids) { current()->calls.push_back(call("DeleteSamplers", *ids)); };
    // Logs whether there was data instead of its address, which would differ between runs.
    f.BufferData = [](gl::Enum target, gl::Sizeiptr size, const void* data, gl::Enum usage) {
        current()->calls.push_back(call("BufferData", target, size, data ? "data" : "none", usage));
    };
    f.BufferSubData = [](gl::Enum target, gl::Intptr offset, gl::Sizeiptr size, const void*) {
        current()->calls.push_back(call("BufferSubData", target, offset, size));
    };
    f.MapBufferRange = [](gl::Enum target, gl::Intptr offset, gl::Sizeiptr length, gl::Bitfield access) -> void* {
        Recorder& r = *current();
        r.calls.push_back(call("MapBufferRange", target, offset, length, access));
        return r.refuse_map ? nullptr : r.mapped.data();
    };
    f.GetQueryObjectuiv = [](gl::Uint id, gl::Enum name, gl::Uint* out) {
        Recorder& r = *current();
        r.calls.push_back(call("GetQueryObjectuiv", id, name));
        *out = name == GL_QUERY_RESULT_AVAILABLE ? r.query_available : r.query_result;
    };
    f.ObjectLabel = [](gl::Enum identifier, gl::Uint name, gl::Sizei length, const gl::Char* label) {
        // The text is cut by the length given, so it needs no terminator, and the length must not
        // be negative.
        const std::string text(label, std::size_t(length));
        current()->calls.push_back(call("ObjectLabel", identifier, name, text.c_str()));
    };
    f.PushDebugGroup = [](gl::Enum source, gl::Uint id, gl::Sizei length, const gl::Char* message) {
        const std::string text(message, std::size_t(length));
        current()->calls.push_back(call("PushDebugGroup", source, id, text.c_str()));
    };
    // The logging call returns 0, so the sum is simply the new name.
    f.CreateProgram = []() -> gl::Uint { return record<gl::Uint>("CreateProgram") + current()->next_name++; };
    f.CreateShader = [](gl::Enum stage) -> gl::Uint {
        return record<gl::Uint>("CreateShader", stage) + (current()->refuse_names ? 0 : current()->next_name++);
    };
    f.ShaderSource = [](gl::Uint shader, gl::Sizei, const gl::Char* const* text, const gl::Int* length) {
        Recorder& r = *current();
        r.calls.push_back(call("ShaderSource", shader));
        // Compilation is decided here from the first string alone, which means that a length must
        // be passed with it. A shader fails when that text contains the marker.
        r.compiled[shader] = std::string_view(text[0], std::size_t(length[0])).find(r.broken_marker) == std::string_view::npos;
    };
    f.GetShaderiv = [](gl::Uint shader, gl::Enum name, gl::Int* out) {
        Recorder& r = *current();
        r.calls.push_back(call("GetShaderiv", shader, name));
        *out = name == GL_COMPILE_STATUS ? gl::Int(r.compiled[shader]) : gl::Int(r.compile_log.size() + 1);
    };
    // The query above reports the log size plus 1 for the terminator, as GL does, and one place is
    // held back again here: a log of 3 characters is announced as 4 and 3 are copied. This entry
    // adds no line to calls.
    f.GetShaderInfoLog = [](gl::Uint, gl::Sizei size, gl::Sizei* written, gl::Char* log) {
        const std::string& text = current()->compile_log;
        *written = gl::Sizei(std::min<std::size_t>(text.size(), std::size_t(size - 1)));
        std::copy_n(text.data(), *written, log);
    };
    f.GetProgramiv = [](gl::Uint program, gl::Enum name, gl::Int* out) {
        current()->calls.push_back(call("GetProgramiv", program, name));
        *out = name == GL_LINK_STATUS ? gl::Int(current()->link_ok) : 0;
    };
    return f;
}

// Installs a recorder for its lifetime and makes servers over it.
struct Scope {
    Recorder recorder;
    Recorder* previous;
    // The recorder is declared before previous, so it is already constructed when its address is
    // installed. Keeping the old pointer lets scopes nest, provided they end in reverse order.
    Scope() : previous(std::exchange(current(), &recorder)) {}
    ~Scope() { current() = previous; }
    // The global pointer holds the address of the member recorder, so a copied or moved scope
    // would leave it pointing to the wrong one.
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    std::shared_ptr<GlGraphicsServer> server(bool named_objects = false, GlKind kind = GlKind::OpenGL) {
        auto made = GlGraphicsServer::with_functions(functions(), kind, named_objects);
        // Drops the calls made during construction, so a test sees only what it causes itself.
        // Settings read at start-up, such as the version, have to be changed before the server is
        // made.
        recorder.calls.clear();
        return made;
    }
    std::vector<std::string> take() { return recorder.take(); }
};

}  // namespace quarn_gl::gl_recorder
