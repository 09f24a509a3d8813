// The update service's reply to the version check.

#include "support/FuzzSupport.h"

#include "common/VireonCommon.h"
#include "plugin/UpdateChecker.h"

namespace
{
// Whether a text has a character beyond the 16-bit range: the framework writes it
// as a pair of JSON escapes, which its parser reads back as two characters.
bool hasCharacterBeyond16Bits (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (p.getAndAdvance() > 0xffff)
            return true;

    return false;
}

// The same characters, however each text encodes them (the framework keeps an
// overlong UTF-8 form as it came, and writes it back in the shortest form).
bool sameCharacters (const juce::String& a, const juce::String& b)
{
    for (auto p = a.getCharPointer(), q = b.getCharPointer();;)
    {
        const auto c = p.getAndAdvance();

        if (c != q.getAndAdvance())
            return false;

        if (c == 0)
            return true;
    }
}

juce::String encodeReply (const UpdateChecker::UpdateOffer& offer)
{
    auto* object = new juce::DynamicObject();
    object->setProperty (juce::Identifier (UpdateChecker::versionKey), offer.version);
    object->setProperty (juce::Identifier (UpdateChecker::macUrlKey), offer.macUrl);
    object->setProperty (juce::Identifier (UpdateChecker::windowsUrlKey), offer.windowsUrl);
    return juce::JSON::toString (juce::var (object));
}

void writeSeeds (FuzzSupport::SeedWriter& seeds)
{
    seeds.add ("newer", encodeReply ({ "1.1.0", "https://marrowvale.com/files/Lumivane%20Installer.pkg",
                                       "https://marrowvale.com/files/Lumivane%20Installer.exe" }));
    seeds.add ("same", encodeReply ({ VireonCommon::productVersion, "https://marrowvale.com/a.pkg", "" }));
    seeds.add ("other-keys", juce::String (R"({"version":"2.0.1","macos_url":null,"windows_url":3,"notes":["a",{"b":1.5e3}]})"));
}

void runInput (const std::uint8_t* data, size_t size)
{
    // As the check reads the service's answer.
    const auto reply = VireonCommon::textFromFileBytes (data, size);
    const auto offer = UpdateChecker::readVersionReply (reply, VireonCommon::productVersion);

    if (! offer.has_value())
        return;

    FUZZ_CHECK (UpdateChecker::isNewerVersion (offer->version, VireonCommon::productVersion));

    // Whatever the address, the installer is saved inside the chosen folder or not at all.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("downloads");
    const auto target = UpdateChecker::getInstallerTarget (juce::URL (offer->macUrl), folder);
    FUZZ_CHECK (target == juce::File() || target.getParentDirectory() == folder);

    // Bytes that are not UTF-8 decode to characters JSON cannot write back.
    if (! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (static_cast<const void*> (data)), (int) size))
        return;

    for (const auto* text : { &offer->version, &offer->macUrl, &offer->windowsUrl })
        if (hasCharacterBeyond16Bits (*text))
            return;

    // The offer, written as a reply, is read back as the same offer.
    const auto again = UpdateChecker::readVersionReply (encodeReply (*offer), VireonCommon::productVersion);
    FUZZ_CHECK (again.has_value());
    FUZZ_CHECK (sameCharacters (again->version, offer->version) && sameCharacters (again->macUrl, offer->macUrl)
                && sameCharacters (again->windowsUrl, offer->windowsUrl));
}
} // namespace

LUMIVANE_FUZZER (writeSeeds, runInput)
