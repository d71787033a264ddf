// How one call went: success, or the cause of its failure. What the
// platform's services and the steps built on them return, so that the cause
// travels with the failure instead of beside it.
#pragma once

#include "base/Cause.h"

class [[nodiscard]] Status {
  public:
    // Success.
    constexpr Status() = default;
    // A failure with its cause (a cause of kind kNone is a success).
    constexpr Status(const Cause& cause) : m_cause(cause) {}  // NOLINT(google-explicit-constructor)

    // A system call that failed with `error`.
    static constexpr Status failed(int error, const char* call) {
        return Status(Cause::system(error, call));
    }
    // The program's own refusal, named by the errno that fits it best.
    static constexpr Status refused(int error, const char* check) {
        return Status(Cause::refused(error, check));
    }

    bool ok() const { return m_cause.kind == CauseKind::kNone; }
    explicit operator bool() const { return ok(); }
    const Cause& cause() const { return m_cause; }

  private:
    Cause m_cause;
};
