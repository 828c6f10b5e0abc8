/*
 * Moves images between files and memory. Output is encoded completely in memory, then written
 * through a temporary file, so an encoding fault never touches the disk. Input is a whole file
 * already in memory: its first bytes choose the PNG, PGM or JPEG reader, and each fills the same
 * 8-bit grey image. libpng reports a fault by jumping back to the setjmp point of the function
 * that called it, which frees the libpng structures there.
 */
#include "media/image.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "media/jpeg.h"
#include "platform/os.h"
#include "platform/platform.h"

namespace demo::tools {

bool writeFileAtomic(const std::string& path, const void* data, size_t size) {
    // The temporary file sits beside the target, so replacing it stays within one folder.
    std::string temp = path + ".partial";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose writes out what is still buffered, so a full disk may show only here. It stands first
    // in the expression so that the file is closed even after a short write.
    ok = (std::fclose(f) == 0) && ok;
    if (ok && os::replaceFile(temp, path)) return true;
    // The clean-up may change errno, and the caller is to see why the write or the replacement
    // failed.
    int saved = errno;
    std::remove(temp.c_str());
    errno = saved;
    return false;
}

bool readFile(const std::string& path, std::vector<uint8_t>& out, size_t limit) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out.insert(out.end(), buf, buf + n);
        // The limit is tested after each block is added, so `out` can pass it by up to 65536 bytes
        // before the read is refused. A file of exactly `limit` bytes is accepted.
        if (out.size() > limit) {
            std::fclose(f);
            errno = EFBIG;
            return false;
        }
    }
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// `dac6` must reach the highest index used: pixel value 255 reads entries 765 to 767.
RgbImage fromIndexed(const uint8_t* pixels, int width, int height, const uint8_t* dac6) {
    RgbImage img{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    for (int i = 0; i < width * height; ++i)
        for (int c = 0; c < 3; ++c) img.rgb[3 * i + c] = host::dacTo8(dac6[3 * pixels[i] + c]);
    return img;
}

namespace {
void pngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void pngFlush(png_structp) {}

struct ReadState {
    const std::vector<uint8_t>* file;
    size_t at;
};
void pngRead(png_structp png, png_bytep data, png_size_t length) {
    auto* s = static_cast<ReadState*>(png_get_io_ptr(png));
    // png_error does not return, so the copy below never runs past the file. readPng compares this
    // exact text, so change both together.
    if (s->at + length > s->file->size()) png_error(png, "it ends early");
    std::memcpy(data, s->file->data() + s->at, length);
    s->at += length;
}
// libpng's own handlers print "libpng error: ..." before ours: these keep
// the reason for our one line (in the string the error pointer names, if
// any) and jump back, and drop warnings, which change nothing we read.
void pngError(png_structp png, png_const_charp message) {
    // writePng passes no string, so there the reason is dropped and the caller gets only false.
    if (auto* reason = static_cast<std::string*>(png_get_error_ptr(png))) *reason = message;
    png_longjmp(png, 1);
}
void pngQuiet(png_structp, png_const_charp) {}
}  // namespace

bool writePng(const std::string& path, const RgbImage& image) {
    std::vector<uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngQuiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);  // nothing when png is null too
        return false;
    }
    // A fault in any libpng call below comes back here, so this point must be set before them.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &bytes, pngWrite, pngFlush);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The level trades file size against time; the pixels are the same at any level.
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, const_cast<png_bytep>(image.rgb.data() + size_t(y) * image.width * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return writeFileAtomic(path, bytes.data(), bytes.size());
}

