#pragma once

namespace runtime::detail {

class RuntimeCore;

// Reads and advances the process-wide thread-name counter in one step.
unsigned draw_thread_number();

// Marks the calling thread as one of `runtime`'s threads named after
// `number`. Worker threads may not block on the runtime.
void enter_runtime_thread(RuntimeCore& runtime, unsigned number, bool worker);

RuntimeCore* current_runtime();
bool on_worker_thread();

}  // namespace runtime::detail
