#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include <jsapi.h>

namespace profile_script::engine {

// A thread of the engine's own that serves one calling thread: it runs the
// caller's work in its engine context, made on its first job, and the
// context ends with the thread.
class EngineThread {
 public:
  using Work = std::function<void(JSContext*)>;

  EngineThread();
  EngineThread(const EngineThread&) = delete;
  EngineThread& operator=(const EngineThread&) = delete;
  ~EngineThread() { end(); }

  // Runs the work on this thread and waits for it; what the work throws is
  // thrown here. False, without running it, when the thread has ended or
  // gets no context.
  bool run(const Work& work);
  // Lets a job in progress finish, then ends the thread and waits for it.
  void end();

 private:
  void serve();

  std::mutex mutex_;
  std::condition_variable wake_;
  const Work* job_ = nullptr;
  bool finished_ = false;
  bool ran_ = false;
  std::exception_ptr thrown_;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace profile_script::engine
