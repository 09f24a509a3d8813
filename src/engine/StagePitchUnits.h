#pragma once

#include "common/VireonCommon.h"
#include "engine/MidiModule.h"

// Stage pitches of the types whose stages are intervals while they transpose: in
// semitones or in scale degrees, as the module's unit says. A unit switch converts
// them in place, so that they keep meaning what they meant.
namespace StagePitchUnits
{
// Converts the pitch of every stage to the given unit (the one being switched to).
template <typename Stages>
void convert (Stages& stages, MidiModule::ModifyMode to)
{
    for (auto& stage : stages)
        stage.pitch = to == MidiModule::scalar ? VireonCommon::transformSemitoneToScaleDegree (stage.pitch)
                                               : VireonCommon::transformScaleDegreeToSemitone (stage.pitch);
}

// The unit the stages move to when a module in role `from` and unit `mode` changes
// to role `to` (in scale tones, entering the transpose role moves them to degrees
// and leaving it back to semitones); none when they keep their unit.
inline std::optional<MidiModule::ModifyMode> unitForRoleChange (MidiModule::MidiModuleType from, MidiModule::MidiModuleType to,
                                                               MidiModule::ModifyMode mode)
{
    if (from == to || mode != MidiModule::scalar)
        return std::nullopt;

    if (to == MidiModule::modify)
        return MidiModule::scalar;

    if (from == MidiModule::modify)
        return MidiModule::semitones;

    return std::nullopt;
}
} // namespace StagePitchUnits
