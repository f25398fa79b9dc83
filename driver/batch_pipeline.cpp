#include "driver/batch_pipeline.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sched.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "driver/job.h"
#include "driver/job_container.h"
#include "driver/recorded_job.h"
#include "driver/response_reader.h"

namespace planox {

namespace {

// More threads than this give a batch nothing: the turns alone then take all the time.
constexpr unsigned MAX_THREADS = 256;
// Jobs read ahead of the turns, recorded or waiting to be: sixteen a worker, and never so few that
// the reader is woken every few turns. The reader refills the queue once half of it has gone to
// the turns. A worker's progress comes in bursts (a slow job, a processor taken by another
// program), and the turns wait whenever the front job is not recorded yet, so the queue is deep:
// on a busy machine four a worker made 10,000 jobs on distinct files take half as long again.
constexpr size_t JOBS_AHEAD_PER_WORKER = 16;
constexpr size_t FEWEST_JOBS_AHEAD = 16;
// Recorded jobs whose turns are not over hold their entries; once they hold this much, no worker
// takes another job until the turns have played some. A job being recorded holds at most
// RecordedJob::MAX_HELD_BYTES, and the jobs played wait for the next worker to free them, so a
// batch holds at most about twice this and that much a worker, however long it is and however
// large its jobs: under 100 MiB on 15 workers.
constexpr size_t MOST_BYTES_AHEAD = 32u << 20;

// One job of the batch, from the moment it is read until its turn is over.
struct BatchJob {
    int line_number = 0;
    std::string container_name;  // as it stood before the job's own scan
    std::string token_list;
    RecordedJob record;
    bool recorded = false;
};

// The jobs between the reader, the workers and the turns: in the order read, the oldest first.
// Jobs are taken up by the workers in that order too, so the ones taken are always a prefix.
class JobQueue {
public:
    explicit JobQueue(size_t most_held) : most_held_(most_held) {}

    // Waits while the queue is full, until the turns have taken half of it, so that the reader is
    // woken once for many jobs, not for each. The jobs the reader may add now; 0 once the batch is
    // stopping.
    size_t room() {
        std::unique_lock hold(lock_);
        if (jobs_.size() >= most_held_) room_.wait(hold, [&] { return stopping_ || jobs_.size() <= refill_at(); });
        return stopping_ ? 0 : most_held_ - jobs_.size();
    }

    // Adds the jobs read, at most room() of them, in one hold of the lock: a worker woken by the
    // first of them would otherwise take the lock from the reader before the second is in, and
    // the reader, put to sleep, could leave every worker waiting. False once the batch is stopping.
    bool add(std::vector<std::unique_ptr<BatchJob>>& read) {
        std::lock_guard hold(lock_);
        if (stopping_) return false;
        for (std::unique_ptr<BatchJob>& job : read) jobs_.push_back(std::move(job));
        if (read.size() == 1) work_.notify_one();
        else work_.notify_all();
        read.clear();
        return true;
    }

    // No more jobs come.
    void end_of_jobs() {
        std::lock_guard hold(lock_);
        ended_ = true;
        work_.notify_all();
        turn_.notify_all();
    }

    // Hands in the job the worker recorded (none at its start) and takes the next one no worker
    // has taken yet, waiting for one, and while the recorded jobs hold too much unless it is the
    // next to have its turn; null when none is left to take. One lock for both: the turns wait on
    // the same lock, and each hold of it by a worker can delay a turn. `played` (empty) is given
    // the jobs whose turns are over, for the worker to free: the turns' thread, which every job
    // waits for, then spends no time on it.
    BatchJob* take(BatchJob* recorded, std::vector<std::unique_ptr<BatchJob>>& played) {
        std::unique_lock hold(lock_);
        played.swap(played_);
        if (recorded != nullptr) {
            recorded->recorded = true;
            held_bytes_ += recorded->record.held_bytes();
            if (recorded == jobs_.front().get()) turn_.notify_one();
        }
        work_.wait(hold, [&] {
            return stopping_ || (taken_ < jobs_.size() && (held_bytes_ <= MOST_BYTES_AHEAD || taken_ == 0)) ||
                   (ended_ && taken_ == jobs_.size());
        });
        if (stopping_ || taken_ == jobs_.size()) return nullptr;
        return jobs_[taken_++].get();
    }

