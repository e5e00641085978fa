#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include "platform/WorkerThreads.h"

namespace quillora {

// Documents printed to the queue "An Orvik senden" by this user: each one is copied into a private
// folder and handed to the send tool, which shows it with the job's title; the copy goes when the
// tool ends, or at the next launch. At launch the user's jobs that waited for the application are
// let go, so that what was printed while it did not run arrives now.
class PrintIntake : public std::enable_shared_from_this<PrintIntake> {
public:
    // The queue the package makes.
    static constexpr const char* queueName = "An_Orvik_senden";
    // No practice document comes near this; the print system's backend holds to the same bound.
    static constexpr std::size_t maxBytes = std::size_t{256} << 20;

    // `folder` holds the copies; by default below the user's cache folder.
    explicit PrintIntake(std::filesystem::path folder = defaultFolder());
    ~PrintIntake();
    static std::filesystem::path defaultFolder();

    // A printed document on a readable descriptor (the caller's). Empty when the send tool was
    // started with its copy; else why not (nothing is left in the folder then).
    std::string receive(const std::string& title, int document);
    // Removes the copies of earlier runs; the ones of this run stay until their tool ends.
    void removeLeftovers();
    // Releases this user's held jobs of the queue, on a thread of its own (`lpstat`, `lp`).
    void releaseHeldJobs();
    // Ends the release under way; at quit.
    void stop();

    const std::filesystem::path& folder() const { return folder_; }

private:
    void forget(const std::string& name);

    std::filesystem::path folder_;
    std::mutex lock;
    std::set<std::string> live;   // names of this run's copies whose tool still runs
    WorkerThreads workers;
};

} // namespace quillora
