// What the helper does with input that is not what the wizard sends, and
// what the wizard makes of a helper (or pkexec) that ends before it says
// hello.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>

#include "base/ByteOrder.h"
#include "discovery/HelperClient.h"
#include "discovery/HelperProtocol.h"
#include "discovery/HelperServer.h"
#include "platform/ChildProcess.h"
#include "tests/helper/HelperTree.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends by resize and copy (GCC's -O3 array-bounds warning misreads
// vector::insert of a few bytes).
void append(Bytes& out, const void* data, size_t length) {
    // The old size is taken before the resize, as it is where the new bytes start. `data` must not
    // point into `out`, whose storage the resize may move.
    const size_t at = out.size();
    out.resize(at + length);
    // An empty vector's data() may be null, which memcpy may not be given even for zero bytes.
    if (length > 0) {
        std::memcpy(out.data() + at, data, length);
    }
}
// Four bytes, high byte first: the form of a frame's length, of the path count and of each path's
// length.
Bytes u32(uint32_t value) {
    Bytes out(4);
    be::store32(out.data(), value);
    return out;
}
// Type byte, length, payload. `length` is written as given and never compared with the payload, so
// a case can announce a size that it does not send.
Bytes frame(uint8_t type, const Bytes& payload, uint32_t length) {
    Bytes out{type};
    const Bytes size = u32(length);
    append(out, size.data(), size.size());
    append(out, payload.data(), payload.size());
    return out;
}
Bytes frame(uint8_t type, const Bytes& payload) {
    return frame(type, payload, static_cast<uint32_t>(payload.size()));
}
// A path as the payload carries it, its length first and no zero byte at the end: "/a" becomes 00
// 00 00 02 2F 61.
Bytes text(const std::string& value) {
    Bytes out = u32(static_cast<uint32_t>(value.size()));
    append(out, value.data(), value.size());
    return out;
}
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        append(out, part.data(), part.size());
    }
    return out;
}

// One malformed input and the exit status it must lead to. The bytes come from a function because
// the font's path is known only once the test's tree exists.
struct InputCase {
    const char* name;
    // The bytes sent after the helper's hello, for the tree's R font.
    std::function<Bytes(const std::string& font)> bytes;
    int status;
};

const InputCase kInputCases[] = {
    {"NothingAtAll", [](const std::string&) { return Bytes{}; }, HelperServer::kExitLost},
    {"AnswerInsteadOfPaths",
     [](const std::string&) { return frame(HelperProtocol::kAnswer, {0}); },
     HelperServer::kExitBadInput},
    {"UnknownFrameType", [](const std::string&) { return frame('X', {}); },
     HelperServer::kExitBadInput},
    {"LengthOverTheLimit",
     [](const std::string&) {
         // One above the limit, with no payload behind it: the announced length alone has to be
         // refused.
         return frame(HelperProtocol::kPaths, {}, HelperProtocol::kMaxPathsPayload + 1);
     },
     HelperServer::kExitBadInput},
    {"LengthOfFourGigabytes",
     [](const std::string&) { return frame(HelperProtocol::kPaths, {}, 0xFFFFFFFFu); },
     HelperServer::kExitBadInput},
    {"StreamEndsInsideTheFrame",
     [](const std::string& font) {
         Bytes bytes = frame(HelperProtocol::kPaths, join({u32(1), text(font)}));
         // The header still announces the full payload, so the input ends three bytes before the
         // frame does.
         bytes.resize(bytes.size() - 3);
         return bytes;
     },
     HelperServer::kExitBadInput},
    {"NoPaths", [](const std::string&) { return frame(HelperProtocol::kPaths, u32(0)); },
     HelperServer::kExitBadInput},
    {"MorePathsThanAllowed",
     [](const std::string& font) {
         return frame(HelperProtocol::kPaths,
                      join({u32(HelperProtocol::kMaxPathCount + 1), text(font)}));
     },
     HelperServer::kExitBadInput},
    {"CountAboveThePathsGiven",
     [](const std::string& font) {
         // The frame's own length is right here; the missing second path shows only when the
         // payload is decoded.
         return frame(HelperProtocol::kPaths, join({u32(2), text(font)}));
     },
     HelperServer::kExitBadInput},
    {"TrailingBytes",
     [](const std::string& font) {
         return frame(HelperProtocol::kPaths, join({u32(1), text(font), Bytes{0}}));
     },
     HelperServer::kExitBadInput},
    {"PathLongerThanAllowed",
     [](const std::string&) {
         // The slash and kMaxPathLength letters make a path one byte too long. It is absolute, so
         // that the missing slash of RelativePath plays no part.
         return frame(HelperProtocol::kPaths,
                      join({u32(1), text("/" + std::string(HelperProtocol::kMaxPathLength, 'a'))}));
     },
     HelperServer::kExitBadInput},
    {"PathLengthPastThePayload",
     [](const std::string& font) {
         // Put together by hand, since text() writes the true size: the path claims one byte more
         // than the payload still holds.
         return frame(HelperProtocol::kPaths,
                      join({u32(1), u32(static_cast<uint32_t>(font.size() + 1)),
                            Bytes(font.begin(), font.end())}));
     },
     HelperServer::kExitBadInput},
    {"RelativePath",
     [](const std::string& font) {
         return frame(HelperProtocol::kPaths, join({u32(1), text(font.substr(1))}));
     },
     HelperServer::kExitBadInput},
    {"EmptyPath",
     [](const std::string&) { return frame(HelperProtocol::kPaths, join({u32(1), text("")})); },
     HelperServer::kExitBadInput},
    {"PathWithAZeroByte",
     [](const std::string& font) {
         // Built with a count, because appending the literal "\0" would add nothing.
         return frame(HelperProtocol::kPaths, join({u32(1), text(font + std::string(1, '\0'))}));
     },
     HelperServer::kExitBadInput},
};

