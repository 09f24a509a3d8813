#include "plugin/PluginProcessor.h"

#include "common/VireonCommon.h"

//==============================================================================
// The link

bool LumivaneAudioProcessor::isLinked() const
{
    return communicationManager.isConnected();
}

void LumivaneAudioProcessor::sendModuleInstruction()
{
    auto type = 0;
    ModulatorProgression progression;
    juce::MemoryBlock record;

    // Not the main lock: a host parameter change sends this, and the main lock
    // comes before the locks held while a parameter value is set.
    sequencerManager.withModule (0, [&] (MidiModule& first, PitchSequencerManager::SequencerType firstType)
    {
        type = (int) firstType;
        progression = first.progression;
        record = first.serializeData();
    });

    communicationManager.sendInstruction (modulatorAddress0, 0, type, progression, record);
}

void LumivaneAudioProcessor::sendLooperDirections()
{
    static_assert (VireonMessage::numLoopers == PitchSequencerManager::numLoopers);
    communicationManager.sendLooperDirections (sequencerManager.getLooperReverse());
}

void LumivaneAudioProcessor::sendPlaybackStatus (int status)
{
    communicationManager.sendPlaybackState ((VireonMessage::PlaybackMessage::PlaybackStatus) status);
}

void LumivaneAudioProcessor::sendPendingChainSettings()
{
    auto& chain = sequencerManager;

    if (chain.sendModulePending.exchange (false))
        sendModuleInstruction();

    if (chain.sendQuantizationPending.exchange (false))
    {
        // Sent from the set itself, under the lock its edits take: a copy would
        // allocate on the audio thread, and the send never waits.
        chain.withQuantizerPitches ([this] (const juce::Array<int>& pitches)
                                    { communicationManager.sendQuantizationSetting (true, pitches); });
    }

    if (chain.sendReversePending.exchange (false))
        sendLooperDirections();

    if (chain.sendSlidePending.exchange (false))
        communicationManager.sendSlideSetting (true, chain.getSlideTime());
}

//==============================================================================
// Update check and installer download

void LumivaneAudioProcessor::checkForUpdate() { updateChecker.checkForUpdate(); }
void LumivaneAudioProcessor::startDownloadingUpdate (std::function<void (bool)> onChosen)
{
    updateChecker.startDownloadingUpdate (std::move (onChosen));
}
void LumivaneAudioProcessor::downloadUpdate (const juce::File& folder, const juce::URL& address) { updateChecker.downloadUpdate (folder, address); }
