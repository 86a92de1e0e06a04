#pragma once
// Asynchronous file writes, collected on the main thread.

// Collects finished writes; waits briefly for running ones (budget in seconds
// left in the frame, -999 for no frame limit).
void file_poll_writes(double frame_left);
// Waits for every pending write and reports it.
void file_flush_writes();
