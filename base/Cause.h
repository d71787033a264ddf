// Why something failed, as data: the errno of the system call that failed,
// or a reason of the program's own, marked as such (the way a made-up
// error is marked apart from one the kernel returned). A cause is carried
// from the call that failed up to the program that shows it; nothing keeps
// a "last failure" on the side.
#pragma once

#include <cstdint>
#include <string_view>

// Which family a cause belongs to. For each family of the program's own,
// `code` is a value of the enumeration that owns its rules.
enum class CauseKind : uint8_t {
    kNone,       // nothing failed
    kSystem,     // a system call failed: `error` is its errno, `call` its name
    kRefused,    // the program refused before or instead of a call (a pipe under a
                 // font's name, a link root may not follow, a file swapped meanwhile,
                 // a folder whose sticky bit forbids the removal): `error` is the errno
                 // that names the refusal best (ELOOP, EINVAL, EACCES, ESTALE, ...),
                 // `call` the check; it is ours, not the kernel's
    kFontLoad,   // code: OpenTypeManager::LoadReason
    kSabunLoad,  // code: MakeSabunData::Reason
    kSoundness,  // code: FontImageCheck::Reason
    kLayout,     // code: TableLayout::Fault
    kDigest,     // code: TableDigest::Result
    kIdentity,   // code: the identity check's reason (wrong base, already revised, ...)
    kSerial,     // the serial number does not fit the new name table
    kAssembly,   // code: a sabun instruction that does not fit the installed font
};

struct Cause {
    CauseKind kind = CauseKind::kNone;
    int error = 0;          // errno (kSystem, kRefused); 0 otherwise
    const char* call = "";  // the system call or the check, a literal
    int32_t code = 0;       // the reason within its kind

    static constexpr Cause system(int error, const char* call) {
        return Cause{CauseKind::kSystem, error, call != nullptr ? call : "", 0};
    }
    static constexpr Cause refused(int error, const char* check) {
        return Cause{CauseKind::kRefused, error, check != nullptr ? check : "", 0};
    }
    template <typename Reason>
    static constexpr Cause reason(CauseKind kind, Reason code) {
        return Cause{kind, 0, "", static_cast<int32_t>(code)};
    }

    bool isNone() const { return kind == CauseKind::kNone; }
    // The program's own: not an errno a system call returned.
    bool isOurs() const { return kind != CauseKind::kNone && kind != CauseKind::kSystem; }
    // An errno to name (a system call's, or the one a refusal stands for).
    bool hasError() const {
        return (kind == CauseKind::kSystem || kind == CauseKind::kRefused) && error != 0;
    }
    // The same cause: `call` by its text, not by where the literal lies.
    constexpr bool operator==(const Cause& other) const {
        return kind == other.kind && error == other.error && code == other.code &&
               std::string_view(call) == std::string_view(other.call);
    }
};
