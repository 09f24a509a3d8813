#include "plugin/PluginProcessor.h"

#include "common/VireonCommon.h"
#include "plugin/HostNotices.h"
#include "plugin/PluginIds.h"

#include <cmath>
#include <limits>

namespace
{
constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
} // namespace

//==============================================================================
// Host parameters

void LumivaneAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == externalPlayParameterId)
    {
        const auto on = newValue >= 0.5f;
        const auto notPlaying = playbackStatus != statusPlaying;

        // A change that agrees with the transport asks for nothing, unless changes
        // still wait for the audio block: it then comes after theirs.
        if (on == notPlaying || playRequests.peek() != PlaySwitchRequests::none)
            playRequests.add (on);

        return;
    }

    const auto destination = currentDestination.load();

    if (destination < destinationMidiOutput || destination > destinationKelpfold)
        return;

    const auto slotIndex = ParameterBindings::slotForParameterId (parameterID);

    if (slotIndex < 0)
        return;

    const auto slot = parameterBindings.getAssignment (slotIndex);

    if (! slot.active)
        return;

    auto& chain = sequencerManager;

    // A value the setting already shows (a host sending back what it saved) is not
    // applied again: that could only lose what the parameter's steps cannot show,
    // or repeat a setting's side effects (a stage locked, a rhythm respread).
    if (slot.sequencerIndex.has_value())
    {
        const auto index = *slot.sequencerIndex;
        const auto product = (MidiModule::DestinationProduct) (destination - 1);
        const auto applied = chain.withModule (index, [&] (MidiModule& module)
        {
            const auto shown = [&] { return inParameterSteps (slotIndex, module.getParameterValue (slot.destinationId, product).value_or (notANumber)); };

            if (shown() != newValue)
                module.applyParameterChange (slot.destinationId, newValue, product);

            followedValues[(size_t) slotIndex] = shown();
        });

        if (applied && isLinked() && index == 0)
        {
            instructionSendPending = true;
            throttledSend();
        }

        return;
    }

    const auto id = slot.destinationId;

    if (id == 0)
    {
        if (isLinked())
            return;

        // The chain's main lock may be held by an undo that is setting this very
        // parameter: the next audio block applies the octave instead.
        const auto octave = juce::jlimit (0, 8, (int) (newValue * 8.0f + 0.5f));
        requestedOctave = octave;
        followedValues[(size_t) slotIndex] = inParameterSteps (slotIndex, (float) octave / 8.0f);
        return;
    }

    if (inParameterSteps (slotIndex, globalSettingValue (id).value_or (notANumber)) != newValue)
    {
        if (id == 1)
        {
            chain.setSlideTimeFromParameter (juce::jlimit (0.0, 5.0, (double) newValue * 5.0));
            slideSendPending = true;
            throttledSend();
        }
        else if (id >= 2 && id <= 8)
        {
            chain.setLooperReverseFromParameter (id - 2, newValue < 0.4f   ? VireonReverseSetting::reverseReverse
                                                        : newValue > 0.6f ? VireonReverseSetting::reverseForward
                                                                          : VireonReverseSetting::reverseAuto);
            reverseSendPending = true;
            throttledSend();
        }
    }

    followedValues[(size_t) slotIndex] = inParameterSteps (slotIndex, globalSettingValue (id).value_or (notANumber));
}

float LumivaneAudioProcessor::inParameterSteps (int slot, float value) const
{
    if (auto* parameter = getAssignableParameter (slot); parameter != nullptr && ! std::isnan (value))
        return parameter->convertTo0to1 (parameter->convertFrom0to1 (value));

    return value;
}

std::optional<float> LumivaneAudioProcessor::globalSettingValue (int destinationId)
{
    if (destinationId == 1)
        return (float) juce::jlimit (0.0, 1.0, sequencerManager.getSlideTime() / 5.0);

    if (destinationId >= 2 && destinationId <= 8)
    {
        switch (sequencerManager.getLooperReverse()[(size_t) (destinationId - 2)])
        {
            case VireonReverseSetting::reverseReverse: return 0.0f;
            case VireonReverseSetting::reverseForward: return 1.0f;
            default: return 0.5f;
        }
    }

    return std::nullopt;
}

std::optional<float> LumivaneAudioProcessor::boundSettingValue (int slot, const AssignmentSlot& binding)
{
    const auto destination = currentDestination.load();

    if (! binding.active || destination < destinationMidiOutput || destination > destinationKelpfold)
        return std::nullopt;

    std::optional<float> value;

    if (binding.sequencerIndex.has_value())
    {
        const auto product = (MidiModule::DestinationProduct) (destination - 1);
        sequencerManager.withModule (*binding.sequencerIndex, [&] (MidiModule& module)
                                     { value = module.getParameterValue (binding.destinationId, product); });
    }
    else if (binding.destinationId == 0)
    {
        if (isLinked())
            return std::nullopt;

        const auto requested = requestedOctave.load();
        const auto octave = requested >= 0 ? requested : sequencerManager.getPitchSettings().octave;
        value = (float) juce::jlimit (0, 8, octave) / 8.0f;
    }
    else
    {
        value = globalSettingValue (binding.destinationId);
    }

    if (! value.has_value())
        return std::nullopt;

    return inParameterSteps (slot, *value);
}

