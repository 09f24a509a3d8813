#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Which square tiles of a premultiplied ARGB picture hold nothing but clear pixels
// (all four bytes zero), so that laying the picture over another passes them over
// without reading their pixels (the scenery's blots, the talus and the pages are
// large pictures, clear over most of their area), and which nothing but opaque
// ones, which hide whatever lies behind them. Worked out for a whole picture, or
// again where part of it was redrawn. Message thread only.
class PictureTiles
{
public:
    static constexpr int size = 16;

    PictureTiles() = default;
    explicit PictureTiles (const juce::Image&);

    // The tiles that the area of the picture (of the size worked out before) touches,
    // worked out again; a picture of another size is worked out whole.
    void update (const juce::Image&, juce::Rectangle<int> area);

    // Whether the area (in the picture's pixels) lies on opaque tiles only.
    bool isOpaque (juce::Rectangle<int> area) const;

    // The parts of the area (in the picture's pixels) that lie on tiles holding any
    // pixel that is not clear, in rows of tiles, runs of tiles joined; all of it
    // when nothing was worked out for a picture of that size.
    template <typename Use>
    void forEachShown (juce::Rectangle<int> area, int width, int height, Use&& use) const
    {
        if (width != pictureWidth || height != pictureHeight || columns == 0)
        {
            use (area);
            return;
        }

        for (auto row = area.getY() / size; row * size < area.getBottom(); ++row)
        {
            const auto rows = area.getIntersection ({ area.getX(), row * size, area.getWidth(), size });

            for (auto column = area.getX() / size; column * size < area.getRight();)
            {
                if (clear[(size_t) (row * columns + column)])
                {
                    ++column;
                    continue;
                }

                auto end = column + 1;

                while (end * size < area.getRight() && ! clear[(size_t) (row * columns + end)])
                    ++end;

                use (rows.getIntersection ({ column * size, rows.getY(), (end - column) * size, rows.getHeight() }));
                column = end;
            }
        }
    }

    // The area (in the picture's pixels, none of them negative) cut where it passes
    // from opaque tiles to others: use (part, opaque) for each part, opaque when it
    // lies on opaque tiles only. Cut in rows of tiles only where it touches an opaque
    // tile; otherwise given whole.
    template <typename Use>
    void forEachOpaqueRun (juce::Rectangle<int> area, Use&& use) const
    {
        const auto isOpaqueTile = [this] (int column, int row)
        { return column < columns && row * size < pictureHeight && opaque[(size_t) (row * columns + column)]; };

        auto any = false;

        if (columns > 0 && area.getX() >= 0 && area.getY() >= 0)
            for (auto row = area.getY() / size; row * size < area.getBottom() && ! any; ++row)
                for (auto column = area.getX() / size; column * size < area.getRight() && ! any; ++column)
                    any = isOpaqueTile (column, row);

        if (! any)
        {
            use (area, false);
            return;
        }

        for (auto row = area.getY() / size; row * size < area.getBottom(); ++row)
        {
            const auto rows = area.getIntersection ({ area.getX(), row * size, area.getWidth(), size });

            for (auto column = area.getX() / size; column * size < area.getRight();)
            {
                const auto runOpaque = isOpaqueTile (column, row);
                auto end = column + 1;

                while (end * size < area.getRight() && isOpaqueTile (end, row) == runOpaque)
                    ++end;

                use (rows.getIntersection ({ column * size, rows.getY(), (end - column) * size, rows.getHeight() }), runOpaque);
                column = end;
            }
        }
    }

private:
    std::vector<bool> clear, opaque;
    int columns = 0;
    int pictureWidth = 0;
    int pictureHeight = 0;
};
