// A state slot's picture: any bytes in the PNG file beside a slot. The decoder must refuse what is
// not a whole, valid PNG within the frame's size, and hand back exactly width x height pixels for
// what it takes. A second decode of the same bytes must agree (no state kept between files).
// Input: the file.

#include <cstdint>
#include <cstdlib>

#include "frontend/png_image.h"
#include "fuzz_support.h"
#include "machine/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    std::optional<PngImage::Image> image = PngImage::decode(bytes, Machine::FRAME_WIDTH, Machine::FRAME_HEIGHT);
    if (!image)
        return 0;
    if (image->width <= 0 || image->height <= 0 || image->width > Machine::FRAME_WIDTH ||
        image->height > Machine::FRAME_HEIGHT)
        Fuzz::fail("a picture outside the frame's size was taken");
    if (image->pixels.size() != size_t(image->width) * size_t(image->height))
        Fuzz::fail("the pixels are not width x height");
    std::optional<PngImage::Image> again = PngImage::decode(bytes, Machine::FRAME_WIDTH, Machine::FRAME_HEIGHT);
    if (!again || again->pixels != image->pixels)
        Fuzz::fail("the same bytes decoded twice differ");
    return 0;
}
