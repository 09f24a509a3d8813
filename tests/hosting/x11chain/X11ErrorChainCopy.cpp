// One copy of the plug-in's X error chain, built into a library of its own as each
// plug-in format holds one: the test host loads two of them, as a host holding the
// plug-in's LV2 and its VST3 does.
#include "ui/toolkit/X11ErrorChain.h"

// What the copy's framework does as an editor of it opens on its own connection.
extern "C" __attribute__ ((visibility ("default"))) bool lumivaneTestJoinX11ErrorChain (Display* display)
{
    return X11ErrorChain::join (display);
}