void LumivaneAudioProcessor::followBoundSettings()
{
    const auto bindings = parameterBindings.getAssignments();

    for (int slot = 0; slot < numAssignableSlots; ++slot)
    {
        // A restore sets the parameters first and the settings after, from them.
        if (restoresUnderWay.load() > 0)
            return;

        auto* parameter = getAssignableParameter (slot);
        const auto value = boundSettingValue (slot, bindings[(size_t) slot]);

        if (parameter == nullptr || ! value.has_value() || followedValues[(size_t) slot].exchange (*value) == *value)
            continue;

        // The parameter's listener then finds the setting showing this value and
        // leaves it as it is.
        if (static_cast<juce::AudioProcessorParameter*> (parameter)->getValue() != *value)
        {
            const HostNotices::Notice notice;
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (*value);
            parameter->endChangeGesture();
        }
    }
}

void LumivaneAudioProcessor::forgetFollowedValues()
{
    for (auto& value : followedValues)
        value = notANumber;
}

void LumivaneAudioProcessor::applyBoundParameterValues (const std::array<bool, numAssignableSlots>& slots)
{
    // The listener's own path: each setting then shows its parameter's value, which
    // is what the parameter follows from here on.
    for (int slot = 0; slot < numAssignableSlots; ++slot)
        if (auto* parameter = getAssignableParameter (slot); parameter != nullptr && slots[(size_t) slot] && parameterBindings.getAssignment (slot).active)
            parameterChanged (assignableParameterIds[(size_t) slot], parameter->get());
}

void LumivaneAudioProcessor::throttledSend()
{
    const auto now = juce::Time::currentTimeMillis();

    if (! parameterSendDone || now - lastParameterSendTime >= sendThrottleMs)
        sendUpdatedSettingsUnderParameterControl();

    sendThrottle.startTimer (sendThrottleMs);
}

void LumivaneAudioProcessor::timerCallback()
{
    sendUpdatedSettingsUnderParameterControl();
    sendThrottle.stopTimer();
}

void LumivaneAudioProcessor::sendUpdatedSettingsUnderParameterControl()
{
    if (! isLinked())
        return;

    const auto stamp = [this]
    {
        lastParameterSendTime = juce::Time::currentTimeMillis();
        parameterSendDone = true;
    };

    if (instructionSendPending.exchange (false))
    {
        sendModuleInstruction();
        stamp();
    }

    if (slideSendPending.exchange (false))
    {
        communicationManager.sendSlideSetting (true, sequencerManager.getSlideTime());
        stamp();
    }

    if (reverseSendPending.exchange (false))
    {
        sendLooperDirections();
        stamp();
    }
}

void LumivaneAudioProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &undoManager)
        return;

    // An empty history holds nothing the host did not load itself: a restore (a
    // session opened, a host preset loaded) clears it, and must leave the host's
    // session unmodified. A destination chosen in the editor clears it too and says
    // so itself.
    if (sequencerManager.withUndoHistory ([this] { return undoManager.canUndo() || undoManager.canRedo(); }))
    {
        const HostNotices::Notice notice;
        updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
    }

    // Every edit, undo and redo, load and restore changes the history.
    followBoundSettings();
}

//==============================================================================
// Parameter assignments

void LumivaneAudioProcessor::notifyParameterNamesChanged()
{
    const HostNotices::Notice notice;
    updateHostDisplay (ChangeDetails().withParameterInfoChanged (true));
}

void LumivaneAudioProcessor::setNewParameterOption (int slot, std::optional<int> sequencerIndex, int destinationId, const juce::String& name)
{
    forgetFollowedValues();
    parameterBindings.setNewParameterOption (slot, sequencerIndex, destinationId, name);
}

void LumivaneAudioProcessor::disableParameterOption (int slot)
{
    forgetFollowedValues();
    parameterBindings.disableParameterOption (slot);
}

void LumivaneAudioProcessor::storeParameterAssignments (juce::XmlElement* parent)
{
    parameterBindings.storeParameterAssignments (parent);
}

void LumivaneAudioProcessor::loadParameterAssignments (const juce::XmlElement* parent, bool undoable)
{
    // A load never lands in the middle of an audio block; it is read before the
    // block lock is taken and the names are set after it is released.
    const auto loaded = ParameterBindings::readAssignments (parent);
    ParameterBindings::ActiveSlots wereActive {};
    forgetFollowedValues();

    {
        const juce::ScopedLock block (blockLock);
        wereActive = parameterBindings.writeAssignments (loaded, undoable);
    }

    parameterBindings.showLoadedAssignments (wereActive, loaded);
}

LumivaneAudioProcessor::AssignableParameter* LumivaneAudioProcessor::getAssignableParameter (int slot) const
{
    return parameterBindings.getAssignableParameter (slot);
}
