/*
 * Formats numbers through a stream fixed to the classic locale, so the decimal point never follows
 * the system's language.
 */
#include "ui/editors/StageLevelText.h"

#include <locale>
#include <sstream>

juce::String StageLevelText::number (double value)
{
    std::ostringstream stream;
    stream.imbue (std::locale::classic());
    stream << value;
    return juce::String (stream.str());
}

juce::String StageLevelText::make (const juce::String& prefix, double factor)
{
    return prefix + number (factor * 100.0) + "%";
}