// Found by GoogleTest through the argument's type; a failure then shows the case's name instead of
// the struct's raw bytes.
void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class HelperInput : public ::testing::TestWithParam<InputCase> {
  protected:
    // Made anew for each case, so no case sees a font that an earlier one touched.
    HelperTree m_tree;
};

TEST_P(HelperInput, EndsTheHelperWithNothingChanged) {
    ChildProcess helper;
    ASSERT_TRUE(helper.start(m_tree.command()));
    HelperProtocol::Frame hello;
    ASSERT_EQ(HelperProtocol::readFrame(helper.stream(), {HelperProtocol::kHello}, hello),
              HelperProtocol::ReadStatus::OK);
    EXPECT_TRUE(HelperProtocol::decodeHello(hello.payload));
    const Bytes bytes = GetParam().bytes(m_tree.fontPath("R"));
    // Nothing in this test closes the stream, so the cases with a missing or cut frame rely on
    // wait() to end the helper's input.
    ASSERT_TRUE(bytes.empty() || helper.stream().writeAll(bytes.data(), bytes.size()));
    EXPECT_EQ(helper.wait(), GetParam().status);
    // Checked after wait(): a helper that has ended can no longer change the font.
    EXPECT_TRUE(m_tree.isOld(m_tree.fontPath("R"), "R"));
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Malformed, HelperInput, ::testing::ValuesIn(kInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An answer that is neither go on nor stop, mid-run, or a wizard that went
// away instead of answering: the helper stops the job at that progress
// point, before the font is touched, and ends without a result.
TEST(HelperInputMidRun, BadOrMissingAnswerEndsTheHelperAtThatReport) {
    struct Case {
        Bytes answer;  // empty: the wizard closes its end
        int status;
    };
    // In turn: one byte of a wrong value, a byte too many, a one-byte payload under the wrong
    // frame type, and no answer.
    const Case cases[] = {
        {frame(HelperProtocol::kAnswer, {2}), HelperServer::kExitBadInput},
        {frame(HelperProtocol::kAnswer, {0, 0}), HelperServer::kExitBadInput},
        {frame(HelperProtocol::kPaths, {0}), HelperServer::kExitBadInput},
        {Bytes{}, HelperServer::kExitLost},
    };
    for (const Case& c : cases) {
        HelperTree tree;
        ChildProcess helper;
        ASSERT_TRUE(helper.start(tree.command()));
        HelperProtocol::Frame received;
        ASSERT_EQ(HelperProtocol::readFrame(helper.stream(), {HelperProtocol::kHello}, received),
                  HelperProtocol::ReadStatus::OK);
        Bytes paths;
        ASSERT_TRUE(HelperProtocol::encodePaths({tree.fontPath("R")}, paths));
        ASSERT_TRUE(HelperProtocol::writeFrame(helper.stream(), HelperProtocol::kPaths, paths));
        // From here the helper waits for the answer. Reading the report first makes sure that the
        // bad answer meets a run already under way.
        ASSERT_EQ(HelperProtocol::readFrame(helper.stream(), {HelperProtocol::kReport}, received),
                  HelperProtocol::ReadStatus::OK);
        // Without an answer there is nothing to read yet: the helper would wait for the test and
        // the test for the helper.
        if (!c.answer.empty()) {
            ASSERT_TRUE(helper.stream().writeAll(c.answer.data(), c.answer.size()));
            // Nothing more comes: no further report, no result.
            EXPECT_EQ(HelperProtocol::readFrame(helper.stream(),
                                                {HelperProtocol::kReport, HelperProtocol::kDone},
                                                received),
                      HelperProtocol::ReadStatus::End);
        }
        EXPECT_EQ(helper.wait(), c.status);
        EXPECT_TRUE(tree.isOld(tree.fontPath("R"), "R"));
    }
}

// What the wizard makes of pkexec ending before the helper said hello.
TEST(HelperStart, ExitBeforeHelloTellsWhy) {
    struct Case {
        std::vector<std::string> command;
        int32_t code;
    };
    // The shell stands in for pkexec: `$$` is its own process id, so the kill cases end by a
    // signal, not by an exit status. Exit 0 without a hello is a failure too.
    const Case cases[] = {
        {{"/bin/sh", "-c", "exit 126"}, kHelperDismissed},
        {{"/bin/sh", "-c", "exit 127"}, kHelperNotAuthorized},
        // How pkexec's text agent ends when the input ends at its prompt.
        {{"/bin/sh", "-c", "kill -TRAP $$"}, kHelperNotAuthorized},
        {{"/nonexistent/pkexec", "--serve"}, kHelperNotStarted},
        {{"relative/pkexec", "--serve"}, kHelperNotStarted},
        {{"/bin/sh", "-c", "exit 0"}, kHelperFailed},
        {{"/bin/sh", "-c", "kill -9 $$"}, kHelperFailed},
        // Something that talks, but not the helper's language.
        {{"/bin/sh", "-c", "echo hello"}, kHelperFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.back());
        HelperClient client(c.command);
        int reports = 0;
        // The font need not exist, as each of these commands ends before it could be handed a
        // path.
        EXPECT_EQ(client.run({"/nowhere/K-FNT-HelperTestNone.otf"},
                             [](int32_t, int32_t, const std::string&, const std::string&,
                                void* data) {
                                 ++*static_cast<int*>(data);
                                 return false;
                             },
                             &reports),
                  c.code);
        // No report may reach the callback, and no font is blamed for a helper that never got as
        // far as the paths.
        EXPECT_EQ(reports, 0);
        EXPECT_EQ(client.failedPath(), "");
    }
}

}  // namespace
