/*
 * Implements the signal as a counting semaphore of the platform, starting at zero, so a signal
 * sent before the worker waits is kept and lets the next wait return at once.
 */
#include "engine/WakeSignal.h"

#include <cerrno>

#if defined(_WIN32)
 #include <windows.h>

struct WakeSignal::Native
{
    HANDLE semaphore = CreateSemaphoreW (nullptr, 0, 0x7fffffff, nullptr);
    ~Native() { CloseHandle (semaphore); }
    void signal() noexcept { ReleaseSemaphore (semaphore, 1, nullptr); }
    void wait() noexcept { WaitForSingleObject (semaphore, INFINITE); }
};
#elif defined(__APPLE__)
 #include <dispatch/dispatch.h>

struct WakeSignal::Native
{
    dispatch_semaphore_t semaphore = dispatch_semaphore_create (0);
    ~Native() { dispatch_release (semaphore); }
    void signal() noexcept { dispatch_semaphore_signal (semaphore); }
    void wait() noexcept { dispatch_semaphore_wait (semaphore, DISPATCH_TIME_FOREVER); }
};
#else
 #include <semaphore.h>

struct WakeSignal::Native
{
    sem_t semaphore;
    Native() { sem_init (&semaphore, 0, 0); }
    ~Native() { sem_destroy (&semaphore); }
    void signal() noexcept { sem_post (&semaphore); }
    void wait() noexcept
    {
        // A POSIX signal handler can interrupt the wait with EINTR; without the retry the worker
        // would wake with no signal taken.
        while (sem_wait (&semaphore) != 0 && errno == EINTR)
        {}
    }
};
#endif

WakeSignal::WakeSignal() : native (std::make_unique<Native>()) {}

// Defined here because destroying the unique_ptr needs the complete type Native, which the header
// only declares.
WakeSignal::~WakeSignal() = default;

void WakeSignal::signal() noexcept
{
    native->signal();
}

void WakeSignal::wait() noexcept
{
    native->wait();
}
