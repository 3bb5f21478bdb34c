// give_back_memory: hands the heap's freed pages back to the system after a large close (a
// contact-sheet tab, a finished transfer's window).
//
// glibc's allocator keeps most memory freed by a close (many small blocks: the rows, bundles and
// strings of 10,000s of files) in its arenas, so the resident set stays as high as it was while
// the tab or the transfer was open and climbs with each one of a working day. `malloc_trim(0)`
// returns the free pages of every arena. It runs on a worker (bg::run), not on the UI thread: on
// a heap of a gigabyte it walks every free block and takes tens of milliseconds, which the window
// would show as a stall; the arenas' locks it takes only make other threads' allocations wait as
// long. It is scheduled after the current turn of the event loop, so that what the close queued
// for deletion is freed first; a call while one is pending or running is folded into it. UI
// thread only. Without glibc it does nothing.
//
// The trim gives back only what is free when it runs. What the close's workers free after it
// (a scan or a reader still ending) stays with the allocator until the next trim, and glibc's own
// thresholds keep a lot there: each freed block that had a mapping of its own raises them, up to
// 32 MiB for a block to get its own mapping and 64 MiB of free top an arena keeps at a free. After
// a tab's or a transfer's large vectors and texts, blocks of up to 32 MiB were placed in the
// worker threads' arenas and their freed tops kept there, a different amount after each close
// (20-50 MB). `hold_allocator_thresholds`, called once as the process starts, fixes both at
// 1 MiB: a larger block is mapped for itself and unmapped when it is freed, and an arena's free
// top above 1 MiB is returned by the free that leaves it, whenever that free happens.
#pragma once

namespace korvel::shell {

// Fixes the allocator's mapping and trim thresholds (see above). Main thread, before the run's
// threads start. Without glibc it does nothing.
void hold_allocator_thresholds();

void give_back_memory();
// A give-back is scheduled or running. UI thread only.
bool giving_back_memory();

}  // namespace korvel::shell
