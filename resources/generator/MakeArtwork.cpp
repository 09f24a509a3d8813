// Draws the editor's artwork and writes it as PNG files: the maker's "Marrowvale"
// wordmark at two sizes, the sky, the two forest silhouettes, three cloud streaks,
// four coral blots, the 1024 x 1024 texture tiled into the talus cones and the five
// 256 x 256 icons of the home page (play, pause, stop, gear, cross). Every
// random choice comes from generators with fixed seeds, so a run draws the same
// pictures each time. The PNGs are committed under resources/artwork; run
// scripts/make-artwork.sh after changing this program. With --check, nothing is
// written: the committed files in DIR are compared with a fresh drawing, pixel for
// pixel, and any that differ are named (the test suite runs this).
//
//   lumivane_artwork --out DIR --font DejaVuSans-Bold.ttf
//   lumivane_artwork --check DIR --font DejaVuSans-Bold.ttf

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <vector>

namespace
{
const juce::Colour cream (0xFFFDFCE8u);
const juce::Colour cloudCream (0xFFF6EBD3u);
const juce::Colour forestBrown (0xFF3A1F24u);
const juce::Colour forestBrownFar (0xFF54302Du);
const juce::Colour coral (0xFFE9735Cu);
const juce::Colour skyTop (0xFFEE9A86u);
const juce::Colour skyBottom (0xFFF7B565u);

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);

    if (! stream.openedOk())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, stream);
}

// Whether the file decodes to exactly the pixels that this image, written as a
// PNG, decodes to (both go through the same conversion of premultiplied colours).
bool sameAsFile (const juce::Image& image, const juce::File& file)
{
    juce::MemoryOutputStream encoded;
    juce::PNGImageFormat png;

    if (! png.writeImageToStream (image, encoded))
        return false;

    const auto drawn = juce::ImageFileFormat::loadFrom (encoded.getData(), encoded.getDataSize());
    const auto stored = juce::ImageFileFormat::loadFrom (file);

    if (! stored.isValid() || stored.getBounds() != drawn.getBounds() || stored.hasAlphaChannel() != drawn.hasAlphaChannel())
        return false;

    for (int y = 0; y < drawn.getHeight(); ++y)
        for (int x = 0; x < drawn.getWidth(); ++x)
            if (stored.getPixelAt (x, y) != drawn.getPixelAt (x, y))
                return false;

    return true;
}

//==============================================================================
// The wordmark: a round emblem (a valley between two hills under a low sun) and the
// word, laid out on a 289 x 70 grid and drawn at any multiple of it.
juce::Image makeWordmark (int width, int height, juce::Typeface::Ptr face)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) width / 289.0f, (float) height / 70.0f));

    const juce::Point<float> centre (35.0f, 35.0f);
    const auto radius = 27.0f;
    g.setColour (cream);
    g.drawEllipse (centre.x - radius, centre.y - radius, radius * 2.0f, radius * 2.0f, 3.0f);

    juce::Path valley;
    valley.startNewSubPath (12.0f, 46.0f);
    valley.quadraticTo (22.0f, 22.0f, 35.0f, 44.0f);
    valley.quadraticTo (48.0f, 22.0f, 58.0f, 46.0f);
    valley.quadraticTo (35.0f, 58.0f, 12.0f, 46.0f);
    valley.closeSubPath();

    g.saveState();
    g.reduceClipRegion (juce::Rectangle<int> (0, 0, 289, 70));
    juce::Path disc;
    disc.addEllipse (centre.x - radius + 2.0f, centre.y - radius + 2.0f, (radius - 2.0f) * 2.0f, (radius - 2.0f) * 2.0f);
    g.reduceClipRegion (disc);
    g.fillPath (valley);
    g.fillEllipse (29.0f, 17.0f, 12.0f, 12.0f);
    g.restoreState();

    juce::Font font (face);
    font.setHeight (42.0f);
    const juce::String word ("Marrowvale");
    const auto textArea = juce::Rectangle<float> (72.0f, 10.0f, 213.0f, 50.0f);
    font.setHorizontalScale (juce::jmin (1.0f, textArea.getWidth() / font.getStringWidthFloat (word)));

    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, word, textArea.getX(), textArea.getY(), textArea.getWidth(), textArea.getHeight(),
                          juce::Justification::centredLeft, 1, 1.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    g.fillPath (outline);

    return image;
}

