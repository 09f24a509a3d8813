/*
 * Gives tests a module whose pitches can be worked out by hand and whose data reads can be
 * counted. Advancing a lane adds one to the number that is read back as its pitch, and a reset
 * returns the lanes to 0 but keeps the setting. One data block carries both lane 0 and the
 * setting, and two separate methods each read back their own half.
 */
#pragma once

#include "engine/DataRecord.h"
#include "engine/MidiModule.h"

#include <set>

// The smallest concrete module: a pitch per lane that each step raises by one, an
// 8-byte data record (lane 0's pitch, then a settings value), and the styles the
// test permits.
class TestModule : public MidiModule
{
public:
    TestModule (PlaybackInfo& info, StateCallback callback = {},
                std::set<int> permittedStyles = { 0, 1, 2, 3 },
                ModulatorProgressionStyle defaultStyle = ModulatorProgressionStyle::regular)
        : MidiModule (info, std::move (callback), defaultStyle), permitted (std::move (permittedStyles))
    {
        // Called here and not from the base constructor, so the members are set and virtual calls
        // reach this class's overrides.
        updateXmlState();
    }

    bool isProgressionStylePermitted (ModulatorProgressionStyle style) override { return permitted.count ((int) style) > 0; }

    juce::MemoryBlock serializeData() override
    {
        // With lane 0 at 3 and the setting at 7, offset 0 holds 3 and offset 4 holds 7. The other
        // lanes are not saved.
        juce::MemoryBlock block (8, true);
        DataRecord::writeInt (block, 0, lanes[0]);
        DataRecord::writeInt (block, 4, setting);
        return block;
    }

    void deserializeAndUpdateSettings (juce::MemoryBlock data) override
    {
        if (data.getSize() == 8)
            setting = DataRecord::readInt (data, 4);
        // Counts the call even when the size is wrong and the setting stays as it was.
        ++settingsReads;
    }

    void deserializeAndUpdateState (juce::MemoryBlock data) override
    {
        if (data.getSize() == 8)
            lanes[0] = DataRecord::readInt (data, 0);
        ++stateReads;
    }

    juce::Array<MidiModuleType> getAcceptedModuleTypes() override { return { generate, modify, add }; }
    double getPitchInternal (int lane) override { return lane >= 0 && lane < numLanes ? lanes[(size_t) lane] : 0.0; }
    // The lane is used directly as an index, so it must lie within 0 to numLanes - 1.
    void advance (int lane) override { ++lanes[(size_t) lane]; }
    void resetSequence() override { lanes.fill (0); }

    std::unique_ptr<MidiModule> getInstance() override
    {
        // The new module gets the permitted styles but no callback, and its lanes and setting
        // start at 0.
        return std::make_unique<TestModule> (playbackInfo, StateCallback(), permitted);
    }

    std::array<int, numLanes> lanes {};
    int setting = 0;
    int settingsReads = 0;
    int stateReads = 0;
    std::set<int> permitted;
};
