#pragma once

#include "link/ProductType.h"

// One sibling found by discovery, as the start page lists it.
struct AvailableClient
{
    ProductType productType = productNone;
    int clientId = -1;      // the id in the sibling's pipe name
    int displayId = -1;     // equal to clientId; what the start page shows
    bool clientOutdated = false; // the sibling speaks a protocol below 2
    bool hostOutdated = false;   // the sibling speaks protocol 3 or above

    // The same sibling, whatever its outdated flags say.
    bool operator== (const AvailableClient& other) const
    {
        return productType == other.productType && clientId == other.clientId && displayId == other.displayId;
    }

    bool operator!= (const AvailableClient& other) const { return ! (*this == other); }
};
