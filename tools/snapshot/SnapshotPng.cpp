#include "SnapshotPng.h"

#include "common/GivenDescriptors.h"
#include "common/PrivateFiles.h"

#include <png.h>

#include <vector>

namespace SnapshotPng
{
juce::Result write (const juce::Image& image, const juce::File& file)
{
    const auto width = image.getWidth();
    const auto height = image.getHeight();
    const auto alpha = image.hasAlphaChannel();
    const auto channels = alpha ? 4 : 3;

    // Rows as the file holds them: red, green, blue and, with alpha, alpha with the
    // colour not premultiplied.
    std::vector<png_byte> pixels ((size_t) width * (size_t) height * (size_t) channels);
    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
    auto* dest = pixels.data();

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const auto colour = source.getPixelColour (x, y);
            *dest++ = colour.getRed();
            *dest++ = colour.getGreen();
            *dest++ = colour.getBlue();

            if (alpha)
                *dest++ = colour.getAlpha();
        }
    }

    png_image png {};
    png.version = PNG_IMAGE_VERSION;
    png.width = (png_uint_32) width;
    png.height = (png_uint_32) height;
    png.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png.flags = PNG_IMAGE_FLAG_FAST;

    // Encoded first, then written as the product writes every file: a plain file is
    // replaced whole, a link followed, a pipe written through.
    png_alloc_size_t size = 0;
    std::vector<png_byte> encoded;
    auto made = png_image_write_to_memory (&png, nullptr, &size, 0, pixels.data(), 0, nullptr) != 0;

    if (made)
    {
        encoded.resize (size);
        made = png_image_write_to_memory (&png, encoded.data(), &size, 0, pixels.data(), 0, nullptr) != 0;
    }

    png_image_free (&png);

    if (! made)
        return juce::Result::fail ("the picture could not be encoded");

    PrivateFiles::WriteOptions options;
    options.access = PrivateFiles::Access::usual;
    options.special = PrivateFiles::Special::writeThrough;
    options.descriptorGiven = GivenDescriptors::isGiven;
    return PrivateFiles::replaceWithData (file, encoded.data(), size, options);
}
} // namespace SnapshotPng
