/*
 * Keeps two flags for each square tile of a picture, all clear and all opaque, so that later
 * questions are answered without reading pixels. update fills both flags, indexed by row * columns
 * + column, and has to run again for an area whose pixels changed. While columns is 0 nothing is
 * known, and isOpaque answers false.
 */
#include "ui/shell/PictureTiles.h"

PictureTiles::PictureTiles (const juce::Image& image)
{
    update (image, image.getBounds());
}

void PictureTiles::update (const juce::Image& image, juce::Rectangle<int> area)
{
    if (! image.isValid() || image.getFormat() != juce::Image::ARGB)
    {
        *this = {};
        return;
    }

    if (image.getWidth() != pictureWidth || image.getHeight() != pictureHeight || columns == 0)
    {
        pictureWidth = image.getWidth();
        pictureHeight = image.getHeight();
        // Rounded up so that a narrower last tile counts: 100 pixels give (100 + 15) / 16 = 7
        // columns.
        columns = (pictureWidth + size - 1) / size;
        clear.assign ((size_t) (columns * ((pictureHeight + size - 1) / size)), false);
        opaque.assign (clear.size(), false);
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
            // Read whole even where the area only touches the tile, since its flags speak for all
            // its pixels; cut to the picture at the right and bottom edges.
            const auto tile = juce::Rectangle<int> (column * size, row * size, size, size).getIntersection (image.getBounds());
            auto isClear = true, isOpaque = true;

            for (auto y = tile.getY(); y < tile.getBottom() && (isClear || isOpaque); ++y)
            {
                const auto* line = reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (tile.getX(), y));

                for (auto x = 0; x < tile.getWidth(); ++x)
                {
                    isClear = isClear && line[x].getNativeARGB() == 0;
                    isOpaque = isOpaque && line[x].getAlpha() == 0xff;
                }
            }

            clear[(size_t) (row * columns + column)] = isClear;
            opaque[(size_t) (row * columns + column)] = isOpaque;
        }
    }
}

bool PictureTiles::isOpaque (juce::Rectangle<int> area) const
{
    // An area reaching outside the picture would index tiles that do not exist.
    if (columns == 0 || area.isEmpty() || ! juce::Rectangle<int> (pictureWidth, pictureHeight).contains (area))
        return false;

    for (auto row = area.getY() / size; row * size < area.getBottom(); ++row)
        for (auto column = area.getX() / size; column * size < area.getRight(); ++column)
            if (! opaque[(size_t) (row * columns + column)])
                return false;

    return true;
}
