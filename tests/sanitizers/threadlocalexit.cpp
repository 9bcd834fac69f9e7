// threadlocalexit <module> <threads>: loads the module, starts the threads, lets each touch the
// module's thread-local data, and exits while they are still alive (as a test process does
// with GStreamer's streaming and pool threads). The exit-time leak check then reads every
// thread's thread-local blocks.
#include <dlfcn.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>

namespace {
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
int ready = 0;
void (*touch)() = nullptr;

void *run(void *)
{
    touch();
    pthread_mutex_lock(&lock);
    ++ready;
    pthread_cond_broadcast(&changed);
    for (;;)
        pthread_cond_wait(&changed, &lock);
    return nullptr;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 64;
    void *module = dlopen(argv[1], RTLD_NOW);
    if (!module) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    touch = reinterpret_cast<void (*)()>(dlsym(module, "threadlocalTouch"));
    if (!touch)
        return 2;
    const int count = atoi(argv[2]);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    for (int i = 0; i < count; ++i) {
        pthread_t thread;
        if (pthread_create(&thread, &attributes, run, nullptr) != 0)
            return 3;
    }
    pthread_mutex_lock(&lock);
    while (ready < count)
        pthread_cond_wait(&changed, &lock);
    pthread_mutex_unlock(&lock);
    printf("%d threads hold thread-local blocks\n", count);
    return 0;
}
