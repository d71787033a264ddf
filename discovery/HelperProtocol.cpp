/*
 * Turns the values of the helper conversation into payload bytes and back, and moves payloads over
 * a byte stream as typed, length-prefixed frames. An encode function builds a payload with
 * PayloadWriter and writeFrame sends it; the other side calls readFrame with the types it expects,
 * then the matching decode function, which walks the bytes with PayloadReader. Payloads carry no
 * field names, so both directions must handle the same fields in the same order. Nothing is
 * remembered between calls: keeping the frames in their proper order is up to the callers.
 */
#include "discovery/HelperProtocol.h"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/ByteOrder.h"

namespace {

constexpr uint8_t kMagic[4] = {'T', 'K', 'W', 'Z'};
// Four magic bytes and a 16-bit version make 6 bytes, the exact size decodeHello asks for.
constexpr size_t kHelloSize = sizeof kMagic + 2;
// The terms follow the order in which encodeResult writes: numbers take 4 bytes, a text 4 bytes of
// length plus its own limit, 9346 bytes in all. A field added to encodeResult needs its term here,
// or writeFrame may refuse a full frame.
constexpr size_t kDoneLimit = 4 + 4 + 4 + HelperProtocol::kMaxPathLength + 4 +
                              HelperProtocol::kMaxPathCount +
                              // the failure
                              4 + 4 + 4 + 4 + HelperProtocol::kMaxCallLength + 4 + 4 +
                              HelperProtocol::kMaxPathLength + 4 + HelperProtocol::kMaxTagLength +
                              4 + 4;
// The last values of the step and cause kinds a Done frame may name.
constexpr uint32_t kLastStep = static_cast<uint32_t>(UpdateStep::RemoveTemporary);
// decodeResult refuses a larger number before it casts to the enum. A kind added behind kAssembly
// has to move this bound, or a Done frame naming it is rejected; the same holds for kLastStep.
constexpr uint32_t kLastCauseKind = static_cast<uint32_t>(CauseKind::kAssembly);
// The kinds of a message's argument in a report.
constexpr uint8_t kTextArg = 0;
constexpr uint8_t kNumberArg = 1;

// Appends big-endian numbers and length-prefixed texts.
class PayloadWriter {
  public:
    // The position is kept as an index, not a pointer, because resize may move the buffer.
    void u32(uint32_t value) {
        const size_t at = m_bytes.size();
        m_bytes.resize(at + 4);
        be::store32(m_bytes.data() + at, value);
    }
    void i32(int32_t value) { u32(static_cast<uint32_t>(value)); }
    void u8(uint8_t value) { m_bytes.push_back(value); }
    void u16(uint16_t value) {
        u8(static_cast<uint8_t>(value >> 8));
        u8(static_cast<uint8_t>(value & 0xFF));
    }
    // The high half goes first, as the reader's i64 expects: -2 is sent as FFFFFFFF, then
    // FFFFFFFE.
    void i64(int64_t value) {
        const auto raw = static_cast<uint64_t>(value);
        u32(static_cast<uint32_t>(raw >> 32));
        u32(static_cast<uint32_t>(raw & 0xFFFFFFFFu));
    }
    // A message of more arguments than a reader takes goes as none.
    void optionalMessage(const std::optional<Message>& value) {
        const bool bSent = value && value->args().size() <= HelperProtocol::kMaxMessageArgs;
        u8(bSent ? 1 : 0);
        if (bSent) {
            message(*value);
        }
    }
    // The count is sent in one byte, so the caller must have limited the arguments, as
    // optionalMessage does. A message with the single text "ab" takes 2 + 1 + 1 + 4 + 2 = 10
    // bytes.
    void message(const Message& value) {
        u16(static_cast<uint16_t>(value.id()));
        u8(static_cast<uint8_t>(value.args().size()));
        for (const Message::Arg& arg : value.args()) {
            if (const auto* textArg = std::get_if<std::string>(&arg)) {
                u8(kTextArg);
                text(*textArg);
            } else {
                u8(kNumberArg);
                i64(std::get<int64_t>(arg));
            }
        }
    }
    // The length counts bytes, not characters, and no closing zero is sent: "/a" becomes 00 00 00
    // 02 2F 61.
    void text(const std::string& value) {
        u32(static_cast<uint32_t>(value.size()));
        const size_t at = m_bytes.size();
        m_bytes.resize(at + value.size());
        std::copy(value.begin(), value.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // A reference, so that an encoder can move the finished buffer out or, as encodeReport does,
    // cut it back to an earlier size.
    std::vector<uint8_t>& bytes() { return m_bytes; }

  private:
    std::vector<uint8_t> m_bytes;
};

// Reads them back, each behind a bounds test.
class PayloadReader {
  public:
    // Keeps a reference to the payload, which must therefore outlive the reader. After a failed
    // read the offset may stand inside a value, so the callers give up at the first false.
    explicit PayloadReader(const std::vector<uint8_t>& payload) : m_payload(payload) {}
    bool u32(uint32_t& value) {
        if (!be::read32(m_payload.data(), m_payload.size(), m_offset, value)) {
            return false;
        }
        m_offset += 4;
        return true;
    }
    bool i32(int32_t& value) {
        uint32_t raw = 0;
        if (!u32(raw)) {
            return false;
        }
        value = static_cast<int32_t>(raw);
        return true;
    }
    // A text of at most `limit` bytes.
    bool text(size_t limit, std::string& value) {
        uint32_t length = 0;
        // The length is held against the limit and against the bytes left behind it before a text
        // is built. With a length of 10 and 6 bytes left, the result is false and `value` stays as
        // it was.
        if (!u32(length) || length > limit || !be::fits(m_payload.size(), m_offset, length)) {
            return false;
        }
        value.assign(reinterpret_cast<const char*>(m_payload.data() + m_offset), length);
        m_offset += length;
        return true;
    }
    bool u8(uint8_t& value) {
        if (m_offset >= m_payload.size()) {
            return false;
        }
        value = m_payload[m_offset++];
        return true;
    }
    bool u16(uint16_t& value) {
        uint8_t high = 0;
        uint8_t low = 0;
        if (!u8(high) || !u8(low)) {
            return false;
        }
        value = static_cast<uint16_t>(high << 8 | low);
        return true;
    }
    bool i64(int64_t& value) {
        uint32_t high = 0;
        uint32_t low = 0;
        if (!u32(high) || !u32(low)) {
            return false;
        }
        // The high half is widened to 64 bits before the shift, because shifting a 32-bit value by
        // 32 is undefined.
        value = static_cast<int64_t>(uint64_t{high} << 32 | low);
        return true;
    }
    // A message of a known id with at most kMaxMessageArgs arguments, each
    // text of at most `limit` bytes.
    bool message(size_t limit, Message& value) {
        uint16_t id = 0;
        uint8_t count = 0;
        // The id is tested as a number, so that the cast to MessageId below yields a listed id.
        if (!u16(id) || id >= static_cast<uint16_t>(MessageId::kCount) || !u8(count) ||
            count > HelperProtocol::kMaxMessageArgs) {
            return false;
        }
        // Arguments are gathered aside and `value` is set after the last one, so a broken message
        // leaves it unchanged.
        std::vector<Message::Arg> args;
        for (uint8_t i = 0; i < count; ++i) {
            uint8_t kind = 0;
            if (!u8(kind)) {
                return false;
            }
            if (kind == kTextArg) {
                std::string textArg;
                if (!text(limit, textArg)) {
                    return false;
                }
                args.emplace_back(std::move(textArg));
            } else if (kind == kNumberArg) {
                int64_t number = 0;
                if (!i64(number)) {
                    return false;
                }
                args.emplace_back(number);
            } else {
                // The length of an unknown kind of argument is unknown too, so nothing behind it
                // could be read.
                return false;
            }
        }
        value = Message(static_cast<MessageId>(id), std::move(args));
        return true;
    }
    bool optionalMessage(size_t limit, std::optional<Message>& value) {
        uint8_t present = 0;
        if (!u8(present) || present > 1) {
            return false;
        }
        if (present == 0) {
            value.reset();
            return true;
        }
        Message message;
        // Written with `this->` because the local variable `message` hides the method of that
        // name.
        if (!this->message(limit, message)) {
            return false;
        }
        value = std::move(message);
        return true;
    }
    bool atEnd() const { return m_offset == m_payload.size(); }

  private:
    const std::vector<uint8_t>& m_payload;
    size_t m_offset = 0;
};

// Applied when paths are encoded and again when they are decoded. A zero byte is refused because
// system calls end a path there, so they would see a shorter path than the one compared as a
// string.
bool isAcceptablePath(const std::string& path) {
    return !path.empty() && path.size() <= HelperProtocol::kMaxPathLength && path[0] == '/' &&
           path.find('\0') == std::string::npos;
}

}  // namespace

// Both writeFrame and readFrame ask here, so a changed limit affects sending and receiving alike,
// and two programs built with different limits may refuse each other's frames.
size_t HelperProtocol::payloadLimit(uint8_t type) {
    switch (type) {
        case kHello:
            return kHelloSize;
        case kPaths:
            return kMaxPathsPayload;
        case kReport:
            return kMaxReportPayload;
        case kAnswer:
            return 1;
        case kDone:
            return kDoneLimit;
        default:
            return 0;
    }
}

// An oversized payload returns false with nothing written; the caller cannot tell this from a
// failed write.
bool HelperProtocol::writeFrame(ByteStream& stream, uint8_t type,
                                const std::vector<uint8_t>& payload) {
    if (payload.size() > payloadLimit(type)) {
        return false;
    }
    // Header and payload are joined in one buffer and handed over in a single write. An answer to
    // stop is the 6 bytes 41 00 00 00 01 01.
    std::vector<uint8_t> frame(kHeaderSize + payload.size());
    frame[0] = type;
    be::store32(frame.data() + 1, static_cast<uint32_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), frame.begin() + kHeaderSize);
    return stream.writeAll(frame.data(), frame.size());
}

HelperProtocol::ReadStatus HelperProtocol::readFrame(ByteStream& stream,
                                                     std::initializer_list<uint8_t> expected,
                                                     Frame& frame) {
    uint8_t header[kHeaderSize];
    // The type byte is read alone, so that a stream ending between two frames gives End, while one
    // ending after this byte gives Bad.
    if (!stream.readExact(header, 1)) {
        return ReadStatus::End;
    }
    // A wrong type is refused on its first byte, without waiting for a length that may not come.
    if (std::find(expected.begin(), expected.end(), header[0]) == expected.end() ||
        !stream.readExact(header + 1, kHeaderSize - 1)) {
        return ReadStatus::Bad;
    }
    const uint32_t length = be::load32(header + 1);
    // Must come before the assign below, which allocates as many bytes as the sender named. An
    // Answer that claims 5 bytes is Bad, as its limit is 1. The rest is not skipped, so the stream
    // cannot be read further as frames.
    if (length > payloadLimit(header[0])) {
        return ReadStatus::Bad;
    }
    frame.type = header[0];
    frame.payload.assign(length, 0);
    if (length > 0 && !stream.readExact(frame.payload.data(), length)) {
        return ReadStatus::Bad;
    }
    return ReadStatus::OK;
}

std::vector<uint8_t> HelperProtocol::encodeHello() {
    std::vector<uint8_t> payload(kMagic, kMagic + sizeof kMagic);
    payload.push_back(static_cast<uint8_t>(kVersion >> 8));
    payload.push_back(static_cast<uint8_t>(kVersion & 0xFF));
    return payload;
}

// The size is tested first, which keeps the two reads behind it within the payload. The version
// must be equal: a higher one is refused as well.
bool HelperProtocol::decodeHello(const std::vector<uint8_t>& payload) {
    return payload.size() == kHelloSize && std::equal(kMagic, kMagic + sizeof kMagic, payload.begin()) &&
           be::load16(payload.data() + sizeof kMagic) == kVersion;
}

bool HelperProtocol::encodePaths(const std::vector<std::string>& paths,
                                 std::vector<uint8_t>& payload) {
    if (paths.empty() || paths.size() > kMaxPathCount) {
        return false;
    }
    PayloadWriter writer;
    writer.u32(static_cast<uint32_t>(paths.size()));
    for (const std::string& path : paths) {
        if (!isAcceptablePath(path)) {
            return false;
        }
        writer.text(path);
        // The count alone does not keep the payload within its limit. Paths of the full 4095 bytes
        // take 4099 each, so 255 of them fit into 1048576 bytes and the 256th makes this return
        // false.
        if (writer.bytes().size() > kMaxPathsPayload) {
            return false;
        }
    }
    // Set only here, so `payload` keeps its old content when a path is refused.
    payload = std::move(writer.bytes());
    return true;
}

bool HelperProtocol::decodePaths(const std::vector<uint8_t>& payload,
                                 std::vector<std::string>& paths) {
    PayloadReader reader(payload);
    uint32_t count = 0;
    // The count is bounded before it sizes the reserve below, so a frame of a few bytes cannot ask
    // for a huge allocation.
    if (!reader.u32(count) || count == 0 || count > kMaxPathCount) {
        return false;
    }
    std::vector<std::string> decoded;
    decoded.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        std::string path;
        if (!reader.text(kMaxPathLength, path) || !isAcceptablePath(path)) {
            return false;
        }
        decoded.push_back(std::move(path));
    }
    // Bytes behind the last path mean that count and content disagree, so the whole list is
    // refused and `paths` stays untouched.
    if (!reader.atEnd()) {
        return false;
    }
    paths = std::move(decoded);
    return true;
}

