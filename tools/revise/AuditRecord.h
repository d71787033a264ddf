// The record that root keeps of what it did to installed fonts: one
// structured entry in the system journal for every font that a run as root
// (the command, or the wizard's helper) revised, refused or failed, with a
// fixed message id for each outcome, the path, the old and new revision,
// the SHA-256 of the new file, the result code and cause, and the user who
// asked. Without a journal there is no record, and the run goes on.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/Failure.h"
#include "discovery/HelperServer.h"
#include "engine/OpenTypeTypes.h"

class AuditRecord : public HelperServer::RunWitness {
  public:
    // MESSAGE_ID of the entries (journalctl MESSAGE_ID=...).
    static constexpr const char* kRevisedId = "31cc8415f64040e3bd233804331f9a98";
    static constexpr const char* kFailedId = "3d1b9cea6423430fa05c7e3a63849b19";

    // `mode`: "command" or "helper". `tell`: where a failure's cause is also
    // written as one line (the helper's standard error); may be null.
    // `bJournal`: whether the entries go to the journal (a run as root).
    // The asking user is taken from the environment here, before the
    // helper clears it.
    AuditRecord(const char* mode, std::ostream* tell, bool bJournal = true);

    void refused(const std::string& path, int32_t code) override;
    void beforeRun(const std::vector<std::string>& fonts) override;
    void afterRun(const UpdateRun& run, int32_t code) override;

    // The user who asked for the run: the caller's uid that pkexec
    // (PKEXEC_UID) or sudo (SUDO_UID) passes on, when it is a number, else
    // this process's real uid.
    static uint32_t askingUser(const char* pkexecUid, const char* sudoUid, uint32_t ownUid);
    // The revision (head.fontRevision, "1.100") and SHA-256 (hexadecimal)
    // of the regular file at `path`; none when it cannot be read. Without
    // `bFollowLink` no link is followed, at the name or on the way to it.
    static std::optional<std::string> revisionOf(const std::string& path, bool bFollowLink = true);
    static std::optional<std::string> sha256Of(const std::string& path, bool bFollowLink = true);

  private:
    struct Entry {
        bool bRevised = false;
        std::string path;
        std::optional<std::string> oldRevision;
        std::optional<std::string> newRevision;
        std::optional<std::string> sha256;
        int32_t code = 0;
        Failure failure;
        std::string causeText;
    };
    void send(const Entry& entry);

    const char* m_mode;
    std::ostream* m_tell;
    bool m_bJournal;
    uint32_t m_askingUser;
    std::vector<std::string> m_fonts;
    std::vector<std::optional<std::string>> m_oldRevisions;
    std::vector<bool> m_wasLink;  // each font, when the run began
};