//==============================================================================
juce::Image makeSky()
{
    juce::Image image (juce::Image::ARGB, 1113, 632, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (skyTop, 0.0f, 0.0f, skyBottom, 0.0f, 632.0f, false));
    g.fillAll();

    // A low glow over the horizon, where the forests meet.
    juce::ColourGradient glow (juce::Colour (0x66FFE2A8u), 556.0f, 600.0f, juce::Colour (0x00FFE2A8u), 556.0f, 260.0f, true);
    g.setGradientFill (glow);
    g.fillAll();
    return image;
}

//==============================================================================
// A ridge from high on the left to low on the right, crowded with conifers; the
// right-hand forest is its mirror image.
juce::Path conifer (float x, float baseY, float height)
{
    const auto halfWidth = height * 0.22f;
    juce::Path tree;
    const int tiers = 4;

    for (int i = 0; i < tiers; ++i)
    {
        const auto top = baseY - height + height * 0.2f * (float) i;
        const auto bottom = top + height * 0.45f;
        const auto spread = halfWidth * (0.55f + 0.15f * (float) i);
        tree.addTriangle (x, top, x - spread, bottom, x + spread, bottom);
    }

    tree.addRectangle (x - height * 0.03f, baseY - height * 0.2f, height * 0.06f, height * 0.25f);
    return tree;
}

float ridgeY (float x)
{
    // Falls from y 140 at the left edge to below the bottom at the right edge, with
    // a shoulder, so that the picture's right edge is bare.
    const auto t = x / 1350.0f;
    return 140.0f + 720.0f * (t * t * (3.0f - 2.0f * t)) + 18.0f * std::sin (t * 9.0f);
}

juce::Image makeForest (bool mirrored)
{
    juce::Image image (juce::Image::ARGB, 1350, 800, true);
    juce::Graphics g (image);

    if (mirrored)
        g.addTransform (juce::AffineTransform::scale (-1.0f, 1.0f).translated (1350.0f, 0.0f));

    juce::Random random (mirrored ? 1931 : 1930);

    // A paler row behind, then the near ridge and its trees.
    for (int layer = 0; layer < 2; ++layer)
    {
        const auto lift = layer == 0 ? -70.0f : 0.0f;
        juce::Path ground;
        ground.startNewSubPath (0.0f, 800.0f);

        for (float x = 0.0f; x <= 1350.0f; x += 10.0f)
            ground.lineTo (x, ridgeY (x) + lift + 40.0f);

        ground.lineTo (1350.0f, 800.0f);
        ground.closeSubPath();

        juce::Path trees;

        for (float x = -20.0f; x < 1370.0f; x += 14.0f + 18.0f * random.nextFloat())
        {
            const auto shrink = 1.0f - 0.6f * juce::jlimit (0.0f, 1.0f, x / 1350.0f);
            auto height = ((layer == 0 ? 90.0f : 120.0f) + 110.0f * random.nextFloat()) * shrink;
            const auto base = ridgeY (x) + lift + 48.0f;

            // High on the ridge a tree would reach past the picture's top and be cut
            // flat there: folded back below it, the tall ones still differ.
            const auto room = base - 6.0f;

            if (height > room)
                height = juce::jmax (0.6f * room, room - 0.5f * (height - room));

            trees.addPath (conifer (x, base, height));
        }

        g.setColour (layer == 0 ? forestBrownFar : forestBrown);
        g.fillPath (ground);
        g.fillPath (trees);
    }

    return image;
}

