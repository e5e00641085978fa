#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include "HandoffFixtures.h"
#include "handoff/HeldPrintJobs.h"
#include "handoff/PrintIntake.h"
#include "handoff/PrintTitle.h"
#include "platform/Bundle.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using test::eventually;
using test::recordedCalls;

TEST(PrintTitleTest, TitlesAreValidUtf8WithoutControlCharacters) {
    struct Case {
        std::string raw, clean;
    };
    const Case cases[] = {
        {"Befund Müller", "Befund Müller"},
        {"Brief 12/2026 an Dr. Ähm", "Brief 12/2026 an Dr. Ähm"},       // a slash is only text here
        {"Brief\x01 an\x1b[31m Herrn\x7f", "Brief an[31m Herrn"},       // C0 and DEL go
        {"a\xc2\x85" "b\xc2\x9b" "c", "abc"},                          // C1 (NEL, CSI) go
        {"  Zeile\teins\r\n zwei  ", "Zeile eins zwei"},               // blanks trimmed, runs kept as one
        {"kaputt \xff!", "kaputt \xEF\xBF\xBD!"},                     // a stray byte becomes U+FFFD
        {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},                     // overlong '/'
        {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},     // a surrogate
        {"\xf4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
        {"halb \xc3", "halb \xEF\xBF\xBD"},                           // cut in a character
        {"\xf0\x9f\x93\x84 Brief", "\xf0\x9f\x93\x84 Brief"},         // four-byte characters stay
        {"\x01\x02\t", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(cleanPrintTitle(c.raw), c.clean) << c.raw;
}

TEST(PrintTitleTest, LongTitlesAreCutAtACharactersEdge) {
    std::string umlauts;
    for (int i = 0; i < 150; ++i) umlauts += "ä";
    EXPECT_EQ(cleanPrintTitle(umlauts, 201), umlauts.substr(0, 200));
    EXPECT_EQ(cleanPrintTitle(umlauts).size(), 200u);
    EXPECT_EQ(cleanPrintTitle("ab cd", 3), "ab");   // no blank left at the end
}

TEST(HeldPrintJobsTest, OnlyTheUsersOwnJobsOfTheQueue) {
    const std::string listed =
        "An_Orvik_senden-12      qalice            1024   Tue Jan  5 04:05:57 2027\n"
        "An_Orvik_senden-13      qbob              1024   Tue Jan  5 04:05:58 2027\n"
        "An_Orvik_senden-2-7     qalice            1024   Tue Jan  5 04:05:59 2027\n"   // queue "An_Orvik_senden-2"
        "Other-14                qalice            1024   Tue Jan  5 04:06:00 2027\n"
        "X_An_Orvik_senden-15    qalice            1024   Tue Jan  5 04:06:01 2027\n"
        "An_Orvik_senden-16      qalice2           1024   Tue Jan  5 04:06:02 2027\n"
        "An_Orvik_senden-        qalice            1024\n"
        "\n"
        "An_Orvik_senden-17      qalice            2048   Tue Jan  5 04:06:03 2027\n";
    EXPECT_EQ(ownPrintJobs(listed, "An_Orvik_senden", "qalice"), (std::vector<std::string>{"12", "17"}));
    EXPECT_EQ(ownPrintJobs(listed, "An_Orvik_senden", "qbob"), (std::vector<std::string>{"13"}));
    EXPECT_TRUE(ownPrintJobs("lpstat: No destinations added.\n", "An_Orvik_senden", "qalice").empty());
}

class PrintIntakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        records = folder.path() / "records";
        fs::create_directories(records);
    }
    void TearDown() override { Bundle::setMainForTesting(std::nullopt); }

    // A send tool that records its call and the mode and first bytes of the copy it was given.
    void useTool(const std::string& tail = "exit 0") {
        Bundle::setMainForTesting(test::makeBundle(
            folder.path(),
            test::recordingScript(records, "stat -c %a \"$5\" > \"" + records.string() + "/mode\"; head -c 5 \"$5\" > \"" +
                                               records.string() + "/head\"; " + tail)));
    }
    int open(const std::string& bytes) {
        fs::path file = folder.write("job-" + std::to_string(++jobs), bytes);
        return ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    }
    std::size_t copies() const {
        std::error_code error;
        if (!fs::exists(intake->folder())) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(intake->folder(), error), {}));
    }

    test::TemporaryFolder folder;
    fs::path records;
    std::shared_ptr<PrintIntake> intake = std::make_shared<PrintIntake>(folder.path() / "cache" / "print");
    int jobs = 0;
};

TEST_F(PrintIntakeTest, APdfGoesToTheSendToolAsAPrivateCopyThatGoesWhenTheToolEnds) {
    useTool();
    int fd = open("%PDF-1.7\nBefund\n");
    EXPECT_EQ(intake->receive("Befund\x01 Müller", fd), "");
    ::close(fd);
    ASSERT_TRUE(eventually([&] { return recordedCalls(records).size() == 1; }));
    auto call = recordedCalls(records).front();
    ASSERT_EQ(call.size(), 5u);
    EXPECT_EQ((std::vector<std::string>(call.begin(), call.begin() + 4)),
              (std::vector<std::string>{"--gui", "--from-print", "--title", "Befund Müller"}));
    EXPECT_EQ(fs::path(call[4]).parent_path(), intake->folder());
    EXPECT_EQ(fs::path(call[4]).extension(), ".pdf");
    EXPECT_TRUE(eventually([&] { return test::readFile(records / "head") == "%PDF-"; }));
    EXPECT_EQ(test::readFile(records / "mode"), "600\n");
    struct stat info {};
    ASSERT_EQ(::stat(intake->folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(eventually([&] { return copies() == 0; }));
}

TEST_F(PrintIntakeTest, WhatIsNotPdfIsRefusedAndNothingStays) {
    useTool();
    for (const std::string bytes : {"%!PS-Adobe-3.0\n", "", "%PDF", "<html>%PDF-1.4"}) {
        int fd = open(bytes);
        EXPECT_EQ(intake->receive("x", fd), "the document is not PDF") << bytes;
        ::close(fd);
    }
    EXPECT_EQ(copies(), 0u);
    EXPECT_TRUE(recordedCalls(records).empty());
}

TEST_F(PrintIntakeTest, WithoutASendToolTheDocumentIsRefused) {
    Bundle::setMainForTesting(folder.path() / "Empty.app");
    int fd = open("%PDF-1.4\n");
    EXPECT_NE(intake->receive("x", fd), "");
    ::close(fd);
    EXPECT_EQ(copies(), 0u);
}

TEST_F(PrintIntakeTest, LeftoversOfEarlierRunsGoButNotACopyWhoseToolRuns) {
    useTool("sleep 1");
    test::writeFile(intake->folder() / "earlier.pdf", "%PDF-1.4\n");
    int fd = open("%PDF-1.4\n");
    EXPECT_EQ(intake->receive("laufend", fd), "");
    ::close(fd);
    ASSERT_TRUE(eventually([&] { return recordedCalls(records).size() == 1; }));
    intake->removeLeftovers();
    EXPECT_FALSE(fs::exists(intake->folder() / "earlier.pdf"));
    EXPECT_TRUE(fs::exists(recordedCalls(records).front()[4]));
    EXPECT_TRUE(eventually([&] { return copies() == 0; }));
}

} // namespace
} // namespace quillora
