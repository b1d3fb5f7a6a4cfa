/*
 * Converts between pixels and PNG bytes through libpng, entirely in memory: writes append to a
 * byte vector, and reads pull from a span through a cursor. Each public function creates libpng's
 * structs and hands them to a helper that sets the setjmp landing point and makes every libpng
 * call, then destroys the structs on either outcome. The error callback stores libpng's message in
 * the caller's string before jumping back. Decoding normalises every input to 8-bit RGBA rows and
 * then packs each pixel as 0xAARRGGBB.
 */
#include "frontend/png_image.h"

#include <csetjmp>
#include <cstring>
#include <png.h>

namespace PngImage {

namespace {

constexpr size_t SIGNATURE_BYTES = 8;
// A damaged file may claim huge chunks; libpng stops at this much memory for any one chunk.
constexpr png_alloc_size_t MAX_CHUNK_BYTES = 1 << 20;

// libpng reports failures by long-jumping: the message is kept and the jump unwinds to the
// setjmp in the caller, in whose frame nothing with a destructor is created after it.
void on_error(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    // Never returns: control resumes at the setjmp in write_all or read_all, which then returns
    // false.
    png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

// libpng's write callback: each piece of output is appended in turn, so `out` ends up holding the
// whole file.
void append_bytes(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void no_flush(png_structp) {}

struct Reader {
    std::span<const uint8_t> bytes;
    size_t at = 0;
};
void read_bytes(png_structp png, png_bytep data, size_t length) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    // Comparing against what remains keeps `at` within the span; a short file becomes a libpng
    // error, which long-jumps out.
    if (length > r->bytes.size() - r->at)
        png_error(png, "the file ends early");
    std::memcpy(data, r->bytes.data() + r->at, length);
    r->at += length;
}

bool write_all(png_structp png, png_infop info, int width, int height, const std::vector<png_bytep>& rows,
               std::vector<png_text>& chunks, std::vector<uint8_t>& out) {
    // setjmp returns 0 on the first pass and nonzero when on_error jumps back here; the caller
    // then clears `out`.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, &out, append_bytes, no_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!chunks.empty())
        png_set_text(png, info, chunks.data(), static_cast<int>(chunks.size()));
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, nullptr);
    return true;
}

// Reads the header, checks the size against the limits, and sets the transforms to 8-bit RGBA.
// Returns false on any failure; `rgba` receives the pixels through `rows`.
bool read_all(png_structp png, png_infop info, Reader& reader, int max_width, int max_height, Image& image,
              std::vector<uint8_t>& rgba, std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &reader, read_bytes);
    // With these limits set, libpng rejects a header larger than the caller allows as it reads it.
    png_set_user_limits(png, static_cast<png_uint_32>(max_width), static_cast<png_uint_32>(max_height));
    png_set_chunk_malloc_max(png, MAX_CHUNK_BYTES);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    // A zero width or height would give an empty image; both bounds are also checked here, not
    // left to libpng alone.
    if (width == 0 || height == 0 || width > png_uint_32(max_width) || height > png_uint_32(max_height))
        return false;
    png_set_expand(png); // palette and low-depth grey to 8 bits, tRNS to alpha
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    // After expansion and grey-to-RGB, a 0xFF filler is added where no alpha exists, so every
    // pixel ends as four bytes: R, G, B, A.
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Guards the four-bytes-a-pixel layout the row pointers below assume: for example, a width of
    // 100 must give 400 row bytes.
    if (png_get_rowbytes(png, info) != size_t{width} * 4)
        return false;
    // Holds the whole image: for example, 320 x 240 needs 307,200 bytes, with row y starting at y
    // * 1280.
    rgba.resize(size_t{width} * height * 4);
    rows.resize(height);
    for (size_t y = 0; y < height; y++)
        rows[y] = &rgba[y * width * 4];
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    png_textp text = nullptr;
    int count = png_get_text(png, info, &text, nullptr);
    // A key or text that libpng left null becomes an empty string; text_length keeps the text's
    // length exact.
    for (int i = 0; i < count; i++)
        image.text.emplace_back(text[i].key ? text[i].key : "",
                                text[i].text ? std::string(text[i].text, text[i].text_length) : "");
    return true;
}

} // namespace

std::optional<std::string> encode_rgb(int width, int height, std::span<const uint8_t> rgb, std::vector<uint8_t>& out,
                                      const TextChunks& text) {
    // Also refuses a span that is not exactly three bytes a pixel: for example, 2 x 2 needs 12
    // bytes.
    if (width <= 0 || height <= 0 || rgb.size() != size_t(width) * size_t(height) * 3)
        return "the picture's size does not match its pixels";
    // One pointer a row into the caller's buffer, width * 3 bytes apart; no pixels are copied.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (size_t y = 0; y < rows.size(); y++)
        rows[y] = const_cast<png_bytep>(&rgb[y * size_t(width) * 3]);
    std::vector<png_text> chunks(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
        chunks[i].key = const_cast<char*>(text[i].first.c_str());
        chunks[i].text = const_cast<char*>(text[i].second.c_str());
        chunks[i].text_length = text[i].second.size();
    }
    std::string error;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_error, on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    out.clear();
    bool ok = info && write_all(png, info, width, height, rows, chunks, out);
    png_destroy_write_struct(&png, &info);
    if (!ok) {
        out.clear();
        // An empty message means libpng never reported one, as happens when a struct could not be
        // created.
        return error.empty() ? "out of memory" : error;
    }
    return std::nullopt;
}

std::optional<Image> decode(std::span<const uint8_t> bytes, int max_width, int max_height) {
    if (bytes.size() < SIGNATURE_BYTES || png_sig_cmp(bytes.data(), 0, SIGNATURE_BYTES) != 0)
        return std::nullopt;
    std::string error;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, on_error, on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    Reader reader{bytes};
    Image image;
    std::vector<uint8_t> rgba;
    std::vector<png_bytep> rows;
    // The vectors live here, outside read_all's setjmp frame, so a long jump never skips their
    // destructors.
    bool ok = info && read_all(png, info, reader, max_width, max_height, image, rgba, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok)
        return std::nullopt;
    // Packs each RGBA quadruple: bytes R=0x12, G=0x34, B=0x56, A=0xFF give 0xFF123456.
    image.pixels.resize(size_t(image.width) * size_t(image.height));
    for (size_t i = 0; i < image.pixels.size(); i++) {
        const uint8_t* p = &rgba[4 * i];
        image.pixels[i] = uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }
    return image;
}

} // namespace PngImage
