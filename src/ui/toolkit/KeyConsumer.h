#pragma once

// A view that uses keys while it shows, beyond a text field's: a panel or sheet
// that Escape closes. While one shows, an editor embedded in a host's window keeps
// the keys the host would otherwise get (EmbeddedWindowFocus).
class KeyConsumer
{
public:
    virtual ~KeyConsumer() = default;
};