    // Hands the jobs whose turns are over (`ready` as the last call left it) to the workers to
    // free, then waits until the next job is recorded and moves every recorded job that stands at
    // the front from there on, without a gap, into `ready` for their turns. They leave the queue
    // at once, so the reader refills it while their turns are played rather than after, and a
    // busy batch takes this lock once for many turns rather than once for each. `ready` is left
    // empty when every job has had its turn.
    void next_turns(std::vector<std::unique_ptr<BatchJob>>& ready) {
        std::unique_lock hold(lock_);
        const bool held_too_much = held_bytes_ > MOST_BYTES_AHEAD;
        for (std::unique_ptr<BatchJob>& job : ready) {
            held_bytes_ -= job->record.held_bytes();
            played_.push_back(std::move(job));
        }
        ready.clear();
        if (held_too_much && held_bytes_ <= MOST_BYTES_AHEAD) work_.notify_all();
        turn_.wait(hold, [&] { return (!jobs_.empty() && jobs_.front()->recorded) || (ended_ && jobs_.empty()); });
        const size_t before = jobs_.size();
        while (!jobs_.empty() && jobs_.front()->recorded) {
            ready.push_back(std::move(jobs_.front()));
            jobs_.pop_front();
        }
        taken_ -= before - jobs_.size();
        if (before > refill_at() && jobs_.size() <= refill_at()) room_.notify_one();
        // The job now at the front may be one a worker may take whatever the recorded jobs hold.
        if (taken_ == 0 && !jobs_.empty()) work_.notify_one();
    }

    // No job is added, taken or waited for any more.
    void stop() {
        std::lock_guard hold(lock_);
        stopping_ = true;
        room_.notify_all();
        work_.notify_all();
        turn_.notify_all();
    }

private:
    size_t refill_at() const { return most_held_ / 2; }

    const size_t most_held_;
    std::mutex lock_;
    std::condition_variable room_, work_, turn_;
    std::deque<std::unique_ptr<BatchJob>> jobs_;
    std::vector<std::unique_ptr<BatchJob>> played_;  // for the next worker that comes to free
    size_t taken_ = 0;       // the jobs at the front that a worker has taken
    size_t held_bytes_ = 0;  // what the recorded jobs in the queue and in the turns' hands hold
    bool ended_ = false, stopping_ = false;
};

// A pipe whose one byte ends the reader's wait for more of a pipe of jobs.
class WakePipe {
public:
    WakePipe() {
        if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
    }
    ~WakePipe() {
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    bool is_open() const { return fds_[0] >= 0; }
    int read_end() const { return fds_[0]; }
    void wake() const {
        const char byte = 0;
        [[maybe_unused]] ssize_t put = ::write(fds_[1], &byte, 1);
    }

private:
    int fds_[2];
};

void record_jobs(JobQueue& queue) {
    std::vector<std::unique_ptr<BatchJob>> played;
    for (BatchJob* job = queue.take(nullptr, played); job != nullptr; job = queue.take(job, played)) {
        played.clear();
        job->record.record(job->container_name, job->token_list, job->line_number);
    }
}

// The worker threads. The first starts with the batch; later ones as jobs are read, while
// fewer than wanted run, so a short list starts no more threads than it has jobs.
class Workers {
public:
    Workers(JobQueue& queue, unsigned wanted) : queue_(queue), wanted_(wanted) {}

