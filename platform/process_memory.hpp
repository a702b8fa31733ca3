#pragma once

#include <cstdint>

namespace platform {

// The private memory the process has committed, in bytes (the private usage
// of the process's memory counters); 0 when it cannot be read.
std::uint64_t process_private_bytes();

// The memory of the process that sits in physical pages, in bytes (the
// working set); 0 when it cannot be read.
std::uint64_t process_resident_bytes();

// Hands the pages the heaps hold free back to the system, after a burst of
// work whose peak will not come back soon (a compaction of every heap).
void release_free_heap();

// Takes the code and read-only data of the program and its libraries out of
// the working set once start-up is over: most of it ran once, and what runs
// again comes back from the file cache on first use (a working-set trim).
// Written data and the heaps are left as they are.
void trim_working_set();

// Large blocks come from the system and go back to it when freed, whatever
// was freed before, so a burst of large buffers (a profile's text, a
// rendered configuration) leaves no holes in the heap that keep their pages
// (the process heap's low-fragmentation mode); and the threads share a few
// heaps rather than each growing one of its own that keeps what a burst on
// it freed (the process heap is one for all threads). Once, before any
// thread starts.
void use_low_fragmentation_heap();

}  // namespace platform
