// Work done in a child process of this one, with the rights of a user of
// the machine and a bound on its time. Root uses it to look at what a user
// controls (a user's font folders and configuration) without root's
// rights: a file the user planted then opens as it would for the user, a
// link to a file only root may read is refused, and a FIFO that blocks an
// open blocks only the child, which is killed when its time is up.
//
// The child is forked, not executed anew: it starts as a copy of this
// process and runs one function. A child that gives up root's rights is not
// dumpable (the kernel's rule when the user changes, which the child keeps),
// so the user cannot read the copy of root's memory through ptrace or /proc.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class UserChild {
  public:
    // Who the child runs as: the user, the user's groups and home.
    struct Account {
        uid_t uid = 0;
        gid_t gid = 0;
        std::vector<gid_t> groups;
        std::string name;
        std::string home;
    };
    // The account of `uid` from the user database; nothing when it has no
    // entry.
    static std::optional<Account> account(uid_t uid);

    enum class End : uint8_t {
        Exited,    // the function returned (or the child exited): `status`
        Killed,    // the child ended by a signal it was not sent by us
        TimedOut,  // the bound ran out; the child was killed
        NotRun,    // no child could be made, or it could not take the rights
    };
    struct Result {
        End end = End::NotRun;
        int status = -1;
        // What the function wrote to the descriptor it was given, up to the
        // end or the kill.
        std::vector<uint8_t> output;
    };

    // The most a child may write back; more is cut off.
    static constexpr size_t kOutputLimit = 1 << 20;

    // Runs `body` in a child as `account` (null: with this process's own
    // rights), with HOME, USER and LOGNAME of the account, no XDG folder
    // variables (each user's own defaults apply), the working folder "/",
    // the standard streams on /dev/null, no other descriptor of this
    // process open and every signal handled the default way. `body` gets the
    // descriptor to write its answer to; its return value is the child's
    // exit status. Waits up to `seconds`, then kills the child. Returns
    // when the child has ended: none is left behind.
    static Result run(const Account* account, double seconds, const std::function<int(int)>& body);
    // The same with a program of its own: the child executes the regular
    // file open in `program` with `args` (the first is its name), with the
    // account's rights, environment and descriptors as above, its answer
    // written to descriptor 3. A fresh program shares no state with this
    // process: no lock another of its threads held, no copy of its memory.
    static Result runProgram(const Account* account, double seconds, int program,
                             const std::vector<std::string>& args);

  private:
    // Forks a child that runs `inChild` with the write end of its answer's
    // pipe (`inChild` ends the child and never returns), then collects it.
    static Result start(double seconds, const std::function<void(int)>& inChild);
    // Reads the child's answer from `answer` (closed after) and waits for
    // the child, up to `seconds` in all, then kills it.
    static Result collect(pid_t pid, int answer, double seconds);
};
