#include "talvo/files/async_write.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "talvo/core/convert.h"
#include "talvo/core/log.h"
#include "talvo/core/ordered_map.h"
#include "talvo/files/file.h"
#include "talvo/files/path.h"

namespace {

// One write handed to the pool: the worker owns copies of the key and data and
// touches nothing else; its status comes back through the promise.
struct WriteJob {
    std::string key;
    std::string data;
    bool compressed = false;
    std::promise<int> result;
};

int run_job(WriteJob& job) {
    try {
        return file_write_task(job.key, job.data, job.compressed);
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

// A few workers shared by every write; writes beyond them wait their turn.
class WritePool {
public:
    static constexpr size_t kWorkers = 4;

    // False when no worker could be started: the caller runs the job itself.
    bool submit(std::shared_ptr<WriteJob> job) {
        std::lock_guard lock(mutex_);
        if (workers_.size() < kWorkers) {
            try {
                workers_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                if (workers_.empty()) return false;
            }
        }
        jobs_.push_back(std::move(job));
        wake_.notify_one();
        return true;
    }

    ~WritePool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            std::shared_ptr<WriteJob> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job->result.set_value(run_job(*job));
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<WriteJob>> jobs_;
    std::vector<std::thread> workers_;
    bool stopping_ = false;
};

struct PendingWrite {
    std::shared_ptr<WriteJob> job;
    std::future<int> task;
    bool deferred = false;  // no worker could take it: run when first reported
    WriteCallback callback = nullptr;
    uint32_t frames = 0;
    bool has_next = false;  // a queued rewrite, even of empty data
    std::string next_data;
    bool next_compressed = false;
    WriteCallback next_callback = nullptr;
};

OrderedMap<PendingWrite> queue;

WritePool& pool() {
    static WritePool instance;
    return instance;
}

// The path joined with the current folder, as text: dot parts stay, so that
// afile writes the file that file() would write under the same name.
std::string key_of(const std::string& path) { return path_join_current(path); }

void start(const std::string& key, PendingWrite& entry, std::string data, bool compressed) {
    auto job = std::make_shared<WriteJob>();
    job->key = key;
    job->data = std::move(data);
    job->compressed = compressed;
    entry.task = job->result.get_future();
    entry.deferred = !pool().submit(job);
    entry.job = std::move(job);
    entry.frames = 0;
}

// A write no worker took counts as ended: reporting it runs it.
bool ended(const PendingWrite& entry) {
    return entry.deferred || entry.task.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Waits for the entry's write and reports it; then starts its queued rewrite
// (false: the entry stays) or ends it (true: the caller removes the entry).
bool report_write(const std::string& key) {
    PendingWrite* entry = queue.find(key);
    if (!entry) return true;
    int status;
    if (entry->deferred) {
        status = run_job(*entry->job);
        entry->deferred = false;
    } else {
        status = entry->task.get();
    }
    entry->job.reset();
    const std::string frames = std::to_string(entry->frames);
    if (status == 0)
        log_info("Successfully wrote '" + key + "' over " + frames + " frame(s).");
    else if (status < 0)
        log_warn("Failed to compress data for writing to '" + key + "' after " + frames +
                 " frame(s): " + std::to_string(status + 3) + ".");
    else
        log_warn("Writing to '" + key + "' failed after " + frames + " frame(s): " + std::strerror(status) + ".");
    if (const WriteCallback callback = entry->callback) {
        callback(status == 0);
        entry = queue.find(key);  // the callback may have queued writes
        if (!entry) return true;
    }
    if (!entry->has_next) return true;
    entry->has_next = false;
    entry->callback = entry->next_callback;
    entry->next_callback = nullptr;
    start(key, *entry, std::move(entry->next_data), entry->next_compressed);
    entry->next_data.clear();
    return false;
}

}  // namespace

int file_write_task(const std::string& key, const std::string& data, bool compressed) {
    const std::string target = path_to_system(key);
    return compressed ? file_write_compressed_status(target, data) : file_write_text_status(target, data);
}

void file_queue_write(const std::string& path, std::string data, bool compressed, WriteCallback callback) {
    const std::string key = key_of(path);
    if (PendingWrite* entry = queue.find(key)) {
        entry->has_next = true;
        entry->next_data = std::move(data);
        entry->next_compressed = compressed;
        entry->next_callback = callback;
        return;
    }
    PendingWrite& entry = queue[key];
    entry.callback = callback;
    start(key, entry, std::move(data), compressed);
}

void file_poll_writes(double frame_left) {
    const size_t n = queue.size();
    if (n == 0) return;
    const double budget = frame_left == -999 ? 8 : frame_left < 1 ? static_cast<double>(n) : frame_left;
    const auto wait = std::chrono::milliseconds(conv_sat_i32(std::ceil(budget / static_cast<double>(n))));
    std::vector<std::string> finished;
    // At most as many writes are waited for as the pool runs at once: the
    // others cannot end within the wait, and the frame stays short.
    size_t waits = 0;
    for (auto& [key, entry] : queue) {
        ++entry.frames;
        if (ended(entry)) {
            finished.push_back(key);
        } else if (wait.count() > 0 && waits < WritePool::kWorkers) {
            ++waits;
            if (entry.task.wait_for(wait) == std::future_status::ready) finished.push_back(key);
        }
    }
    for (const std::string& key : finished)
        if (report_write(key)) queue.erase(key);
}

void file_flush_writes() {
    while (!queue.empty()) {
        std::vector<std::string> keys;
        for (const auto& [key, entry] : queue) keys.push_back(key);
        std::vector<std::string> rewriting;
        for (const std::string& key : keys)
            if (!report_write(key)) rewriting.push_back(key);
        for (const std::string& key : rewriting)
            while (!report_write(key)) {
            }
        for (const std::string& key : keys) queue.erase(key);
    }
}

bool file_is_pending(const std::string& path) { return queue.contains(key_of(path)); }
