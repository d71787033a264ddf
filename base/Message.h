// A message as the layers below the programs speak it: an id and its
// arguments, never a finished sentence. Each program renders messages at
// its edge, in its user's language (MessageRenderer).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// Every message the engine, the search and the update run hand to a
// program. The renderings of each id stand in one place.
enum class MessageId : uint16_t {
    // Progress of one font's update (the progress callback's texts).
    kOpening,     // %@: the installed font's file name
    kReading,     // %@
    kRevising,    // %@
    kTagsRead,
    kWriting,     // %@
    kChecksum,    // %@
    kSerial,      // %@
    kCopying,     // %@: the sabun file's name
    kWaitingForOtherRun,
    // The result of a run that did not revise every font.
    kCancelled,
    kFontReadFailed,   // %@: the installed font
    kSabunReadFailed,  // %@
    kNewFontFailed,    // %@
    kBusy,             // %@
    kUnknownResult,    // %@, %d: the result code
    // The command's own sentence for a run that another run kept waiting
    // too long (the whole run, not one font).
    kRunBusy,
    // What each update result code means, for "result 7 (...)".
    kMeaningRevised,          // 0
    kMeaningFontRefused,      // 2
    kMeaningStopped,          // 6
    kMeaningSabunUnreadable,  // 7
    kMeaningWriteFailed,      // 8
    kMeaningSerialTooLong,    // 9
    kMeaningReplaceFailed,    // 10
    kMeaningTemporaryKept,    // 11
    kMeaningBusy,             // 12
    kMeaningUnknown,          // a code the engine never gives
    kCount  // not a message: how many there are
};

class Message {
  public:
    using Arg = std::variant<std::string, int64_t>;

    Message() = default;
    explicit Message(MessageId id, std::vector<Arg> args = {}) : m_id(id), m_args(std::move(args)) {}

    MessageId id() const { return m_id; }
    const std::vector<Arg>& args() const { return m_args; }
    bool operator==(const Message&) const = default;

  private:
    MessageId m_id = MessageId::kCancelled;
    std::vector<Arg> m_args;
};
