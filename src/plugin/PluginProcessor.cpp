#include "plugin/PluginProcessor.h"

LumivaneAudioProcessor::LumivaneAudioProcessor()
    : juce::AudioProcessor (makeBusesProperties())
{
}

LumivaneAudioProcessor::~LumivaneAudioProcessor() = default;

juce::AudioProcessor::BusesProperties LumivaneAudioProcessor::makeBusesProperties()
{
    // The Audio Unit adaptor sets the wrapper type before it builds the processor;
    // as an Audio Unit the plug-in has no audio buses at all.
    if (juce::PluginHostType::getPluginLoadedAs() == wrapperType_AudioUnit)
        return {};

    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), false)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), false);
}

const juce::String LumivaneAudioProcessor::getName() const { return "Lumivane"; }

void LumivaneAudioProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    sampleRate = newSampleRate;
    blockSize = maximumExpectedSamplesPerBlock;
}

void LumivaneAudioProcessor::releaseResources() {}

void LumivaneAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    // Audio and MIDI pass through unchanged.
}

double LumivaneAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool LumivaneAudioProcessor::acceptsMidi() const { return true; }
bool LumivaneAudioProcessor::producesMidi() const { return true; }
bool LumivaneAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* LumivaneAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool LumivaneAudioProcessor::hasEditor() const { return true; }

int LumivaneAudioProcessor::getNumPrograms() { return 1; }
int LumivaneAudioProcessor::getCurrentProgram() { return 0; }
void LumivaneAudioProcessor::setCurrentProgram (int) {}
const juce::String LumivaneAudioProcessor::getProgramName (int) { return {}; }
void LumivaneAudioProcessor::changeProgramName (int, const juce::String&) {}

void LumivaneAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void LumivaneAudioProcessor::setStateInformation (const void*, int) {}

bool LumivaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return isLayoutSupportedFor (wrapperType, layouts);
}

bool LumivaneAudioProcessor::isLayoutSupportedFor (WrapperType wrapper, const BusesLayout& layouts)
{
    if (wrapper == wrapperType_Standalone)
        return true;

    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    if (wrapper == wrapperType_AudioUnit)
        return input.isDisabled() && output.isDisabled();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return input == output;
}
