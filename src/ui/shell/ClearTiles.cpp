/*
 * Keeps one flag per square tile of an ARGB picture, set when every pixel in the tile is zero. The
 * constructor scans the whole picture; later updates rescan just the tiles that the changed area
 * touches, unless the picture's size differs, which starts the grid afresh.
 */
#include "ui/shell/ClearTiles.h"

#include <cstring>

ClearTiles::ClearTiles (const juce::Image& image)
{
    update (image, image.getBounds());
}

void ClearTiles::update (const juce::Image& image, juce::Rectangle<int> area)
{
    if (! image.isValid() || image.getFormat() != juce::Image::ARGB)
    {
        *this = {};
        return;
    }

    // No columns means an empty or reset grid, which needs a full scan whatever area was passed.
    if (image.getWidth() != pictureWidth || image.getHeight() != pictureHeight || columns == 0)
    {
        pictureWidth = image.getWidth();
        pictureHeight = image.getHeight();
        columns = (pictureWidth + size - 1) / size;
        clear.assign ((size_t) (columns * ((pictureHeight + size - 1) / size)), false);
        area = image.getBounds();
    }

    area = area.getIntersection (image.getBounds());

    if (area.isEmpty())
        return;

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    for (auto row = area.getY() / size; row * size < area.getBottom(); ++row)
    {
        for (auto column = area.getX() / size; column * size < area.getRight(); ++column)
        {
            // Scanned whole even if the area covers a corner of it, since pixels outside the area
            // also decide the flag. Tiles at the right and bottom borders are cut to the picture.
            const auto tile = juce::Rectangle<int> (column * size, row * size, size, size).getIntersection (image.getBounds());
            auto isClear = true;

            for (auto y = tile.getY(); y < tile.getBottom() && isClear; ++y)
            {
                const auto* line = pixels.getPixelPointer (tile.getX(), y);

                for (auto x = 0; x < tile.getWidth(); ++x)
                {
                    juce::uint32 pixel;
                    std::memcpy (&pixel, line + x * pixels.pixelStride, sizeof (pixel));

                    if (pixel != 0)
                    {
                        isClear = false;
                        break;
                    }
                }
            }

            clear[(size_t) (row * columns + column)] = isClear;
        }
    }
}