    // Starts workers while fewer than wanted run and fewer than `jobs`. False when one cannot be
    // started.
    bool keep_up_with(size_t jobs) {
        while (threads_.size() < std::min<size_t>(wanted_, jobs)) {
            try {
                threads_.emplace_back(record_jobs, std::ref(queue_));
            } catch (const std::system_error&) {
                return false;
            }
        }
        return true;
    }
    // Once the reader is done: no worker is started any more.
    void join() {
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
    }

private:
    JobQueue& queue_;
    const unsigned wanted_;
    std::vector<std::thread> threads_;
};

// Reads the jobs in order, as many as the queue has room for before they are added, or one at a
// time from a pipe, where the next may be long in coming. The container name goes from job to job
// here, as it does when the jobs run one after another: a job's scan fills it with its first name
// token when it is empty.
void read_jobs(JobQueue& queue, Workers& workers, ResponseReader& reader, std::string container_name, bool waited) {
    std::string piece;
    std::vector<std::unique_ptr<BatchJob>> read;
    size_t jobs = 0;
    int line_number = 1;
    for (bool more = true; more;) {
        const size_t room = waited ? std::min<size_t>(queue.room(), 1) : queue.room();
        if (room == 0) break;
        while (read.size() < room && (more = reader.next_piece(piece))) {
            std::string token_list = piece_token_list(piece);
            if (!token_list.empty()) {
                auto job = std::make_unique<BatchJob>();
                job->line_number = line_number;
                job->container_name = container_name;
                scan_job(container_name, token_list);
                job->token_list = std::move(token_list);
                read.push_back(std::move(job));
            }
            ++line_number;
        }
        jobs += read.size();
        if (!read.empty() && !queue.add(read)) break;
        workers.keep_up_with(jobs);  // one that cannot start leaves the jobs to those that run
    }
    queue.end_of_jobs();
}

// A job's turn: its record played onto the container it opens now, or the job run again here when
// the record cannot stand for it.
Result take_turn(BatchJob& job) {
    std::string name = job.container_name;
    if (!job.record.succeeded()) return run_job(name, job.token_list, job.line_number);
    OpenContainer container;
    if (Result r = open_job_container(container.file, job.record.container_name()); r != RESULT_OK) return r;
    if (!job.record.read_from(container)) return job.record.play(container);
    AcceptedJob again = accept_job(name, job.token_list, job.line_number);
    return run_accepted_job(container.target(), again.options);
}

std::optional<unsigned> threads_asked_for() {
    const char* value = std::getenv(THREADS_ENVIRONMENT);
    if (value == nullptr) return std::nullopt;
    unsigned count = 0;
    const char* end = value + std::strlen(value);
    auto [stop, error] = std::from_chars(value, end, count);
    if (error != std::errc() || stop != end || count == 0) return std::nullopt;
    return std::min(count, MAX_THREADS);
}

}  // namespace

unsigned batch_threads() {
    if (!BATCH_THREADS_AVAILABLE) return 1;
    if (std::optional<unsigned> asked = threads_asked_for()) return *asked;
    // The processors this process may run on (taskset, a container's CPU set), not all there are.
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::clamp(static_cast<unsigned>(CPU_COUNT(&set)), 1u, MAX_THREADS);
    return std::clamp(std::thread::hardware_concurrency(), 1u, MAX_THREADS);
}

std::optional<Result> run_batch_pipeline(std::FILE* file, bool waited, const std::string& container_name,
                                         unsigned workers) {
    WakePipe wake;
    if (waited && !wake.is_open()) return std::nullopt;
    ResponseReader reader(file, waited, wake.read_end());
    const size_t queue_size = std::max<size_t>(workers * JOBS_AHEAD_PER_WORKER, FEWEST_JOBS_AHEAD);
    JobQueue queue(queue_size);
    Workers recorders(queue, workers);
    std::thread reading;
    auto stop_threads = [&] {
        queue.stop();
        if (waited) wake.wake();
        if (reading.joinable()) reading.join();
        recorders.join();
    };
    // Nothing is read before the first worker and the reader run; without them the run takes the
    // jobs itself.
    if (!recorders.keep_up_with(1)) return std::nullopt;
    try {
        reading = std::thread(read_jobs, std::ref(queue), std::ref(recorders), std::ref(reader), container_name, waited);
    } catch (const std::system_error&) {
        stop_threads();
        return std::nullopt;
    }

    Result result = RESULT_OK;
    std::vector<std::unique_ptr<BatchJob>> ready;
    queue.next_turns(ready);
    while (!ready.empty()) {
        for (const std::unique_ptr<BatchJob>& job : ready) {
            end_run_if_stopped();
            result = take_turn(*job);
            if (result != RESULT_OK) break;
        }
        if (result != RESULT_OK) break;
        queue.next_turns(ready);
    }
    stop_threads();
    return result;
}

}  // namespace planox
