/*
 * Maps assignable values of 0 to 1 onto the settings the pitch modules share, and maps those
 * settings back. Which destinations are listed depends on the module's role and progression style,
 * but applying and reading go by id alone. Reading undoes the formulas that applying uses, so a
 * change to a span or an offset has to be made in both methods.
 */
#include "engine/CommonDestinations.h"

#include <cmath>

void CommonDestinations::addNoteAndSpeed (const MidiModule& module, bool forMidiOutput,
                                          juce::Array<MidiModule::ParameterDestination>& destinations)
{
    if (forMidiOutput && module.moduleType == MidiModule::MidiModuleType::generate)
    {
        destinations.add ({ 0, "Note length" });
        destinations.add ({ 1, "Velocity" });
    }

    if (module.progression.style == ModulatorProgressionStyle::regular)
        destinations.add ({ 2, "Sequence speed" });
}

bool CommonDestinations::applyNoteAndSpeed (MidiModule& module, int destinationId, float value)
{
    auto& generate = module.generateMode;

    switch (destinationId)
    {
        case 0:
            // The gate length type picks the unit: seconds run from 0.01 at value 0 to 60 at value
            // 1, and musical steps from 0 to 21, so 0.5 gives roundUp (10.5) = 11. Another type
            // changes nothing, yet the id still counts as handled.
            if (generate.gateLengthType == MidiModule::GateLengthType::relative)
                generate.relativeLength = value;
            else if (generate.gateLengthType == MidiModule::GateLengthType::seconds)
                generate.secondsLength = value * 59.99 + 0.01;
            else if (generate.gateLengthType == MidiModule::GateLengthType::musical)
                generate.syncedLength = roundUp (value * 21.0f);
            return true;

        case 1:
            generate.velocity = value;
            return true;

        case 2:
            if (module.progression.synced)
                module.progression.noteValue = roundUp (value * 21.0f);
            else
                module.progression.seconds = value * 59.99 + 0.01;
            return true;

        default:
            return false;
    }
}

std::optional<float> CommonDestinations::valueOfNoteAndSpeed (const MidiModule& module, int destinationId)
{
    const auto& generate = module.generateMode;

    switch (destinationId)
    {
        case 0:
            if (generate.gateLengthType == MidiModule::GateLengthType::relative)
                return unit (generate.relativeLength);
            if (generate.gateLengthType == MidiModule::GateLengthType::seconds)
                return unit ((generate.secondsLength - 0.01) / 59.99);
            if (generate.gateLengthType == MidiModule::GateLengthType::musical)
                return valueOfStep (generate.syncedLength, 0, 21);
            return std::nullopt;

        case 1:
            return unit (generate.velocity);

        case 2:
            if (module.progression.synced)
                return valueOfStep (module.progression.noteValue, 0, 21);
            return unit ((module.progression.seconds - 0.01) / 59.99);

        default:
            return std::nullopt;
    }
}

double CommonDestinations::roundHalfEven (double x) noexcept
{
    // Infinities and NaN have no usable fraction, so they go back as they are.
    if (! std::isfinite (x))
        return x;

    const auto below = std::floor (x);
    const auto fraction = x - below;

    if (fraction < 0.5)
        return below;

    if (fraction > 0.5)
        return below + 1.0;

    // An exact half goes to the even neighbour: 2.5 has below = 2 and gives 2, 3.5 gives 4, and
    // -2.5 has below = -3 and gives -2.
    return std::fmod (below, 2.0) == 0.0 ? below : below + 1.0;
}
