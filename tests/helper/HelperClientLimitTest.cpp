// The wizard's side of the helper conversation holds every frame it reads to
// the limit of its type: a frame that claims one byte more is refused from
// its header, before any of its payload is waited for or taken. A report's
// messages sent as ids are rendered in the wizard's language; the texts of
// a helper that sends no ids are shown as they are. The Done frame carries
// the failure's fields, and one from a helper that does not send them is
// still understood.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <future>
#include <string>
#include <vector>

#include "base/ByteOrder.h"
#include "base/MessageCatalogue.h"
#include "discovery/HelperClient.h"
#include "discovery/HelperProtocol.h"
#include "engine/OpenTypeManager.h"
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
struct Heard {
    int reports = 0;
    std::vector<std::string> texts;  // each report's two messages
};

int32_t runAgainst(const Bytes& bytes, Heard& heard,
                   const MessageRenderer* renderer = nullptr, Failure* failure = nullptr) {
    TempDir folder;
    const std::string said = folder / "said";
    const std::string pidFile = folder / "pid";
    testfiles::writeBytes(said, bytes);
    Bytes paths;
    if (!HelperProtocol::encodePaths({kFont}, paths)) {
        return -2;
    }
    const size_t sent = 2 * HelperProtocol::kHeaderSize + paths.size() + 1;
    HelperClient client({"/bin/sh", "-c",
                         "echo $$ >\"$1\" && cat \"$0\" && exec head -c \"$2\" >/dev/null", said,
                         pidFile, std::to_string(sent)});
    client.setMessageRenderer(renderer);
    auto result = std::async(std::launch::async, [&client, &heard] {
        return client.run({kFont},
                          [](int32_t, int32_t, const std::string& message1,
                             const std::string& message2, void* data) {
                              auto* heard = static_cast<Heard*>(data);
                              ++heard->reports;
                              heard->texts.push_back(message1);
                              heard->texts.push_back(message2);
                              return false;
                          },
                          &heard);
    });
    if (result.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
        const int32_t code = result.get();
        if (failure != nullptr) {
            *failure = client.failure();
        }
        return code;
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
        Heard heard;
        EXPECT_EQ(runAgainst(said, heard), kHelperFailed);
        EXPECT_EQ(heard.reports, 0);
    }
}

// A report that fills its limit exactly is taken; one byte more in its first
// message, though every length inside it agrees, is not.
TEST(HelperClientLimits, ReportUpToItsLimitIsShownAndOneByteMoreIsNot) {
    for (const size_t extra : {size_t{0}, size_t{1}}) {
        SCOPED_TRACE(extra);
        HelperProtocol::Report report{10, 20, std::string(), "second", std::nullopt, std::nullopt};
        const size_t fixed = HelperProtocol::encodeReport(report).size();
        report.message1.assign(HelperProtocol::kMaxReportPayload - fixed + extra, 'x');
        const Bytes payload = HelperProtocol::encodeReport(report);
        ASSERT_EQ(payload.size(), HelperProtocol::kMaxReportPayload + extra);
        Bytes said = helloFrame();
        const Bytes head = header(HelperProtocol::kReport, payload.size());
        said.insert(said.end(), head.begin(), head.end());
        said.insert(said.end(), payload.begin(), payload.end());
        Heard heard;
        // The stand-in says nothing after the report: the run then fails.
        EXPECT_EQ(runAgainst(said, heard), kHelperFailed);
        EXPECT_EQ(heard.reports, extra == 0 ? 1 : 0);
    }
}