std::vector<uint8_t> HelperProtocol::encodeReport(const Report& report) {
    PayloadWriter writer;
    writer.i32(report.overallPercent);
    writer.i32(report.stepPercent);
    writer.text(report.message1);
    writer.text(report.message2);
    // With no id at all the payload ends after the texts, the short form decodeReport recognises
    // by being at the end.
    if (report.message1Id || report.message2Id) {
        const size_t textsEnd = writer.bytes().size();
        writer.optionalMessage(report.message1Id);
        writer.optionalMessage(report.message2Id);
        // Texts too long for their ids beside them go alone.
        if (writer.bytes().size() > kMaxReportPayload) {
            // Cutting back to the remembered size leaves a complete payload of the short form,
            // whereas a cut inside the ids would be refused by the reader.
            writer.bytes().resize(textsEnd);
        }
    }
    // The move is needed because bytes() yields a reference; a plain return would copy the buffer.
    return std::move(writer.bytes());
}

// Fills `report` as it reads, so after false it may hold part of the new values and must not be
// used.
bool HelperProtocol::decodeReport(const std::vector<uint8_t>& payload, Report& report) {
    PayloadReader reader(payload);
    report.message1Id.reset();
    report.message2Id.reset();
    if (!reader.i32(report.overallPercent) || !reader.i32(report.stepPercent) ||
        !reader.text(kMaxReportPayload, report.message1) ||
        !reader.text(kMaxReportPayload, report.message2)) {
        return false;
    }
    if (reader.atEnd()) {
        return true;  // the texts alone
    }
    // Ids follow only when there is one.
    return reader.optionalMessage(kMaxReportPayload, report.message1Id) &&
           reader.optionalMessage(kMaxReportPayload, report.message2Id) && reader.atEnd() &&
           (report.message1Id || report.message2Id);
}

