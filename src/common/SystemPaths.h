#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The user's folders as the environment names them. Every value is read as bytes
// and taken only when it is UTF-8 text: the framework's own look-ups
// (File::getSpecialLocation, a path starting with "~") decode HOME and TMPDIR
// unchecked, and an overlong form followed by a long tail makes that decoding
// write past its buffer. The product asks here instead.
class SystemPaths
{
public:
    // The variable's value when it is set and UTF-8 text; nothing when it is unset
    // or holds other bytes (notText, when given, tells the two apart).
    static std::optional<juce::String> variable (const char* name, bool* notText = nullptr);

    // The user's home folder: HOME when it is an absolute path in UTF-8, otherwise
    // the account's own home folder when that is. An invalid file when neither is;
    // whyNot, when given, then says why in words for the user.
    static juce::File home (juce::String* whyNot = nullptr);

    // TMPDIR when it is an absolute path in UTF-8, otherwise /tmp.
    static juce::File temporary();

    // The working folder when its path is UTF-8 text (the framework's own
    // File::getCurrentWorkingDirectory decodes it unchecked); otherwise an invalid
    // file, and whyNot, when given, says why in words for the user.
    static juce::File workingFolder (juce::String* whyNot = nullptr);

    // The folders of the user's desktop conventions: the one named in
    // ~/.config/user-dirs.dirs for the key when it exists, otherwise the folder of
    // that name in the home folder. Invalid when there is no home folder.
    static juce::File applicationData (juce::String* whyNot = nullptr); // ~/.config
    static juce::File desktop (juce::String* whyNot = nullptr);         // ~/Desktop
    static juce::File documents (juce::String* whyNot = nullptr);       // ~/Documents

    // The variables read by the product or the framework that are set to bytes
    // that are not UTF-8 text.
    static juce::StringArray variablesThatAreNotText();

    // The variables variablesThatAreNotText looks at.
    static const juce::StringArray& variablesRead();
};
