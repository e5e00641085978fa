#include <gtest/gtest.h>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <optional>
#include <string>
#include <thread>
#include "Account.h"
#include "JobData.h"
#include "support/TemporaryFolder.h"

namespace orvik::print {
namespace {

TEST(PrintBackendTest, OnlyOrdinaryAccountsThatTheSchedulerAuthenticatedAsThemselves) {
    const UserIdRange range{1000, 60000};
    struct Case {
        uid_t uid;
        std::optional<std::string> authUid;
        bool served;
    };
    const Case cases[] = {
        {1000, "1000", true},
        {60000, "60000", true},
        {0, "0", false},           // root
        {999, "999", false},       // a system account
        {65534, "65534", false},   // nobody, past UID_MAX
        {1000, std::nullopt, false},  // not authenticated (a queue back on the default policy)
        {1000, "1001", false},     // another user printed it in this one's name
        {1000, "1000x", false},
        {1000, "", false},
        {1000, " 1000", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(Account{"u", c.uid, c.uid}, c.authUid, range).empty(), c.served)
            << c.uid << " " << c.authUid.value_or("(none)");
}

TEST(PrintBackendTest, TheRangeOfOrdinaryAccountsComesFromLoginDefs) {
    quillora::test::TemporaryFolder folder;
    struct Case {
        std::string text;
        uid_t first, last;
    };
    const Case cases[] = {
        {"# UID_MIN 5\nUID_MIN\t\t 2000\nUID_MAX 3000\n", 2000, 3000},
        {"UID_MIN 0\n", 1, 60000},           // root never counts as ordinary
        {"UID_MIN many\nUID_MAX -1\n", 1000, 60000},
        {"SYS_UID_MIN 100\n", 1000, 60000},
    };
    for (const Case& c : cases) {
        auto file = folder.write("login.defs", c.text);
        UserIdRange range = userIdRange(file);
        EXPECT_EQ(range.first, c.first) << c.text;
        EXPECT_EQ(range.last, c.last) << c.text;
    }
    UserIdRange missing = userIdRange(folder / "none");
    EXPECT_EQ(missing.first, 1000u);
    EXPECT_EQ(missing.last, 60000u);
}

// The job's bytes through a pipe, as the filters hand them over, read by readJob.
JobData readThroughPipe(const std::string& bytes, std::size_t maxBytes) {
    // A job refused early closes the pipe on its writer.
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t put = ::write(ends[1], bytes.data() + done, bytes.size() - done);
            if (put <= 0) break;
            done += static_cast<std::size_t>(put);
        }
        ::close(ends[1]);
    });
    JobData data = readJob(ends[0], maxBytes);
    ::close(ends[0]);
    writer.join();
    return data;
}

TEST(PrintBackendTest, APdfJobIsKeptSealedInMemory) {
    std::string pdf = "%PDF-1.7\n" + std::string(200000, 'x');
    JobData data = readThroughPipe(pdf, 1 << 20);
    ASSERT_GE(data.fd, 0) << data.failure;
    EXPECT_EQ(data.size, pdf.size());
    std::string back(pdf.size(), '\0');
    EXPECT_EQ(::pread(data.fd, back.data(), back.size(), 0), static_cast<ssize_t>(pdf.size()));
    EXPECT_EQ(back, pdf);
    // What was checked cannot change before the application reads it.
    EXPECT_LT(::pwrite(data.fd, "X", 1, 0), 0);
    EXPECT_NE(::ftruncate(data.fd, 1), 0);
    ::close(data.fd);
}

TEST(PrintBackendTest, JobsThatAreNotPdfOrTooLargeAreRefused) {
    struct Case {
        std::string bytes;
        std::size_t maxBytes;
        bool notPdf, tooLarge;
    };
    const Case cases[] = {
        {"%!PS-Adobe-3.0\n", 1 << 20, true, false},
        {"", 1 << 20, true, false},
        {"%PDF", 1 << 20, true, false},
        {" %PDF-1.4", 1 << 20, true, false},
        {"%PDF-1.4\n" + std::string(100, 'x'), 100, false, true},
        {"%PDF-1.4\n" + std::string(300000, 'x'), 1000, false, true},
    };
    for (const Case& c : cases) {
        JobData data = readThroughPipe(c.bytes, c.maxBytes);
        EXPECT_LT(data.fd, 0);
        EXPECT_EQ(data.notPdf, c.notPdf) << c.bytes.substr(0, 12);
        EXPECT_EQ(data.tooLarge, c.tooLarge) << c.bytes.substr(0, 12);
        EXPECT_FALSE(data.failure.empty());
    }
    JobData exact = readThroughPipe("%PDF-1.4\n" + std::string(91, 'x'), 100);
    EXPECT_GE(exact.fd, 0) << exact.failure;
    ::close(exact.fd);
}

} // namespace
} // namespace orvik::print
