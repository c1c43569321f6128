#include "services/ModulePin.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <dlfcn.h>
 #include <link.h>
 #include <pthread.h>
#endif

namespace orvo::net
{
namespace
{
// Any address inside this module identifies it.
void anchor() {}

struct ThreadStart
{
    void (*entry) (void*);
    void* argument;
    void* module;
};
} // namespace

#if JUCE_WINDOWS

bool ModulePin::acquire()
{
    HMODULE module = nullptr;
    if (! GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR> (&anchor), &module))
        return false;
    handle = module;
    return true;
}

void ModulePin::release()
{
    if (handle != nullptr)
        FreeLibrary (static_cast<HMODULE> (handle));
    handle = nullptr;
}

namespace
{
DWORD WINAPI threadMain (LPVOID parameter)
{
    const auto start = *static_cast<ThreadStart*> (parameter);
    delete static_cast<ThreadStart*> (parameter);
    start.entry (start.argument);
    // Releases the module and ends the thread in one call that never returns here.
    FreeLibraryAndExitThread (static_cast<HMODULE> (start.module), 0);
    return 0;
}
} // namespace

bool ModulePin::startThread (void (*entry) (void*), void* argument)
{
    auto* start = new ThreadStart { entry, argument, handle };
    const HANDLE thread = CreateThread (nullptr, 0, threadMain, start, 0, nullptr);
    if (thread == nullptr)
    {
        delete start;
        return false;
    }
    CloseHandle (thread);
    handle = nullptr;
    return true;
}

#else

namespace
{
bool isMainProgram (const void* base)
{
    struct Search
    {
        const void* base;
        bool found;
    } search { base, false };

    // The main program is the first object listed.
    dl_iterate_phdr (
        [] (dl_phdr_info* info, size_t, void* data)
        {
            auto& s = *static_cast<Search*> (data);
            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_LOAD)
                {
                    const auto lowest = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
                    s.found = reinterpret_cast<const void*> (lowest & ~static_cast<ElfW (Addr)> (0xfff)) == s.base;
                    break;
                }
            return 1;
        },
        &search);
    return search.found;
}

// The reference is handed to dlclose by the C library when the thread has ended, after
// the thread's last frame in this module is gone: releasing it from our own code would
// return into code that the release may just have unmapped. For the same reason the key's
// destructor is dlclose itself and not a wrapper of ours: a wrapper returns into this module
// after the final dlclose unless the compiler happened to turn the call into a jump, which
// optimised builds do and unoptimised or sanitizer builds do not.
struct ReleaseKey
{
    ReleaseKey()
    {
        // The C library calls it as void (void*) and so drops its int result, which is harmless
        // in every ABI we build for; the detour through void() marks the cast as deliberate.
        const auto closeModule = reinterpret_cast<void (*) (void*)> (reinterpret_cast<void (*)()> (&dlclose));
        valid = pthread_key_create (&key, closeModule) == 0;
    }
    ~ReleaseKey()
    {
        if (valid)
            pthread_key_delete (key);
    }

    pthread_key_t key {};
    bool valid = false;
};

ReleaseKey& releaseKey()
{
    static ReleaseKey instance;
    return instance;
}

void* threadMain (void* parameter)
{
    const auto start = *static_cast<ThreadStart*> (parameter);
    delete static_cast<ThreadStart*> (parameter);
    if (start.module != nullptr)
        pthread_setspecific (releaseKey().key, start.module);
    start.entry (start.argument);
    return nullptr;
}
} // namespace

bool ModulePin::acquire()
{
    Dl_info info {};
    if (dladdr (reinterpret_cast<void*> (&anchor), &info) == 0 || info.dli_fname == nullptr)
        return false;

    handle = dlopen (info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr)
    {
        if (releaseKey().valid)
            return true;
        release(); // no way to hand the reference over at the thread's end
        return false;
    }

    // Linked into the program itself: nothing can unload it.
    return isMainProgram (info.dli_fbase);
}

void ModulePin::release()
{
    if (handle != nullptr)
        dlclose (handle);
    handle = nullptr;
}

bool ModulePin::startThread (void (*entry) (void*), void* argument)
{
    pthread_attr_t attributes;
    if (pthread_attr_init (&attributes) != 0)
        return false;
    pthread_attr_setdetachstate (&attributes, PTHREAD_CREATE_DETACHED);

    auto* start = new ThreadStart { entry, argument, handle };
    pthread_t thread {};
    const bool started = pthread_create (&thread, &attributes, threadMain, start) == 0;
    pthread_attr_destroy (&attributes);

    if (! started)
    {
        delete start;
        return false;
    }
    handle = nullptr;
    return true;
}

#endif
} // namespace orvo::net
