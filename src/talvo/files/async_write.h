#pragma once
// Asynchronous file writes: a script's data is written by a small pool of
// worker threads while frames go on; the main thread collects finished writes
// once per frame and reports them. Writes to one file never overlap: a newer
// write waits as the file's single queued rewrite, replaced by later ones.
#include <string>

using WriteCallback = void (*)(bool succeeded);

// Queues a write of the data (text, or the compressed format) to the path,
// taken from the current folder when relative. Never waits.
void file_queue_write(const std::string& path, std::string data, bool compressed, WriteCallback callback);
// Collects finished writes; waits briefly for running ones (budget in seconds
// left in the frame, -999 for no frame limit).
void file_poll_writes(double frame_left);
// Waits for every pending write, queued rewrites included, and reports each.
void file_flush_writes();
// True from the queueing until the poll that reports the path's last write.
bool file_is_pending(const std::string& path);
// The body of a write, run on a worker: 0, an error number, or a compression
// failure as zlib's status - 3.
int file_write_task(const std::string& key, const std::string& data, bool compressed);
