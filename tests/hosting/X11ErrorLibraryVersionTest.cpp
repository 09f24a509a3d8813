// A plug-in's bundle replaced while the host runs, as the README says to install a
// new build (the bundle removed, then copied anew): an instance of the new binary
// must run the X error filter library its own bundle holds, beside the old one the
// process keeps loaded, never the old one; and a library under its name that is
// of another build is refused, and not kept.
//
// The plug-in is a stand-in binary holding the editor's code that finds and opens
// the library (src/ui/toolkit/X11ErrorChain.cpp), built once per version with that
// version's library name and build; each filter library is built from the
// filter's code (src/x11errors) with a build of its own.
#include "support/Require.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
namespace fs = std::filesystem;

// A bundle as a fresh copy makes it: the plug-in's binary under the one name every
// version has, and the filter library under the name given.
void placeBundle (const fs::path& bundle, const char* plugin, const char* filter, const char* filterName)
{
    fs::remove_all (bundle);
    fs::create_directories (bundle);
    fs::copy_file (plugin, bundle / "Lumivane.so");
    fs::copy_file (filter, bundle / filterName);
}

// Whether the file now at this path (not an earlier one of that name) is mapped
// into the process.
bool isMapped (const fs::path& file)
{
    struct stat status {};

    if (stat (file.c_str(), &status) != 0)
        return false;

    std::ifstream maps ("/proc/self/maps");
    std::string line;

    while (std::getline (maps, line))
    {
        std::istringstream fields (line);
        std::string address, rights, offset, device, path;
        unsigned long inode = 0;
        fields >> address >> rights >> offset >> device >> inode;
        std::getline (fields >> std::ws, path);

        if (inode == status.st_ino && path == file.string())
            return true;
    }

    return false;
}

// One version of the plug-in, loaded from the bundle as a host loads it.
class StandIn
{
public:
    explicit StandIn (const fs::path& binary) : path (binary)
    {
        library = dlopen (binary.c_str(), RTLD_NOW | RTLD_LOCAL);

        if (library == nullptr)
            require (false, "cannot load " + binary.string() + ": " + dlerror());

        join = reinterpret_cast<Join> (dlsym (library, "lumivane_stand_in_join"));
        require (join != nullptr, "no entry point in " + binary.string());
    }

    // Its editor opens on the framework's connection.
    bool openEditor (Display* display) const { return join (display) != 0; }

    // Its last instance goes: the host lets go of the binary, which unloads.
    void unload()
    {
        dlclose (library);
        library = nullptr;
        require (dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD) == nullptr, path.string() + " stayed loaded");
    }

private:
    using Join = int (*) (Display*);
    fs::path path;
    void* library = nullptr;
    Join join = nullptr;
};

TEST (X11ErrorLibraryVersionTest, ABundleReplacedWhileTheHostRunsHasItsNewInstancesRunTheirOwnFilterLibrary)
{
    EXPECT_EXIT ({
        alarm (20);
        auto* display = XOpenDisplay (nullptr);
        require (display != nullptr, "no X display");

        char folder[] = "/tmp/lumivane-x11-version-XXXXXX";
        require (mkdtemp (folder) != nullptr, "no temporary folder");
        const auto bundle = fs::canonical (folder) / "Lumivane.lv2";

        placeBundle (bundle, LUMIVANE_STAND_IN_A, LUMIVANE_FILTER_A, LUMIVANE_FILTER_A_NAME);
        StandIn first (bundle / "Lumivane.so");
        require (first.openEditor (display), "the first version's filter did not join");
        require (isMapped (bundle / LUMIVANE_FILTER_A_NAME), "the first version's filter library is not loaded");
        first.unload();

        // The user installs the second version while the host runs.
        placeBundle (bundle, LUMIVANE_STAND_IN_B, LUMIVANE_FILTER_B, LUMIVANE_FILTER_B_NAME);
        StandIn second (bundle / "Lumivane.so");
        require (second.openEditor (display), "the second version's filter did not join");
        require (isMapped (bundle / LUMIVANE_FILTER_B_NAME),
                 "an instance of the second version does not run the filter library its bundle holds");
        second.unload();

        // A bundle whose library, under the name the third version looks for, is the
        // second version's build.
        placeBundle (bundle, LUMIVANE_STAND_IN_C, LUMIVANE_FILTER_B, LUMIVANE_FILTER_C_NAME);
        StandIn third (bundle / "Lumivane.so");
        require (! third.openEditor (display), "the third version took a filter library of another build");
        require (! isMapped (bundle / LUMIVANE_FILTER_C_NAME), "the refused filter library stayed loaded");
        third.unload();

        fs::remove_all (folder);
        std::_Exit (0);
    }, ::testing::ExitedWithCode (0), "");
}
} // namespace
