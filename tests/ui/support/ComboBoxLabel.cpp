/*
 * Takes the first direct child that is a label; deeper descendants are not searched.
 */
#include "ComboBoxLabel.h"

juce::Label* textLabelOf (juce::ComboBox& box)
{
    for (auto* child : box.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;

    return nullptr;
}
