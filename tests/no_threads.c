/* Loaded before the C library, makes every thread a program asks for
 * unobtainable, as on a system that has run out of them: the work meant
 * for another thread must then be done on the caller's. */
#include <errno.h>
#include <pthread.h>

int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*work)(void *), void *context) {
  (void)thread;
  (void)attributes;
  (void)work;
  (void)context;
  return EAGAIN;
}