namespace {
bool readPng(const std::vector<uint8_t>& file, GreyImage& out, std::string& error) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, pngError, pngQuiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);  // nothing when png is null too
        error = "out of memory";
        return false;
    }
    // No local object may change between setjmp and a jump back to it (its
    // value would be undefined there, and a vector's buffer would leak), so
    // rows are read one at a time straight into `out`.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = error == "it ends early" ? "not a readable PNG file: it ends early"
                                         : "not a readable PNG file (" + error + ")";
        return false;
    }
    // Reading starts at byte 0, signature included, because the format check in readGreyImage
    // consumes nothing.
    ReadState state{&file, 0};
    png_set_read_fn(png, &state, pngRead);
    png_set_user_limits(png, MaxImageSide, MaxImageSide);
    png_read_info(png, info);
    // The side limits alone would let through 16384 x 16384, about 268 million pixels. The product
    // is taken in 64 bits and tested before the image buffer is allocated.
    if (uint64_t{png_get_image_width(png, info)} * png_get_image_height(png, info) > MaxImagePixels)
        png_error(png, "more pixels than the 100 million this reads");
    // These steps bring every kind of PNG to one byte a pixel: palettes and low bit depths are
    // expanded, 16-bit samples cut to 8, and alpha dropped. Palette files count as colour below
    // because expanding makes them RGB.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_byte type = png_get_color_type(png, info);
    if (type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_RGB_ALPHA || type == PNG_COLOR_TYPE_PALETTE)
        png_set_rgb_to_gray_fixed(png, 1, -1, -1);
    // Gives 7 passes for an interlaced file and 1 otherwise. It must come before
    // png_read_update_info, which fixes the row layout.
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    int w = static_cast<int>(png_get_image_width(png, info));
    int h = static_cast<int>(png_get_image_height(png, info));
    size_t rowBytes = png_get_rowbytes(png, info);
    // Rows are decoded straight into `out.grey` at a stride of w bytes, so a wider row would
    // overrun its place.
    if (rowBytes != size_t(w)) png_error(png, "unexpected layout");
    out.width = w;
    out.height = h;
    out.grey.assign(size_t(w) * h, 0);
    // Each pass fills in more pixels of the same rows, so the buffer must keep its contents
    // between passes.
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < h; ++y) png_read_row(png, out.grey.data() + size_t(y) * w, nullptr);
    out.colour = png_get_rgb_to_gray_status(png) != 0;  // some pixel was not grey
    out.format = "PNG";
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}


// Skips white space and '#' comments in a PGM header.
bool pgmNumber(const std::vector<uint8_t>& f, size_t& at, long& value) {
    for (;;) {
        while (at < f.size() && std::strchr(" \t\r\n", f[at])) ++at;
        if (at < f.size() && f[at] == '#') {
            while (at < f.size() && f[at] != '\n') ++at;
            continue;
        }
        break;
    }
    if (at >= f.size() || f[at] < '0' || f[at] > '9') return false;
    value = 0;
    while (at < f.size() && f[at] >= '0' && f[at] <= '9') {
        value = value * 10 + (f[at++] - '0');
        // Stopping here keeps the arithmetic far from overflow: the largest value ever multiplied
        // is 1000000, giving at most 10000009.
        if (value > 1000000) return false;
    }
    return true;
}

bool readPgm(const std::vector<uint8_t>& f, GreyImage& out, std::string& error) {
    size_t at = 2;
    long w, h, maxval;
    // The order matters: w * h is formed only once both sides are known to be within 16384, so it
    // fits even a 32-bit long. Requiring a byte after maxval keeps `at` within the file after the
    // step below, so the size subtraction cannot wrap.
    if (!pgmNumber(f, at, w) || !pgmNumber(f, at, h) || !pgmNumber(f, at, maxval) || at >= f.size() || w <= 0 ||
        h <= 0 || w > MaxImageSide || h > MaxImageSide || w * h > MaxImagePixels || maxval <= 0 || maxval > 65535) {
        error = "malformed PGM header";
        return false;
    }
    ++at;  // the single white-space byte before the raster
    size_t bytesPer = maxval > 255 ? 2 : 1;
    size_t need = size_t(w) * size_t(h) * bytesPer;
    if (f.size() - at < need) {
        error = "truncated PGM raster";
        return false;
    }
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    out.grey.resize(size_t(w) * h);
    for (size_t i = 0; i < out.grey.size(); ++i) {
        // Two-byte samples have the high byte first. Adding half of maxval rounds to nearest: with
        // maxval 100, a sample of 50 gives (12750 + 50) / 100 = 128.
        long v = bytesPer == 2 ? (f[at + 2 * i] << 8 | f[at + 2 * i + 1]) : f[at + i];
        out.grey[i] = static_cast<uint8_t>((v * 255 + maxval / 2) / maxval);
    }
    out.colour = false;
    out.format = "PGM";
    return true;
}
}  // namespace

// The content alone decides the format, and each length test guards the bytes compared after it,
// so an empty or tiny file falls through to the error.
bool readGreyImage(const std::vector<uint8_t>& file, GreyImage& out, std::string& error) {
    static const uint8_t pngMagic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() >= 8 && std::memcmp(file.data(), pngMagic, 8) == 0) return readPng(file, out, error);
    if (file.size() >= 2 && file[0] == 'P' && file[1] == '5') return readPgm(file, out, error);
    if (file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF) return readJpeg(file, out, error);
    error = "not a PNG, JPEG or binary PGM file";
    return false;
}

}  // namespace demo::tools
