#include "SnapshotPng.h"

#include <png.h>

#include <vector>

namespace SnapshotPng
{
bool write (const juce::Image& image, const juce::File& file)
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

    file.deleteFile();
    const auto written = png_image_write_to_file (&png, file.getFullPathName().toRawUTF8(), 0, pixels.data(), 0, nullptr) != 0;
    png_image_free (&png);
    return written;
}
} // namespace SnapshotPng
