/*
 * Records a call before answering it, so the counts include calls answered with an error.
 */
#include "tests/desktop/FakeLogind.h"

QString FakeLogind::CanReboot() {
    ++canRebootCalls;
    return canRebootAnswer;
}

void FakeLogind::Reboot(bool interactive) {
    // Stored before the count rises, so a test waiting on rebootCalls then sees this call's flag.
    bInteractive = interactive;
    ++rebootCalls;
    if (!rebootError.isEmpty()) {
        sendErrorReply(rebootError, QStringLiteral("not authorized"));
    }
}
