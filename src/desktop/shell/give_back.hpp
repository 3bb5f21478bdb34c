// give_back_memory: hands the heap's freed pages back to the system after a large close (a
// contact-sheet tab, a finished transfer's window).
//
// glibc's allocator keeps most memory freed by a close (many small blocks: the rows, bundles and
// strings of 10,000s of files) in its arenas, so the resident set stays as high as it was while
// the tab or the transfer was open and climbs with each one of a working day. `malloc_trim(0)`
// returns the free pages inside every arena; the free tops of the arenas that ended background
// jobs leave are cut after it (give_back.cpp). It runs on a worker (bg::run), not on the UI
// thread: on a heap of a gigabyte it walks every free block and takes tens of milliseconds, which
// the window would show as a stall; the arenas' locks it takes only make other threads'
// allocations wait as long. It is scheduled after the current turn of the event loop, so that
// what the close queued for deletion is freed first; a call while one is pending or running is
// folded into it. UI thread only. Without glibc (or under the address sanitizer, whose allocator
// is its own) it does nothing beyond the trim.
#pragma once

namespace korvel::shell {

void give_back_memory();

// Turns glibc's fastbins off, for the whole process (start-up's wiring calls it first). With
// them, a small block freed on any thread waits in its arena's fastbins, and the next larger
// allocation on the UI thread merges every one of them: after a Cancel all of 100,000 uploads
// that merging, tens of milliseconds, fell on the window's next allocations whichever thread
// had freed the blocks. Without them a free merges its block at once on the thread that frees
// it, and the per-thread cache still serves the small blocks a thread frees and takes again.
// Nothing without glibc or under the address sanitizer. Any thread; idempotent.
void tune_allocator();
// A give-back is scheduled or running. UI thread only.
bool giving_back_memory();

}  // namespace korvel::shell