std::vector<uint8_t> HelperProtocol::encodeAnswer(bool bStop) {
    return std::vector<uint8_t>{static_cast<uint8_t>(bStop ? 1 : 0)};
}

// A byte other than 0 or 1 is refused, and `bStop` then keeps the caller's value.
bool HelperProtocol::decodeAnswer(const std::vector<uint8_t>& payload, bool& bStop) {
    if (payload.size() != 1 || payload[0] > 1) {
        return false;
    }
    bStop = payload[0] == 1;
    return true;
}

std::vector<uint8_t> HelperProtocol::encodeResult(const Result& result) {
    PayloadWriter writer;
    writer.i32(result.code);
    writer.u32(result.revisedCount);
    writer.text(result.failedPath);
    // Leaving out the outcomes leaves out the failure too, even with bFailureKnown set, as a
    // reader finds the failure only behind them.
    if (!result.bOutcomesKnown) {
        return std::move(writer.bytes());
    }
    writer.text(std::string(result.outcomes.begin(), result.outcomes.end()));
    if (result.bFailureKnown) {
        const Failure& failure = result.failure;
        writer.u32(static_cast<uint32_t>(failure.step));
        writer.u32(static_cast<uint32_t>(failure.cause.kind));
        writer.i32(failure.cause.error);
        // The call is taken from `result.call`, not from the failure's cause. It is cut to its
        // limit, like the path and the tag below, because decodeResult refuses a longer text: of
        // 70 bytes the first 64 are sent.
        writer.text(result.call.substr(0, kMaxCallLength));
        writer.i32(failure.cause.code);
        writer.text(failure.path.substr(0, kMaxPathLength));
        writer.text(failure.tag.substr(0, kMaxTagLength));
        writer.i32(failure.entry);
        writer.i32(failure.instruction);
    }
    return std::move(writer.bytes());
}

