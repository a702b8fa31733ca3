#include "platform/sized_thread.hpp"

#include <pthread.h>

#include "platform/linux/os_error.hpp"

namespace platform {
namespace {

void* run_body(void* body) {
  (*static_cast<std::function<void()>*>(body))();
  return nullptr;
}

}  // namespace

Status run_on_sized_thread(std::size_t stack_bytes, std::function<void()> body) {
  pthread_attr_t attributes;
  if (int rc = pthread_attr_init(&attributes); rc != 0) return linux_impl::os_error(rc, "pthread_attr_init failed");
  int rc = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attributes, run_body, &body);
  pthread_attr_destroy(&attributes);
  if (rc != 0) return linux_impl::os_error(rc, "failed to start a thread");
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace platform
