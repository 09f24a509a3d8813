// A stand-in plug-in binary: the editor's code that finds and opens the X error
// filter's library beside the binary, and an entry point through which a test
// opens its editor.
#include "ui/toolkit/X11ErrorChain.h"

extern "C" __attribute__ ((visibility ("default"))) int lumivane_stand_in_join (Display* display)
{
    return X11ErrorChain::join (display) ? 1 : 0;
}
