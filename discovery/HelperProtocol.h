// The conversation between the wizard and the privileged helper
// (`tokiwaza-revise --serve`) on the helper's standard input and output.
//
// Every message is a frame: a type byte, the payload length (unsigned 32
// bits, big-endian) and the payload. Numbers in payloads are big-endian;
// texts are a 32-bit length and that many bytes.
//
//   helper -> wizard  Hello   "TKWZ", version (u16)         once, first
//   wizard -> helper  Paths   count (u32), count texts      once, after Hello
//   helper -> wizard  Report  overall (i32), step (i32),    one per progress
//                             first message, second message point
//                             [, first id?, second id?]
//   wizard -> helper  Answer  1 byte: 0 go on, 1 stop       after each Report
//   helper -> wizard  Done    code (i32), fonts revised     once, last
//                             (u32), failed path, outcomes
//                             (a byte per font), and the
//                             failure: step (u32), cause
//                             kind (u32), errno (i32), call,
//                             code (i32), path, tag,
//                             entry (i32), instruction (i32)
//
// A Done frame that ends after the outcomes comes from a helper that did not
// yet tell the failure: it is understood, with the cause unknown. One that
// ends after the failed path comes from the first release, which told
// neither: its fonts revised are the first of those sent.
//
// A report's messages are the helper's Japanese texts, and after them the
// same two messages as ids with their arguments, which the wizard renders
// in its user's language. Each is a byte (0: none, the text is shown as it
// is; 1: an id follows), then an id (u16), the argument count (u8) and each
// argument: a kind byte (0 a text, 1 a number) and a text or a number
// (i64). A helper of the first release sends the texts alone; the wizard
// then shows them as they are.
//
// Each side accepts only the frames it expects, each up to its own limit;
// anything else ends the conversation.
//
// The helper sends Hello as soon as it runs, before it reads anything. pkexec
// ends with 127 both when polkit refused and when it failed to run the
// helper; only a Hello tells the wizard that the helper did start, so a 127
// without one is a refusal (the helper's own presence is checked before
// pkexec is started).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "base/Failure.h"
#include "base/Message.h"
#include "platform/ByteStream.h"

// Results of a run through the helper that are not update result codes:
// the run did not take place, or did not end properly, in the helper.
inline constexpr int32_t kHelperDismissed = 126;      // the authentication dialog was dismissed
inline constexpr int32_t kHelperNotAuthorized = 124;  // polkit refused (a NO rule, a wrong password)
inline constexpr int32_t kHelperNotStarted = 127;     // pkexec or the helper is missing or not executable
inline constexpr int32_t kHelperFailed = 125;  // the helper ended or broke off before the result

class HelperProtocol {
  public:
    enum FrameType : uint8_t {
        kHello = 'H',
        kPaths = 'P',
        kReport = 'R',
        kAnswer = 'A',
        kDone = 'D',
    };

    static constexpr uint16_t kVersion = 1;
    static constexpr size_t kHeaderSize = 5;
    // At most this many paths in one run, each of 1 to kMaxPathLength bytes.
    static constexpr size_t kMaxPathCount = 1024;
    static constexpr size_t kMaxPathLength = 4095;
    static constexpr size_t kMaxPathsPayload = size_t{1} << 20;
    static constexpr size_t kMaxReportPayload = 64 * 1024;
    // At most this many arguments in a message of a report.
    static constexpr size_t kMaxMessageArgs = 8;

    struct Frame {
        uint8_t type = 0;
        std::vector<uint8_t> payload;
    };
    enum class ReadStatus { OK, End, Bad };

    struct Report {
        int32_t overallPercent = 0;
        int32_t stepPercent = 0;
        std::string message1;
        std::string message2;
        // Each message as an id, when the helper sent it.
        std::optional<Message> message1Id;
        std::optional<Message> message2Id;
    };
    // The failure's call and tag are short names, its path a path.
    static constexpr size_t kMaxCallLength = 64;
    static constexpr size_t kMaxTagLength = 16;

    struct Result {
        int32_t code = 0;
        uint32_t revisedCount = 0;
        std::string failedPath;
        // How each font sent came out (UpdateRun::Outcome), in the order
        // sent; empty when the run did not begin.
        std::vector<uint8_t> outcomes;
        // Whether the frame told the outcomes; false from the first release.
        bool bOutcomesKnown = true;
        // Whether the frame told the failure; false from an older helper.
        bool bFailureKnown = false;
        // The failure (its result is `code`); the cause's call is in `call`,
        // the failure's own call then points to nothing of the frame's.
        Failure failure;
        std::string call;
    };

    // The largest payload a frame of `type` may carry; 0 for an unknown type.
    static size_t payloadLimit(uint8_t type);

    static bool writeFrame(ByteStream& stream, uint8_t type, const std::vector<uint8_t>& payload);
    // Reads one frame of one of the `expected` types. End: the stream ended
    // before a frame began. Bad: another type, a payload over its limit
    // (nothing of it is allocated), or a stream that ended inside the frame.
    static ReadStatus readFrame(ByteStream& stream, std::initializer_list<uint8_t> expected,
                                Frame& frame);

    static std::vector<uint8_t> encodeHello();
    static bool decodeHello(const std::vector<uint8_t>& payload);

    // Paths: 1 to kMaxPathCount absolute paths without a zero byte.
    static bool encodePaths(const std::vector<std::string>& paths, std::vector<uint8_t>& payload);
    static bool decodePaths(const std::vector<uint8_t>& payload, std::vector<std::string>& paths);

    static std::vector<uint8_t> encodeReport(const Report& report);
    static bool decodeReport(const std::vector<uint8_t>& payload, Report& report);

    static std::vector<uint8_t> encodeAnswer(bool bStop);
    static bool decodeAnswer(const std::vector<uint8_t>& payload, bool& bStop);

    static std::vector<uint8_t> encodeResult(const Result& result);
    static bool decodeResult(const std::vector<uint8_t>& payload, Result& result);
};
