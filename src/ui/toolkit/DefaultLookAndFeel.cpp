/*
 * Ties the default look-and-feel to the shared Installed object, which the first holder creates
 * and the last one destroys.
 */
#include "ui/toolkit/DefaultLookAndFeel.h"

struct DefaultLookAndFeel::Installed
{
    Installed()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        juce::Typeface::clearTypefaceCache();
    }

    ~Installed()
    {
        // The default must be dropped before the member lookAndFeel is destroyed.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }

    AppLookAndFeel lookAndFeel;
};

DefaultLookAndFeel::DefaultLookAndFeel() = default;
DefaultLookAndFeel::~DefaultLookAndFeel() = default;

AppLookAndFeel& DefaultLookAndFeel::get() const
{
    return installed->lookAndFeel;
}