//==============================================================================
// A long cream streak: soft lozenges along the middle line and a finer core, their
// opacity summed and kept low, so that the cream texts and controls drifted past
// stay readable; every part fades out smoothly well inside the picture's edges.
juce::Image makeCloud (int width, int seed)
{
    const int height = 55;
    const auto peak = 0.26f;
    juce::Random random (seed);
    std::vector<float> alpha ((size_t) (width * height), 0.0f);

    // A bump that falls smoothly from 1 at t = 0 to 0 at |t| = 1.
    const auto bump = [] (float t)
    {
        t = juce::jmin (1.0f, std::abs (t));
        const auto u = 1.0f - t * t;
        return u * u;
    };

    const auto addLozenge = [&] (float centreX, float centreY, float halfLength, float halfThickness, float strength)
    {
        const auto x0 = juce::jmax (0, (int) (centreX - halfLength)), x1 = juce::jmin (width - 1, (int) (centreX + halfLength) + 1);
        const auto y0 = juce::jmax (0, (int) (centreY - halfThickness)), y1 = juce::jmin (height - 1, (int) (centreY + halfThickness) + 1);

        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
            {
                auto& a = alpha[(size_t) (y * width + x)];
                const auto add = strength * bump (((float) x + 0.5f - centreX) / halfLength) * bump (((float) y + 0.5f - centreY) / halfThickness);
                a = 1.0f - (1.0f - a) * (1.0f - add);
            }
    };

    const auto puffs = juce::jmax (4, width / 120);
    const auto margin = 6.0f;

    for (int i = 0; i < puffs; ++i)
    {
        auto halfLength = (float) width / (float) puffs * (0.8f + 0.5f * random.nextFloat());
        const auto halfThickness = 7.0f + 12.0f * random.nextFloat();
        const auto y = 27.5f + (random.nextFloat() - 0.5f) * 10.0f;
        auto centre = (float) width * ((float) i + 0.5f) / (float) puffs + (random.nextFloat() - 0.5f) * 60.0f;

        // Kept inside the picture, so that no streak ends cut square.
        halfLength = juce::jmin (halfLength, 0.5f * (float) width - margin);
        centre = juce::jlimit (margin + halfLength, (float) width - margin - halfLength, centre);
        const auto edgeFade = juce::jmin (1.0f, juce::jmin (centre, (float) width - centre) / ((float) width * 0.2f));
        addLozenge (centre, y, halfLength, juce::jmin (halfThickness, y - 2.0f, (float) height - 2.0f - y), 0.6f * juce::jmax (0.25f, edgeFade));
    }

    addLozenge (0.5f * (float) width, 27.0f, 0.36f * (float) width, 6.0f, 0.35f);

    // Scaled to the peak, and written as cream at that opacity.
    const auto highest = *std::max_element (alpha.begin(), alpha.end());
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.setPixelColour (x, y, cloudCream.withAlpha (highest > 0.0f ? peak * alpha[(size_t) (y * width + x)] / highest : 0.0f));

    return image;
}

//==============================================================================
// Soft coral blots: smoothed random outlines, each filled at a low opacity, larger
// ones nearer the bottom of the sky.
juce::Path blot (juce::Random& random, juce::Point<float> centre, float radius)
{
    const int points = 12;
    juce::Array<juce::Point<float>> outline;

    for (int i = 0; i < points; ++i)
    {
        const auto angle = juce::MathConstants<float>::twoPi * (float) i / (float) points;
        const auto r = radius * (0.7f + 0.45f * random.nextFloat());
        outline.add (centre + juce::Point<float> (std::cos (angle) * r * 1.4f, std::sin (angle) * r));
    }

    juce::Path path;
    const auto mid = [&] (int i) { return (outline[i % points] + outline[(i + 1) % points]) * 0.5f; };
    path.startNewSubPath (mid (0));

    for (int i = 1; i <= points; ++i)
        path.quadraticTo (outline[i % points], mid (i));

    path.closeSubPath();
    return path;
}

juce::Image makeBackdropLayer (int width, int seed)
{
    juce::Image image (juce::Image::ARGB, width, 800, true);
    juce::Graphics g (image);
    juce::Random random (seed);

    const int count = 3 + width / 400;

    for (int i = 0; i < count; ++i)
    {
        const auto radius = 60.0f + 140.0f * random.nextFloat();
        const auto x = radius * 1.4f + ((float) width - radius * 2.8f) * random.nextFloat();
        const auto y = 120.0f + 380.0f * random.nextFloat();
        g.setColour (coral.withAlpha (0.22f + 0.2f * random.nextFloat()));
        g.fillPath (blot (random, { x, y }, radius));
    }

    return image;
}

//==============================================================================
// Diagonal grain in greys that tiles seamlessly: every period divides 1024.
juce::Image makeTalusTexture()
{
    const int size = 1024;
    juce::Image image (juce::Image::RGB, size, size, false);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < size; ++x)
        {
            const auto d = (x + y) & 15;
            const auto e = (x - y + size) & 63;
            auto level = 128;

            if (d < 2)
                level += 70;
            else if (d < 4)
                level += 30;

            if (e < 3)
                level -= 50;

            pixels.setPixelColour (x, y, juce::Colour::greyLevel ((float) level / 255.0f));
        }
    }

    return image;
}

//==============================================================================
// The home page's icons: cream shapes on a transparent ground, 256 x 256.
juce::Image makeIcon (const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, 256, 256, true);
    juce::Graphics g (image);
    g.setColour (cream);
    draw (g);
    return image;
}

juce::Image makePlayIcon()
{
    return makeIcon ([] (juce::Graphics& g) {
        juce::Path triangle;
        triangle.addTriangle (68.0f, 40.0f, 68.0f, 216.0f, 212.0f, 128.0f);
        g.fillPath (triangle.createPathWithRoundedCorners (18.0f));
    });
}

juce::Image makePauseIcon()
{
    return makeIcon ([] (juce::Graphics& g) {
        g.fillRoundedRectangle (56.0f, 44.0f, 52.0f, 168.0f, 14.0f);
        g.fillRoundedRectangle (148.0f, 44.0f, 52.0f, 168.0f, 14.0f);
    });
}

