// The update download against a real HTTP server on loopback that sends at the pace a test asks
// for: streamed into place, cancelled, stopped by its deadline and its minimum rate.
#include "UpdateDownload.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <fstream>
#include <vector>

#include "ProcessStatus.h"
#include "TrickleHttpServer.h"

namespace {

using namespace std::chrono_literals;

class UpdateDownload : public ::testing::Test {
 protected:
  std::string Target() const { return QFile::encodeName(FDir.filePath("Updateshop-console")).toStdString(); }
  std::string ReadTarget() const {
    std::ifstream in(Target(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The folder holds nothing but aNames: no partial download is left behind.
  QStringList Names() const { return QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

  QTemporaryDir FDir;
};

// Peak resident memory of this process since the last reset, in kB.
long PeakKb() { return ProcessStatusField(getpid(), "VmHWM"); }
bool ResetPeak() { return bool(std::ofstream("/proc/self/clear_refs") << "5"); }

TEST_F(UpdateDownload, ALargeFileIsStreamedIntoPlaceWithProgressAndMemoryStaysFlat) {
  constexpr std::uint64_t cSize = 64u * 1024u * 1024u;
  TTrickleHttpServer server({.Size = cSize});
  const std::string checksum = TTrickleHttpServer::BodyChecksum(cSize);
  if (!ResetPeak()) GTEST_SKIP() << "/proc/self/clear_refs cannot reset the peak here";
  const long before = PeakKb();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  DownloadUpdateFile(server.Url(), Target(), checksum, THttpDownloadLimits{},
                     [&](std::uint64_t aReceived, std::uint64_t aTotal) {
                       if (reports.size() < 100000) reports.emplace_back(aReceived, aTotal);
                       return true;
                     });
  [[maybe_unused]] const long growth = PeakKb() - before;
  // A buffer of the whole file (or a doubling one) would add 64 to 128 MiB.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // (The sanitizers' runtimes keep memory of their own per access and allocation.)
  EXPECT_LT(growth, 16 * 1024) << "peak resident memory grew by " << growth << " kB";
#endif

  struct stat st {};
  ASSERT_EQ(stat(Target().c_str(), &st), 0);
  EXPECT_EQ(std::uint64_t(st.st_size), cSize);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(Names(), QStringList{"Updateshop-console"});
  // The reports grow to the whole file and know its size from the start of the body.
  ASSERT_GT(reports.size(), 2u);
  for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1].first, reports[i].first);
  EXPECT_EQ(reports.back().first, cSize);
  EXPECT_EQ(reports.back().second, cSize);
}

TEST_F(UpdateDownload, ACancelStopsAStalledDownloadAndLeavesTheTargetAsItWas) {
  TTrickleHttpServer server({.Size = 1 << 20, .FastBytes = 5000});
  { std::ofstream(Target()) << "left by an earlier run"; }
  std::atomic<std::uint64_t> seen{0};
  EXPECT_THROW(
      DownloadUpdateFile(server.Url(), Target(), TTrickleHttpServer::BodyChecksum(1 << 20), THttpDownloadLimits{},
                         [&](std::uint64_t aReceived, std::uint64_t aTotal) {
                           EXPECT_EQ(aTotal, aReceived ? 1u << 20 : aTotal);
                           seen = aReceived;
                           return aReceived < 5000;  // the user cancels once the stall shows
                         }),
      EDownloadCancelled);
  EXPECT_EQ(seen, 5000u);
  EXPECT_EQ(ReadTarget(), "left by an earlier run");
  EXPECT_EQ(Names(), QStringList{"Updateshop-console"});
}

TEST_F(UpdateDownload, TheDeadlineTheMinimumRateAndTheSizeLimitEndADownloadWithTheirReason) {
  const struct {
    const char* Name;
    TTrickleOptions Server;
    THttpDownloadLimits Limits;
    const char* Reason;
  } cases[] = {
      // 20 bytes a second, well above the minimum rate, but never done within a second.
      {"deadline",
       {.Size = 100000, .FastBytes = 1000, .Interval = 50ms},
       {.Deadline = 1s, .MinRate = 1, .MinRateTime = 60s},
       "The download did not finish within 1 s ("},
      {"stalled below the minimum rate",
       {.Size = 100000, .FastBytes = 10},
       {.Deadline = 60s, .MinRate = 100, .MinRateTime = 1s},
       "The download was slower than 100 bytes/s for 1 s ("},
      {"announced larger than the limit", {.Size = 5000}, {.MaxSize = 4000}, "The file is larger than 4000 bytes"},
      {"larger than the limit without an announced length",
       {.Size = 5000, .AnnounceLength = false},
       {.MaxSize = 4000},
       "The file is larger than 4000 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTrickleHttpServer server(c.Server);
    QFile::remove(QString::fromStdString(Target()));
    try {
      DownloadUpdateFile(server.Url(), Target(), TTrickleHttpServer::BodyChecksum(c.Server.Size), c.Limits, {});
      ADD_FAILURE() << "the download succeeded";
    } catch (const EDownloadCancelled&) {
      ADD_FAILURE() << "cancelled";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.Reason, 0), 0u) << e.what();
    }
    EXPECT_TRUE(Names().isEmpty()) << Names().join(", ").toStdString();
  }
}

}  // namespace
