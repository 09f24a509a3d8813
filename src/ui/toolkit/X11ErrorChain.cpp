#include "ui/toolkit/X11ErrorChain.h"

#if defined(__linux__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)

 #include <dlfcn.h>
 #if defined(__GLIBC__)
  #include <link.h>
 #endif
 #include <unistd.h>

 #include <climits>
 #include <cstring>
 #include <string>

namespace
{
// The filter's library, found beside the binary that holds this code (the plug-in
// format's, or a program's), is opened to stay: once its filter was in front, a
// handler the host installs later may pass errors on to it at any time. Nothing of
// it points back here, so this binary unloads as any other.
struct FilterLibrary
{
    int (*join) (Display*) = nullptr;
    int (*inFront)() = nullptr;
};

// The folder of the binary that holds this code, with its final slash.
std::string folderOfThisBinary()
{
    Dl_info info {};
    std::string path;

 #if defined(__GLIBC__)
    link_map* object = nullptr;

    if (dladdr1 (reinterpret_cast<void*> (&folderOfThisBinary), &info, reinterpret_cast<void**> (&object), RTLD_DL_LINKMAP) == 0)
        return {};

    // The program itself goes by no name in the linker's list.
    if (object != nullptr && object->l_name != nullptr && object->l_name[0] != '\0')
        path = object->l_name;
 #else
    if (dladdr (reinterpret_cast<void*> (&folderOfThisBinary), &info) != 0 && info.dli_fname != nullptr)
        path = info.dli_fname;
 #endif

    if (path.empty())
    {
        char program[PATH_MAX];
        const auto length = readlink ("/proc/self/exe", program, sizeof (program) - 1);

        if (length <= 0)
            return {};

        path.assign (program, (size_t) length);
    }

    const auto slash = path.rfind ('/');
    return slash == std::string::npos ? std::string ("./") : path.substr (0, slash + 1);
}

// The library of this binary's own build: its file name holds the build, so a
// bundle replaced while the host runs brings a library of a new name, loaded beside
// the old one the host keeps. One that is not the build it should be (a file put
// there by hand) is let go again, unused: only the library taken stays loaded.
FilterLibrary openFilterLibrary()
{
    const auto folder = folderOfThisBinary();

    if (folder.empty())
        return {};

    const auto path = folder + LUMIVANE_X11_ERRORS_LIBRARY;
    auto* library = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
        return {};

    const auto build = reinterpret_cast<const char* (*) ()> (dlsym (library, "lumivane_x11_errors_build"));

    FilterLibrary opened;
    opened.join = reinterpret_cast<decltype (opened.join)> (dlsym (library, "lumivane_x11_errors_join"));
    opened.inFront = reinterpret_cast<decltype (opened.inFront)> (dlsym (library, "lumivane_x11_errors_in_front"));

    if (build == nullptr || std::strcmp (build(), LUMIVANE_X11_ERRORS_BUILD) != 0 || opened.join == nullptr || opened.inFront == nullptr)
    {
        dlclose (library);
        return {};
    }

    // Kept loaded from now on, without this handle.
    auto* kept = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD | RTLD_NODELETE);
    dlclose (library);

    if (kept == nullptr)
        return {};

    dlclose (kept);
    return opened;
}

const FilterLibrary& filterLibrary()
{
    static const auto library = openFilterLibrary();
    return library;
}
} // namespace

bool X11ErrorChain::join (Display* display)
{
    const auto& library = filterLibrary();
    return display != nullptr && library.join != nullptr && library.join (display) != 0;
}

bool X11ErrorChain::isInFront()
{
    const auto& library = filterLibrary();
    return library.inFront != nullptr && library.inFront() != 0;
}

#else

bool X11ErrorChain::join (Display*)
{
    return false;
}

bool X11ErrorChain::isInFront()
{
    return false;
}

#endif
