// Why something failed, in words, in English or in Japanese: the one place
// that turns a failure's cause and object into a sentence. The command, the
// sabun maker's tool and the wizard all say a cause through it, so that the
// same failure reads the same everywhere.
//
// A cause is a system call's errno ("No space left on device"), a refusal
// of the program's own named by an errno, or a reason of the engine (a
// damaged table, a sabun file that does not load, a rebuilt table that does
// not match its digest, a new font whose layout is broken, ...), each with
// the object it names: the file, the table's directory entry and tag, the
// sabun record.
#pragma once

#include <cstdint>
#include <string>

#include "base/Cause.h"
#include "base/Failure.h"
#include "base/Language.h"
#include "base/UpdateStep.h"

class MakeSabunData;
class OpenTypeManager;

class FailureText {
  public:
    using Language = ::Language;
    // What was being done with a file that a system call failed on.
    enum class Access { Read, Write };

    // The files of one apply of the maker's tool, to name the one a failed
    // step was working on.
    struct ApplyFiles {
        std::string installed;
        std::string sabun;
        std::string out;  // empty when nothing is written
    };

    // Who says it: the command names itself and the wizard where an
    // administrator is needed; the wizard only says that one is.
    enum class Speaker { Command, Wizard };

    explicit FailureText(Language language, Speaker speaker = Speaker::Command)
        : m_language(language), m_speaker(speaker) {}

    Language language() const { return m_language; }
    bool isJapanese() const { return m_language == Language::Japanese; }

    // --- An update run's failure ------------------------------------------
    // Why the font at `fontPath` failed, as one sentence: what could not be
    // done, on what, and why (the system's error or the engine's reason with
    // its object). `temporaryFolder` is what the steps on the temporary file
    // name. `bAdministrator`: whether the process runs as root; when it does
    // not and the system refused the access, the sentence says that an
    // administrator is needed. Empty when the failure names no cause.
    std::string cause(const Failure& failure, const std::string& fontPath,
                      const std::string& temporaryFolder, bool bAdministrator) const;
    // The system's error as a sentence.
    std::string errorText(int error) const;
    // An engine reason of `failure` with its object ("a table's checksum is
    // wrong (the font is damaged): directory entry 2 ('GPOS')"); empty for a
    // system call's error, a refusal or no cause.
    std::string reasonText(const Failure& failure) const;

    // The step's name in the command's JSON and the journal ("stage");
    // null for none.
    static const char* stepName(UpdateStep step);
    // The errno's symbolic name ("ENOSPC"); null when unknown or 0.
    static const char* errorName(int error);

    // --- The maker's tool ---------------------------------------------------
    // The cause of a failed call on the file at `path`: the system's text for
    // the error, "not a regular file" for a file refused for its kind, "Is a
    // directory" for a folder in the place of a file to write. Empty when no
    // system call failed.
    std::string systemText(Access access, const std::string& path, const Cause& cause) const;
    // "cannot read PATH: CAUSE" (or write), without ": CAUSE" when the cause
    // names none.
    std::string cannot(Access access, const std::string& path, const Cause& cause) const;
    // Why the installed font did not load; empty when it did.
    std::string fontLoadFailure(const OpenTypeManager& manager) const;
    // Why the sabun file did not load; empty when it did.
    std::string sabunLoadFailure(const MakeSabunData& data) const;
    // For a result `code` of an apply: "cannot read PATH: CAUSE" (or write)
    // when the step that gave it failed in a system call with `cause`;
    // empty otherwise.
    std::string systemCause(int32_t code, const OpenTypeManager& manager, const ApplyFiles& files,
                            const Cause& cause) const;

    // A table tag as text: printable ASCII as it is, every other byte \xNN.
    static std::string tagText(const std::string& tag);

  private:
    // The English or the Japanese text, as the language is.
    const char* pick(const char* english, const char* japanese) const {
        return isJapanese() ? japanese : english;
    }
    // A reason of the installed font's load, with the directory entry and
    // tag it failed at (entry -1: none).
    std::string loadReasonText(int32_t reason, int32_t entry, const std::string& tag) const;
    // A reason of the identity check (OpenTypeManager::IdentityReason).
    std::string identityReasonText(int32_t reason) const;
    // A reason of the sabun file's load, with the record it failed at.
    std::string sabunReasonText(int32_t reason, int32_t record, const std::string& tag) const;

    Language m_language;
    Speaker m_speaker;
};