// The wizard in English: a report of a helper of the first release (its
// Japanese texts alone) is shown as it is; a report with ids is rendered in
// English, and a text sent without an id beside ids stays as it is.
TEST(HelperClientReports, IdsRenderedInTheWizardsLanguageTextsAloneShownAsTheyAre) {
    const std::string revising = "/Library/Fonts/K-FNT-Sample.otfの改訂をしています。";
    const std::string opening = "K-FNT-Sample.otfのファイルをオープンしています。";
    struct Case {
        const char* name;
        HelperProtocol::Report report;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"texts alone", {10, 10, revising, opening, std::nullopt, std::nullopt},
         {revising, opening}},
        {"ids",
         {10, 10, revising, opening,
          Message(MessageId::kRevising, {"/Library/Fonts/K-FNT-Sample.otf"}),
          Message(MessageId::kOpening, {"K-FNT-Sample.otf"})},
         {"Revising /Library/Fonts/K-FNT-Sample.otf.", "Opening K-FNT-Sample.otf."}},
        {"the second without an id",
         {0, 0, "ほかの改訂が終わるのを待っています。", "", Message(MessageId::kWaitingForOtherRun),
          std::nullopt},
         {"Waiting for another revision to end.", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes payload = HelperProtocol::encodeReport(c.report);
        Bytes said = helloFrame();
        const Bytes head = header(HelperProtocol::kReport, payload.size());
        said.insert(said.end(), head.begin(), head.end());
        said.insert(said.end(), payload.begin(), payload.end());
        Heard heard;
        EXPECT_EQ(runAgainst(said, heard, &MessageCatalogue::of(Language::English)), kHelperFailed);
        EXPECT_EQ(heard.texts, c.shown);
    }
}

// A report's ids decode as they were sent; an unknown id, an argument of an
// unknown kind or a cut message is refused, as any malformed report is.
TEST(HelperClientReports, MalformedIdsAreRefused) {
    const HelperProtocol::Report sent{
        51, 55, "a", "b", Message(MessageId::kUnknownResult, {std::string("x.otf"), int64_t{-3}}),
        Message(MessageId::kTagsRead)};
    const Bytes payload = HelperProtocol::encodeReport(sent);
    HelperProtocol::Report decoded;
    ASSERT_TRUE(HelperProtocol::decodeReport(payload, decoded));
    EXPECT_EQ(decoded.message1Id, sent.message1Id);
    EXPECT_EQ(decoded.message2Id, sent.message2Id);

    // After the two texts (4 + 4 + 5 + 5 bytes): presence, id, count, kind.
    const size_t ids = 18;
    ASSERT_EQ(payload[ids], 1);
    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
    };
    const Case cases[] = {
        {"presence other than 0 or 1", ids, 2},
        {"an id past the last", ids + 1, 0xFF},
        {"too many arguments", ids + 3, HelperProtocol::kMaxMessageArgs + 1},
        {"an argument of no known kind", ids + 4, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = payload;
        bad[c.at] = c.value;
        EXPECT_FALSE(HelperProtocol::decodeReport(bad, decoded));
    }
    for (size_t cut = ids + 1; cut < payload.size(); ++cut) {
        EXPECT_FALSE(HelperProtocol::decodeReport(Bytes(payload.begin(),
                                                         payload.begin() + static_cast<std::ptrdiff_t>(cut)),
                                                   decoded))
            << cut;
    }
}

Bytes doneFrame(const HelperProtocol::Result& result) {
    const Bytes payload = HelperProtocol::encodeResult(result);
    Bytes out = helloFrame();
    const Bytes head = header(HelperProtocol::kDone, payload.size());
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

HelperProtocol::Result failedResult(Failure failure, std::string call) {
    HelperProtocol::Result result;
    result.code = failure.result;
    result.failedPath = kFont;
    result.bFailureKnown = true;
    result.failure = std::move(failure);
    result.call = std::move(call);
    return result;
}

TEST(HelperDoneFrame, CarriesTheFailureAndAnOlderHelpersFrameIsUnderstood) {
    Failure full;
    full.result = kUpdateErrorReplace;
    full.step = UpdateStep::Stage;
    full.cause = Cause::system(ENOSPC, "write");
    full.path = kFont;
    Failure damaged;
    damaged.result = kUpdateErrorFont;
    damaged.step = UpdateStep::ReadFont;
    damaged.cause =
        Cause::reason(CauseKind::kFontLoad, OpenTypeManager::LoadReason::kTableChecksum);
    damaged.path = kFont;
    damaged.tag = "GPOS";
    damaged.entry = 2;
    damaged.instruction = 7;
    HelperProtocol::Result older;
    older.code = kUpdateErrorWrite;
    older.failedPath = kFont;
    HelperProtocol::Result firstRelease = older;  // neither outcomes nor failure
    firstRelease.bOutcomesKnown = false;
    Failure unknown;  // the code and the font alone
    unknown.result = kUpdateErrorWrite;
    unknown.path = kFont;

    const struct {
        const char* name;
        HelperProtocol::Result sent;
        Failure expected;  // the cause's call aside
        std::string call;
    } cases[] = {
        {"a full volume", failedResult(full, "write"), full, "write"},
        {"a damaged table", failedResult(damaged, ""), damaged, ""},
        {"a helper that tells no failure", older, unknown, ""},
        {"a helper of the first release", firstRelease, unknown, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HelperProtocol::Result decoded;
        ASSERT_TRUE(HelperProtocol::decodeResult(HelperProtocol::encodeResult(c.sent), decoded));
        EXPECT_EQ(decoded.bOutcomesKnown, c.sent.bOutcomesKnown);
        EXPECT_EQ(decoded.bFailureKnown, c.sent.bFailureKnown);
        EXPECT_EQ(decoded.call, c.call);

        Heard heard;
        Failure told;
        EXPECT_EQ(runAgainst(doneFrame(c.sent), heard, nullptr, &told), c.sent.code);
        EXPECT_EQ(told.result, c.expected.result);
        EXPECT_EQ(told.step, c.expected.step);
        EXPECT_EQ(told.cause.kind, c.expected.cause.kind);
        EXPECT_EQ(told.cause.error, c.expected.cause.error);
        EXPECT_EQ(told.cause.code, c.expected.cause.code);
        EXPECT_EQ(told.path, c.expected.path);
        EXPECT_EQ(told.tag, c.expected.tag);
        EXPECT_EQ(told.entry, c.expected.entry);
        EXPECT_EQ(told.instruction, c.expected.instruction);
    }
}

// A failure cut short, or naming a step or a kind of cause there is none
// of, makes the frame bad: the run then failed in the helper.
TEST(HelperDoneFrame, AMalformedFailureIsRefused) {
    Failure full;
    full.result = kUpdateErrorReplace;
    full.step = UpdateStep::Stage;
    full.cause = Cause::system(ENOSPC, "write");
    const Bytes good = HelperProtocol::encodeResult(failedResult(full, "write"));
    // After the code, the count, the failed path and the (empty) outcomes.
    const size_t failureAt = 4 + 4 + 4 + kFont.size() + 4;
    Bytes cut(good.begin(), good.end() - 1);
    Bytes badStep = good;
    be::store32(badStep.data() + failureAt, 0xFFFF);
    Bytes badKind = good;
    be::store32(badKind.data() + failureAt + 4, 0xFFFF);
    for (const Bytes& payload : {cut, badStep, badKind}) {
        HelperProtocol::Result decoded;
        EXPECT_FALSE(HelperProtocol::decodeResult(payload, decoded));
        Bytes said = helloFrame();
        const Bytes head = header(HelperProtocol::kDone, payload.size());
        said.insert(said.end(), head.begin(), head.end());
        said.insert(said.end(), payload.begin(), payload.end());
        Heard heard;
        EXPECT_EQ(runAgainst(said, heard), kHelperFailed);
    }
}

}  // namespace
