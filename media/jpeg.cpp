// The JPEG reader through libjpeg (libjpeg-turbo on Debian).
#include "media/jpeg.h"

// jpeglib.h needs size_t and FILE declared before it, and jerror.h (the
// message codes) comes after it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <jerror.h>

#include <csetjmp>
#include <cstdlib>

namespace demo::tools {

namespace {

// libjpeg ends a fault by calling error_exit, whose default prints and ends
// the program: ours keeps the message and jumps back to the reader.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf back;
    std::string* reason;
    std::vector<uint8_t> row;  // one decoded colour row (here, so the jump back finds it as it was)
    bool cutShort = false;     // the data ended before the image did (libjpeg fills the rest with grey)
};
void jpegFail(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    char message[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, message);
    *e->reason = message;
    std::longjmp(e->back, 1);
}
// Warnings are not printed (a few stray bytes before a marker are common in
// camera files and harmless); data that ends early is noted and refused.
void jpegWarning(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegError*>(cinfo->err)->cutShort = true;
}

// Luminance of 8-bit R, G, B in 15-bit fixed point (weights sum to 32768), as
// libpng's rgb_to_gray uses for PNG files.
uint8_t luminance(const uint8_t* rgb) {
    return static_cast<uint8_t>((6968 * rgb[0] + 23434 * rgb[1] + 2366 * rgb[2] + 16384) >> 15);
}

}  // namespace

bool readJpeg(const std::vector<uint8_t>& file, GreyImage& out, std::string& error) {
    // What the jump back may find changed is only ever reached through
    // pointers given to libjpeg (cinfo, err) or lives in `out` and `error`.
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    cinfo.err = jpeg_std_error(&err.manager);
    err.manager.error_exit = jpegFail;
    err.manager.emit_message = jpegWarning;
    err.reason = &error;
    if (setjmp(err.back)) {
        jpeg_destroy_decompress(&cinfo);
        error = "not a readable JPEG file (" + error + ")";
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&cinfo);
        error = "a CMYK JPEG (for print); save it as RGB or grey";
        return false;
    }
    if (cinfo.image_width > MaxImageSide || cinfo.image_height > MaxImageSide ||
        uint64_t{cinfo.image_width} * cinfo.image_height > MaxImagePixels) {
        jpeg_destroy_decompress(&cinfo);
        error = "too large: " + std::to_string(cinfo.image_width) + "x" + std::to_string(cinfo.image_height) +
                " (at most 16384 a side and 100 million pixels)";
        return false;
    }
    bool stored = cinfo.jpeg_color_space != JCS_GRAYSCALE;
    cinfo.out_color_space = stored ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_start_decompress(&cinfo);
    const int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
    out.width = w;
    out.height = h;
    out.grey.assign(size_t(w) * h, 0);
    out.colour = false;
    std::vector<uint8_t>& row = err.row;
    row.resize(size_t(w) * cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        uint8_t* line = out.grey.data() + size_t(cinfo.output_scanline) * w;
        JSAMPROW rows[1] = {stored ? row.data() : line};
        jpeg_read_scanlines(&cinfo, rows, 1);
        if (!stored) continue;
        // A grey picture stored as colour carries chroma noise of a step or two.
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &row[3 * size_t(x)];
            line[x] = luminance(p);
            if (std::abs(p[0] - p[1]) > 2 || std::abs(p[1] - p[2]) > 2) out.colour = true;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (err.cutShort) {
        error = "not a readable JPEG file: it ends early";
        return false;
    }
    out.format = "JPEG";
    return true;
}

}  // namespace demo::tools
