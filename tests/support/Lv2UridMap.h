#pragma once

#include <lv2/urid/urid.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// An LV2 host's URID map, shared by every plug-in it loads. Plug-ins may map from
// threads of their own (a framework's message thread), hence the lock.
class UridMap
{
public:
    UridMap()
    {
        map.handle = this;
        map.map = [] (LV2_URID_Map_Handle handle, const char* uri)
        { return static_cast<UridMap*> (handle)->toUrid (uri); };
        unmap.handle = this;
        unmap.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid)
        { return static_cast<UridMap*> (handle)->toUri (urid); };
    }

    LV2_URID toUrid (const char* uri)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto found = ids.find (uri);

        if (found != ids.end())
            return found->second;

        uris.push_back (std::make_unique<std::string> (uri));
        const auto id = (LV2_URID) uris.size();
        ids.emplace (*uris.back(), id);
        return id;
    }

    const char* toUri (LV2_URID id)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return id >= 1 && id <= uris.size() ? uris[id - 1]->c_str() : nullptr;
    }

    LV2_URID_Map map {};
    LV2_URID_Unmap unmap {};

private:
    std::mutex mutex;
    std::vector<std::unique_ptr<std::string>> uris;
    // Keyed by views of the strings above, which never move.
    std::unordered_map<std::string_view, LV2_URID> ids;
};
