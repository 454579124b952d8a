/*
 * Converts a list of songs in two phases. The first runs on the calling thread: it works out the
 * files of each song and refuses a song whose files are already claimed by an earlier one. The
 * second starts the workers, which draw song numbers from a shared counter and store each result
 * in that song's own slot. Counters, messages and the progress bar are shared by the workers and
 * touched under one lock until the threads are joined.
 */
#include "convert/BatchConvert.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "convert/Convert.h"
#include "song/AtomicOutput.h"
#include "song/PlainText.h"

namespace brimolet {

namespace {

using Outcome = BatchOutcome;

// "SONG: message", unless the message starts with the song already: the
// conversion prints "SONG:LINE:COLUMN: ..." and "SONG is a directory".
std::string FailureLine(const std::string& song, const std::string& error) {
    const std::string shown = ShownControls(song);  // as the conversion printed it
    // The colon or space after the name matters: without it, a message that merely begins with the
    // same letters would pass for one that names the song.
    if (error.starts_with(shown + ":") || error.starts_with(shown + " ")) return ShownControls(error);
    return shown + ": " + ShownControls(error);
}

// A one-line bar redrawn in place. It has no lock of its own, and when not shown both methods
// print nothing.
class ProgressBar {
public:
    ProgressBar(std::ostream& err, bool shown, std::size_t total) : err_(err), shown_(shown), total_(total) {}

    // Called with the lock held.
    void Draw(std::size_t done) {
        if (!shown_) return;
        constexpr std::size_t width = 40;
        // Whole cells, rounded down: 3 of 8 songs fill 3 * 40 / 8 = 15 of the 40. A batch of no
        // songs shows a full bar, which also avoids dividing by zero.
        const std::size_t filled = total_ == 0 ? width : done * width / total_;
        err_ << "\r[" << std::string(filled, '#') << std::string(width - filled, ' ') << "] " << done << '/' << total_
             << std::flush;
    }
    // Takes the bar off its line so that a message can be printed there.
    void Clear() {
        // Back to the first column, then the terminal sequence that erases to the end of the line.
        if (shown_) err_ << "\r\033[K";
    }

private:
    std::ostream& err_;
    bool shown_;
    std::size_t total_;
};

}  // namespace

std::string BatchOutputPath(const std::string& outputDir, const std::string& song, const std::string& extension) {
    const std::filesystem::path name = std::filesystem::path(song).filename();
    // Only the last extension goes: "a.b.sng" gives "a.b", and a name like ".song" counts as
    // having none and stays whole.
    std::string stem = name.has_extension() ? name.stem().string() : name.string();
    return (std::filesystem::path(outputDir) / (stem + "." + extension)).string();
}

int RunBatch(const BatchJob& job, std::ostream& out, std::ostream& err) {
    const std::size_t total = job.Songs.size();
    std::vector<std::string> outputs(total);
    std::vector<Outcome> outcomes(total);
    // Written only while listing, before a worker exists, so the workers can read it without the
    // lock.
    std::vector<bool> runs(total, true);
    // Two songs that would write one file: the first one does.
    std::map<std::string, std::size_t> owners;
    for (std::size_t i = 0; i < total; ++i) {
        outputs[i] = BatchOutputPath(job.OutputDir, job.Songs[i], job.Extension);
        std::vector<std::string> files{outputs[i]};
        if (job.List) {
            try {
                files = job.List(job.Songs[i], outputs[i]).Files;
            } catch (const BrimoletError& e) {
                runs[i] = false;
                outcomes[i] = {false, ErrorWithPlace(e)};
                continue;
            }
        }
        for (const std::string& file : files) {
            const auto owner = owners.find(file);
            if (owner != owners.end()) {
                runs[i] = false;
                outcomes[i] = {false, file + " is also the output of " + job.Songs[owner->second]};
                break;
            }
        }
        // A refused song claims none of its files, so a later song may still write those that
        // nobody else owns.
        if (runs[i])
            for (const std::string& file : files) owners.emplace(file, i);
    }

    std::mutex lock;
    ProgressBar bar(err, job.Progress, total);
    std::size_t done = 0, failed = 0;
    // Called once for each song a worker takes, also for one refused during listing, so that
    // `done` can reach the total.
    auto finish = [&](std::size_t i) {
        const std::lock_guard<std::mutex> hold(lock);
        ++done;
        if (!outcomes[i].Ok) {
            ++failed;
            bar.Clear();
            err << FailureLine(job.Songs[i], outcomes[i].Error) << '\n';
        } else if (!outcomes[i].Error.empty()) {
            // What a conversion that worked could not keep: its own lines,
            // each naming its file already.
            bar.Clear();
            err << outcomes[i].Error << '\n';
        }
        bar.Draw(done);
    };
    {
        const std::lock_guard<std::mutex> hold(lock);
        bar.Draw(0);
    }
    std::atomic<std::size_t> next{0};
    auto stopped = [&] { return job.Stopped ? job.Stopped() : 0; };
    auto work = [&] {
        // The atomic increment hands each index to one worker. Every worker ends by drawing a
        // number past the last song, which is harmless.
        for (std::size_t i = next++; i < total; i = next++) {
            // After a stop no song starts; those that run end by themselves
            // (their writes are refused).
            if (stopped() != 0) break;
            if (runs[i]) {
                try {
                    outcomes[i] = job.Convert(job.Songs[i], outputs[i]);
                } catch (const BrimoletError& e) {
                    outcomes[i] = {false, ErrorWithPlace(e)};
                } catch (const std::exception& e) {
                    outcomes[i] = {false, e.what()};
                } catch (...) {
                    // Nothing may escape here: an exception leaving a thread's function ends the
                    // whole process.
                    outcomes[i] = {false, "the conversion failed"};
                }
            }
            finish(i);
        }
    };
    const std::size_t workers = std::min<std::size_t>(static_cast<std::size_t>(std::max(job.Jobs, 1)), total);
    std::vector<std::thread> threads;
    // Counting starts at 1 because the calling thread is a worker too: 4 workers mean 3 new
    // threads. With no songs none start, and work() returns at once.
    for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(work);
    work();
    // After the joins the counters can be read without the lock.
    for (std::thread& thread : threads) thread.join();

    if (const int signal = stopped()) {
        bar.Clear();
        // With 10 songs, 6 finished and 1 of those failed, this tells 5 converted, 1 failed and 4
        // not converted.
        out << done - failed << " of " << total << (total == 1 ? " song" : " songs") << " converted to "
            << job.OutputDir << ", " << failed << " failed, " << total - done << " not converted: stopped by "
            << SignalName(signal) << '\n';
        out.flush();
        return 1;
    }
    bar.Clear();
    out << total - failed << " of " << total << (total == 1 ? " song" : " songs") << " converted to " << job.OutputDir
        << ", " << failed << " failed\n";
    out.flush();
    return failed == 0 ? 0 : 1;
}

}  // namespace brimolet
