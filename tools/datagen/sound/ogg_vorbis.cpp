/*
 * Turns float samples into a complete Ogg/Vorbis file held in memory. The samples enter the Vorbis
 * analysis in small chunks, the resulting packets go into one Ogg stream, and finished pages are
 * appended to a byte vector. The three header packets come first, and a zero-length write closes
 * the audio before the last pages are flushed.
 */
#include "tools/datagen/sound/ogg_vorbis.hpp"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include "foundation/log/fatal.hpp"

namespace datagen {

namespace {

// Any fixed value does; a random one would change the bytes every run.
constexpr int STREAM_SERIAL = 0x54617276;
constexpr int BLOCK = 1024;

void append_page(std::vector<std::uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<std::uint8_t> encode_ogg_vorbis_mono(std::span<const float> samples, long sample_rate, float quality) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 1, sample_rate, quality) != 0)
        quarn::invariant_failed("encode_ogg_vorbis_mono: the encoder takes mono at {} Hz", sample_rate);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, STREAM_SERIAL);

    std::vector<std::uint8_t> out;
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    // Flushing here ends the page after the headers, since Vorbis requires the audio packets to
    // start on a fresh page.
    ogg_page page;
    while (ogg_stream_flush(&os, &page) != 0) append_page(out, page);

    auto drain = [&] {
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet) != 0) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) != 0) append_page(out, page);
            }
        }
    };
    // 2,500 samples go in as chunks of 1,024, 1,024 and 452.
    for (std::size_t at = 0; at < samples.size(); at += BLOCK) {
        const std::size_t n = std::min<std::size_t>(BLOCK, samples.size() - at);
        float** buffer = vorbis_analysis_buffer(&vd, int(n));
        std::copy_n(samples.data() + at, n, buffer[0]);
        vorbis_analysis_wrote(&vd, int(n));
        drain();
    }
    // Writing zero samples marks the end of the input: the encoder then emits its remaining blocks
    // and puts the end-of-stream flag on the last packet.
    vorbis_analysis_wrote(&vd, 0);
    drain();
    while (ogg_stream_flush(&os, &page) != 0) append_page(out, page);

    // Cleared in reverse order of set-up, because the block refers to the DSP state and that
    // refers to vi.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

}  // namespace datagen
