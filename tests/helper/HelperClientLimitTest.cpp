// The wizard's side of the helper conversation holds every frame it reads to
// the limit of its type: a frame that claims one byte more is refused from
// its header, before any of its payload is waited for or taken.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <future>
#include <string>
#include <vector>

#include "base/ByteOrder.h"
#include "discovery/HelperClient.h"
#include "discovery/HelperProtocol.h"
#include "tests/support/TestFiles.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes header(uint8_t type, size_t length) {
    Bytes out(HelperProtocol::kHeaderSize);
    out[0] = type;
    be::store32(out.data() + 1, static_cast<uint32_t>(length));
    return out;
}

Bytes helloFrame() {
    const Bytes hello = HelperProtocol::encodeHello();
    Bytes out = header(HelperProtocol::kHello, hello.size());
    // Grown and then filled: GCC 12 at -O3 takes the range insert onto
    // the 5-byte header for an overflow (-Warray-bounds), which stops the
    // Release build.
    out.resize(out.size() + hello.size());
    std::copy(hello.begin(), hello.end(), out.end() - static_cast<std::ptrdiff_t>(hello.size()));
    return out;
}

const std::string kFont = "/nowhere/K-FNT-HelperTestNone.otf";

// A stand-in helper that writes `bytes` and then reads what the wizard's side
// sends on a run with one report (the paths, one answer), or less if that
// side closes the conversation first. The client's result, or -1 when it did
// not end within a few seconds: it is then waiting for a payload, and the
// stand-in is killed so that the test goes on.
int32_t runAgainst(const Bytes& bytes, int& reports) {
    TempDir folder;
    const std::string said = folder / "said";
    const std::string pidFile = folder / "pid";
    testfiles::writeBytes(said, bytes);
    Bytes paths;
    if (!HelperProtocol::encodePaths({kFont}, paths)) {
        return -2;
    }
    const size_t heard = 2 * HelperProtocol::kHeaderSize + paths.size() + 1;
    HelperClient client({"/bin/sh", "-c",
                         "echo $$ >\"$1\" && cat \"$0\" && exec head -c \"$2\" >/dev/null", said,
                         pidFile, std::to_string(heard)});
    auto result = std::async(std::launch::async, [&client, &reports] {
        return client.run({kFont},
                          [](int32_t, int32_t, const std::string&, const std::string&,
                             void* data) {
                              ++*static_cast<int*>(data);
                              return false;
                          },
                          &reports);
    });
    if (result.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
        return result.get();
    }
    const Bytes pid = testfiles::readBytes(pidFile);
    ::kill(std::stoi(std::string(pid.begin(), pid.end())), SIGKILL);
    result.get();
    return -1;
}

TEST(HelperClientLimits, FrameOverItsTypesLimitIsRefusedFromItsHeader) {
    struct Case {
        const char* name;
        Bytes before;  // the frames that lead up to it
        uint8_t type;
    };
    const Case cases[] = {
        {"hello", {}, HelperProtocol::kHello},
        {"report", helloFrame(), HelperProtocol::kReport},
        {"done", helloFrame(), HelperProtocol::kDone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t limit = HelperProtocol::payloadLimit(c.type);
        ASSERT_GT(limit, 0u);
        Bytes said = c.before;
        const Bytes over = header(c.type, limit + 1);
        said.insert(said.end(), over.begin(), over.end());
        int reports = 0;
        EXPECT_EQ(runAgainst(said, reports), kHelperFailed);
        EXPECT_EQ(reports, 0);
    }
}

// A report that fills its limit exactly is taken; one byte more in its first
// message, though every length inside it agrees, is not.
TEST(HelperClientLimits, ReportUpToItsLimitIsShownAndOneByteMoreIsNot) {
    for (const size_t extra : {size_t{0}, size_t{1}}) {
        SCOPED_TRACE(extra);
        HelperProtocol::Report report{10, 20, std::string(), "second"};
        const size_t fixed = HelperProtocol::encodeReport(report).size();
        report.message1.assign(HelperProtocol::kMaxReportPayload - fixed + extra, 'x');
        const Bytes payload = HelperProtocol::encodeReport(report);
        ASSERT_EQ(payload.size(), HelperProtocol::kMaxReportPayload + extra);
        Bytes said = helloFrame();
        const Bytes head = header(HelperProtocol::kReport, payload.size());
        said.insert(said.end(), head.begin(), head.end());
        said.insert(said.end(), payload.begin(), payload.end());
        int reports = 0;
        // The stand-in says nothing after the report: the run then fails.
        EXPECT_EQ(runAgainst(said, reports), kHelperFailed);
        EXPECT_EQ(reports, extra == 0 ? 1 : 0);
    }
}

}  // namespace
