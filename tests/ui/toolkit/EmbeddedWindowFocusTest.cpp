/*
 * Checks when an editor embedded in a host's window counts as using the keyboard. Each case gets a
 * fresh window on the desktop, waits for its native focus, moves the focus or shows the sheet,
 * then compares the answer for the editor with the expected one. The host's own text field is a
 * sibling of the editor, so focus there must not count.
 */
#include "ui/toolkit/EmbeddedWindowFocus.h"
#include "support/OnDesktop.h"
#include "ui/toolkit/KeyConsumer.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
struct Sheet : juce::Component,
               KeyConsumer
{
};

// A host's window: the editor, with a text field, a button and a panel holding a
// sheet that uses keys (hidden until a case shows it), beside a text field of the
// host's own.
struct HostWindow : juce::Component
{
    HostWindow()
    {
        addAndMakeVisible (editor);
        addAndMakeVisible (hostField);
        editor.setBounds (0, 0, 300, 200);
        hostField.setBounds (0, 200, 300, 30);

        // The casts give the braced list one element type, juce::Component*, without which it
        // could not be deduced; panel already has that type.
        for (auto* child : { static_cast<juce::Component*> (&field), static_cast<juce::Component*> (&button), &panel })
            editor.addAndMakeVisible (child);

        field.setBounds (10, 10, 120, 30);
        button.setBounds (10, 50, 120, 30);
        panel.setBounds (150, 0, 150, 200);
        panel.addChildComponent (sheet);
        sheet.setBounds (panel.getLocalBounds());
        button.setWantsKeyboardFocus (true);
    }

    juce::Component editor;
    juce::TextEditor field, hostField;
    juce::TextButton button { "Button" };
    juce::Component panel;
    Sheet sheet;
};
} // namespace

TEST (EmbeddedWindowFocusTest, TheEditorUsesKeysWhileItsTextFieldHasTheFocusOrAKeyConsumerShows)
{
    struct Case
    {
        const char* what;
        std::function<void (HostWindow&)> set;
        bool usesKeys;
    };

    const Case cases[] {
        { "nothing has the focus", [] (HostWindow&) {}, false },
        { "its text field has the focus", [] (HostWindow& w)
          { w.field.grabKeyboardFocus(); },
          true },
        { "its button has the focus", [] (HostWindow& w)
          { w.button.grabKeyboardFocus(); },
          false },
        { "the host's text field has the focus", [] (HostWindow& w)
          { w.hostField.grabKeyboardFocus(); },
          false },
        { "the sheet shows", [] (HostWindow& w)
          { w.sheet.setVisible (true); },
          true },
        { "the sheet is in a hidden panel", [] (HostWindow& w)
          {
              w.sheet.setVisible (true);
              // The sheet's own visible flag stays true here; hiding its parent is enough to make
              // the expected answer false.
              w.panel.setVisible (false);
          },
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        HostWindow window;
        OnDesktop desktop (window, { 100, 100, 300, 230 });
        // Must come before the case is set: a component takes the keyboard focus only in a focused
        // window, and the window system may grant that later, so messages run until it arrives or
        // 2000 ms pass.
        window.getPeer()->grabFocus();
        OnDesktop::runDispatchLoopUntil ([&]
                                         { return window.getPeer()->isFocused(); },
                                         2000);

        c.set (window);
        EXPECT_EQ (EmbeddedWindowFocus::usesKeys (window.editor), c.usesKeys);
    }
}
