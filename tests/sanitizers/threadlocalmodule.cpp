// A loaded module with a small thread-local variable, as GStreamer's and Qt's plugins have:
// glibc gives each thread that touches it a block of its own from malloc.
#include <cstdlib>

extern "C" {
// 40 bytes: with the allocator's 16-byte header a 64-byte chunk, one in 64 of which begins a
// page, so that the leak check meets blocks 16 bytes past a page boundary.
__thread void *threadlocalHeld[5];

void threadlocalTouch()
{
    // Held only through the thread's block: the leak check must find it there. With
    // TARNOVEX_THREADLOCAL_DROP set it is dropped, a leak the check must report.
    threadlocalHeld[1] = malloc(100);
    if (getenv("TARNOVEX_THREADLOCAL_DROP"))
        threadlocalHeld[1] = nullptr;
}
}
