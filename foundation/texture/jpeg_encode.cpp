/*
 * Compresses RGB pixels in memory to JPEG bytes and turns library errors into an error string.
 * encode_jpeg_rgb checks the size, sets the jump target and runs compress; a fatal library error
 * goes through on_error, which jumps back with the message.
 */
#include "foundation/texture/jpeg_encode.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace quarn {
namespace {

struct ErrorManager {
    // Must stay the first member: the library hands back a pointer to base, and on_error casts it
    // to the whole struct.
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void on_error(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    // The library requires that error_exit does not return to it, hence the jump; its 1 makes
    // setjmp yield non-zero.
    std::longjmp(err->jump, 1);
}

// Runs the whole compression; its locals hold no destructors, so the long
// jump of an error leaves nothing behind but the output buffer.
bool compress(j_compress_ptr cinfo, const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height, int quality,
              unsigned char** out, unsigned long* out_size) {
    jpeg_mem_dest(cinfo, out, out_size);
    cinfo->image_width = width;
    cinfo->image_height = height;
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    // Needs in_color_space set beforehand, and resets the sampling factors, so the loop below has
    // to follow it.
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    for (int i = 0; i < cinfo->num_components; ++i) {
        cinfo->comp_info[i].h_samp_factor = 1;
        cinfo->comp_info[i].v_samp_factor = 1;
    }
    jpeg_start_compress(cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline, which ends the loop. With width 4, row 2 starts
    // at byte 2 * 4 * 3 = 24.
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + std::size_t(cinfo->next_scanline) * width * 3);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg_rgb(std::span<const std::uint8_t> rgb,
                                                                      std::uint32_t width, std::uint32_t height,
                                                                      int quality) {
    // Checked separately because a zero size would match an empty span in the next test.
    if (width == 0 || height == 0) return std::unexpected(std::string("empty image"));
    if (rgb.size() != std::size_t(width) * height * 3)
        return std::unexpected(std::string("pixel data does not match the size"));
    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = on_error;
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    // Yields 0 when first passed and 1 after an error. It has to precede jpeg_create_compress,
    // which can already raise one.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(out);
        return std::unexpected(std::string(err.message));
    }
    jpeg_create_compress(&cinfo);
    compress(&cinfo, rgb.data(), width, height, quality, &out, &out_size);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> bytes(out, out + out_size);
    std::free(out);
    return bytes;
}

}  // namespace quarn
