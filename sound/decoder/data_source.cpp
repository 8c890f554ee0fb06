/*
 * Gives the decoder one byte-stream view of two kinds of source: an open file stream, and a byte
 * vector with its own position. Each operation branches on the variant's current alternative; the
 * raw kinds stop the program in read and seek, while byte_length answers none for them. The file
 * branches leave the stream without a failure flag, so one short read or refused seek does not
 * block the operations after it.
 */
#include "sound/decoder/data_source.hpp"

#include <cstring>

#include "foundation/log/fatal.hpp"
#include "foundation/resource/resource_io.hpp"
#include "foundation/util/overloaded.hpp"

namespace quarn_sound {

namespace {

// Being noreturn, it lets the raw branches of the visit declare a result type without producing a
// value.
[[noreturn]] void raw_read() {
    quarn::stop("internal error: entered unreachable code: Raw data source does not supports Read trait!");
}
[[noreturn]] void raw_seek() {
    quarn::stop("internal error: entered unreachable code: Raw data source does not supports Seek trait!");
}

}  // namespace

std::expected<DataSource, quarn::FileError> DataSource::from_file(const std::filesystem::path& path,
                                                                  quarn::ResourceIo& io) {
    auto reader = io.open_file(path);
    if (!reader) return std::unexpected(std::move(reader).error());
    // The path is kept beside the stream because seek errors quote it and the decoder names the
    // source by it.
    return DataSource(File{path, std::move(*reader)});
}

std::size_t DataSource::read(void* out, std::size_t n) {
    return std::visit(quarn::Overloaded{
                          [&](File& f) -> std::size_t {
                              f.reader->read(static_cast<char*>(out), std::streamsize(n));
                              const auto got = std::size_t(f.reader->gcount());
                              // A short read leaves eof set; the next seek must still work.
                              if (!*f.reader) f.reader->clear();
                              return got;
                          },
                          [&](Memory& m) -> std::size_t {
                              const std::uint64_t size = m.bytes.size();
                              // A seek may have left the position past the end, where a plain
                              // subtraction would wrap to a huge count. With 100 bytes and
                              // position 110, left is 0 and the read returns 0.
                              const std::uint64_t left = m.position < size ? size - m.position : 0;
                              const std::size_t count = std::size_t(std::min<std::uint64_t>(n, left));
                              if (count > 0) std::memcpy(out, m.bytes.data() + m.position, count);
                              m.position += count;
                              return count;
                          },
                          [](Raw&) -> std::size_t { raw_read(); },
                          [](RawStreaming&) -> std::size_t { raw_read(); },
                      },
                      value_);
}

std::expected<std::uint64_t, std::string> DataSource::seek(std::int64_t offset, SeekFrom from) {
    return std::visit(
        quarn::Overloaded{
            [&](File& f) -> std::expected<std::uint64_t, std::string> {
                const auto dir = from == SeekFrom::Start ? std::ios::beg
                                 : from == SeekFrom::End ? std::ios::end
                                                         : std::ios::cur;
                // On a stream still marked as failed, seekg would do nothing and tellg would give
                // -1.
                f.reader->clear();
                f.reader->seekg(offset, dir);
                const auto pos = f.reader->tellg();
                if (!*f.reader || pos < 0) {
                    f.reader->clear();
                    return std::unexpected("invalid seek in " + f.path.string());
                }
                return std::uint64_t(pos);
            },
            [&](Memory& m) -> std::expected<std::uint64_t, std::string> {
                const std::int64_t base = from == SeekFrom::Start ? 0
                                          : from == SeekFrom::End ? std::int64_t(m.bytes.size())
                                                                  : std::int64_t(m.position);
                std::int64_t target = 0;
                // The end is no limit here: with 100 bytes, an offset of 10 from End gives
                // position 110. On an error the position stays where it was.
                if (__builtin_add_overflow(base, offset, &target) || target < 0)
                    return std::unexpected(std::string("invalid seek to a negative or overflowing position"));
                m.position = std::uint64_t(target);
                return m.position;
            },
            [](Raw&) -> std::expected<std::uint64_t, std::string> { raw_seek(); },
            [](RawStreaming&) -> std::expected<std::uint64_t, std::string> { raw_seek(); },
        },
        value_);
}

bool DataSource::is_seekable() const {
    return std::holds_alternative<File>(value_) || std::holds_alternative<Memory>(value_);
}

std::optional<std::uint64_t> DataSource::byte_length() {
    if (auto* m = std::get_if<Memory>(&value_)) return m->bytes.size();
    auto* f = std::get_if<File>(&value_);
    if (!f) return std::nullopt;
    auto& in = *f->reader;
    in.clear();
    // The length is found by going to the end, so the old place is noted first and restored after;
    // Decoder::create asks for the length when the library has already read from this stream.
    const auto here = in.tellg();
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    in.seekg(here);
    if (!in || here < 0 || end < 0) {
        in.clear();
        return std::nullopt;
    }
    return std::uint64_t(end);
}

}  // namespace quarn_sound