bool HelperProtocol::decodeResult(const std::vector<uint8_t>& payload, Result& result) {
    PayloadReader reader(payload);
    std::string outcomes;
    if (!reader.i32(result.code) || !reader.u32(result.revisedCount) ||
        !reader.text(kMaxPathLength, result.failedPath)) {
        return false;
    }
    result.failure = Failure{};
    // The failure's result is not sent on its own; it is filled in from the code.
    result.failure.result = result.code;
    result.call.clear();
    result.outcomes.clear();
    // The frame has no version of its own: where it ends tells which parts the sender knew. An end
    // here is a valid short form, and so is one after the outcomes, but an end inside a part
    // fails.
    result.bOutcomesKnown = !reader.atEnd();
    result.bFailureKnown = false;
    if (!result.bOutcomesKnown) {
        return true;
    }
    if (!reader.text(kMaxPathCount, outcomes)) {
        return false;
    }
    result.outcomes.assign(outcomes.begin(), outcomes.end());
    result.bFailureKnown = !reader.atEnd();
    if (!result.bFailureKnown) {
        return true;
    }
    uint32_t step = 0;
    uint32_t kind = 0;
    Failure& failure = result.failure;
    // Step and kind stay in plain numbers until the whole part has been read and tested, then they
    // are cast below.
    if (!reader.u32(step) || step > kLastStep || !reader.u32(kind) || kind > kLastCauseKind ||
        !reader.i32(failure.cause.error) || !reader.text(kMaxCallLength, result.call) ||
        !reader.i32(failure.cause.code) || !reader.text(kMaxPathLength, failure.path) ||
        !reader.text(kMaxTagLength, failure.tag) || !reader.i32(failure.entry) ||
        !reader.i32(failure.instruction)) {
        return false;
    }
    failure.step = static_cast<UpdateStep>(step);
    failure.cause.kind = static_cast<CauseKind>(kind);
    return reader.atEnd();
}
