#pragma once
// The resource loader of ".wav" and ".ogg" files: a generic buffer, or a
// streaming one when the file's import options say "stream".
#include "foundation/resource/resource_loader.hpp"

namespace quarn_sound {

struct SoundBufferImportOptions {
    // Load as a streaming buffer instead of a generic buffer.
    bool stream = false;

    template <class V>
    void describe(V& v) {
        v.field("stream", stream);
    }
    bool operator==(const SoundBufferImportOptions&) const = default;
};

class SoundBufferLoader final : public quarn::ResourceFormatLoader {
public:
    explicit SoundBufferLoader(SoundBufferImportOptions defaults = {}) : default_import_options_(defaults) {}

    std::vector<std::string_view> extensions() const override { return {"wav", "ogg"}; }
    quarn::Uuid data_type_uuid() const override;
    quarn::ResourceLoadResult load(const quarn::ResourceLoadContext& context) const override;
    std::unique_ptr<quarn::ImportOptions> try_load_import_settings(const std::filesystem::path& path,
                                                                   quarn::ResourceIo& io) const override;
    std::unique_ptr<quarn::ImportOptions> default_import_options() const override;

private:
    SoundBufferImportOptions default_import_options_;
};

}  // namespace quarn_sound