juce::Image makeStopIcon()
{
    return makeIcon ([] (juce::Graphics& g) { g.fillRoundedRectangle (52.0f, 52.0f, 152.0f, 152.0f, 18.0f); });
}

juce::Image makeSettingsIcon()
{
    auto image = makeIcon ([] (juce::Graphics& g) {
        juce::Path gear;
        const juce::Point<float> centre (128.0f, 128.0f);

        // Eight teeth around a ring with a round hole.
        for (int i = 0; i < 8; ++i)
        {
            juce::Path tooth;
            tooth.addRoundedRectangle (-18.0f, -108.0f, 36.0f, 48.0f, 6.0f);
            tooth.applyTransform (juce::AffineTransform::rotation ((float) i * juce::MathConstants<float>::pi / 4.0f)
                                      .translated (centre));
            gear.addPath (tooth);
        }

        gear.addEllipse (centre.x - 76.0f, centre.y - 76.0f, 152.0f, 152.0f);
        g.fillPath (gear);
    });

    // The axle hole, with a soft edge of one pixel.
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

    for (int y = 80; y < 176; ++y)
    {
        for (int x = 80; x < 176; ++x)
        {
            const auto d = std::hypot ((float) x + 0.5f - 128.0f, (float) y + 0.5f - 128.0f);
            const auto keep = juce::jlimit (0.0f, 1.0f, d - 34.0f + 0.5f);
            pixels.setPixelColour (x, y, pixels.getPixelColour (x, y).withMultipliedAlpha (keep));
        }
    }

    return image;
}

juce::Image makeCloseIcon()
{
    return makeIcon ([] (juce::Graphics& g) {
        const juce::PathStrokeType stroke (36.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        juce::Path cross;
        cross.startNewSubPath (60.0f, 60.0f);
        cross.lineTo (196.0f, 196.0f);
        cross.startNewSubPath (196.0f, 60.0f);
        cross.lineTo (60.0f, 196.0f);
        g.strokePath (cross, stroke);
    });
}
} // namespace

int main (int argc, char** argv)
{
    juce::File outFolder;
    juce::File fontFile;
    auto check = false;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]);

        if (option == "--out" || option == "--check")
        {
            outFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[i + 1]);
            check = option == "--check";
        }
        else if (option == "--font")
            fontFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[i + 1]);
    }

    if (outFolder == juce::File() || ! fontFile.existsAsFile())
    {
        std::cerr << "usage: lumivane_artwork (--out | --check) DIR --font DejaVuSans-Bold.ttf\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::MemoryBlock fontData;
    fontFile.loadFileAsData (fontData);
    const auto face = juce::Typeface::createSystemTypefaceFor (fontData.getData(), fontData.getSize());

    if (face == nullptr || (! check && ! outFolder.createDirectory()))
    {
        std::cerr << "cannot read the font or make the folder\n";
        return 1;
    }

    const std::pair<const char*, juce::Image> images[] = {
        { "maker_logo_small", makeWordmark (289, 70, face) },
        { "maker_logo", makeWordmark (3603, 873, face) },
        { "sky", makeSky() },
        { "forest_left", makeForest (false) },
        { "forest_right", makeForest (true) },
        { "cloud_0", makeCloud (932, 11) },
        { "cloud_1", makeCloud (1741, 12) },
        { "cloud_2", makeCloud (1665, 13) },
        { "backdrop_layer_0", makeBackdropLayer (1400, 21) },
        { "backdrop_layer_1", makeBackdropLayer (1000, 22) },
        { "backdrop_layer_2", makeBackdropLayer (1300, 23) },
        { "backdrop_layer_3", makeBackdropLayer (1100, 24) },
        { "talus_texture", makeTalusTexture() },
        { "play", makePlayIcon() },
        { "pause", makePauseIcon() },
        { "stop", makeStopIcon() },
        { "settings", makeSettingsIcon() },
        { "close", makeCloseIcon() },
    };

    auto differing = 0;

    for (const auto& [name, image] : images)
    {
        const auto file = outFolder.getChildFile (juce::String (name) + ".png");

        if (check)
        {
            if (! sameAsFile (image, file))
            {
                std::cerr << file.getFullPathName() << " is not what the generator draws: run scripts/make-artwork.sh\n";
                ++differing;
            }

            continue;
        }

        if (! writePng (image, file))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            return 1;
        }

        std::cout << file.getFullPathName() << "\n";
    }

    return differing == 0 ? 0 : 1;
}
