// SPDX-License-Identifier: MIT
// The password command runs through posix_spawn with its output on a pipe,
// read to its end so that the command never dies of a closed pipe. The
// secret store is asked through the window's SecretStore on a QtCore event
// loop that exists only while it answers.
#include "send/Password.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include "account/SecretStore.h"

extern char** environ;

namespace mailsend {

namespace {

// More than any password; the rest of a long output is read and dropped.
constexpr size_t kMaxOutput = 64 * 1024;
constexpr int kStoreWaitMs = 60 * 1000;

void Wipe(std::string& text) {
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

}  // namespace

std::string PasswordFromCommand(const std::string& command) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw TPasswordError(std::string("no pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        throw TPasswordError(std::string("the password command cannot be started: ") + std::strerror(spawned));
    }
    std::string output;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(out[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (output.size() < kMaxOutput) output.append(chunk, static_cast<size_t>(got));
    }
    std::fill(std::begin(chunk), std::end(chunk), '\0');
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::string password = output.substr(0, output.find('\n'));
    Wipe(output);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        Wipe(password);
        throw TPasswordError(WIFEXITED(status)
                                 ? "the password command failed with exit status " + std::to_string(WEXITSTATUS(status))
                                 : std::string("the password command was killed"));
    }
    if (password.empty()) throw TPasswordError("the password command printed no password");
    return password;
}

std::string PasswordFromSecretStore(const std::string& user, const std::string& host) {
    // Only for as long as the store answers: the SMTP session runs on the
    // program's own poll loop.
    int argc = 1;
    char name[] = "ostrel-vorbel-send";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    app::TSecretResult answer;
    bool answered = false;
    app::SecretStore store;
    store.Read(QString::fromStdString(user), QString::fromStdString(host), [&](const app::TSecretResult& result) {
        answer = result;
        answered = true;
        QCoreApplication::quit();
    });
    QTimer::singleShot(kStoreWaitMs, &application, [] { QCoreApplication::quit(); });
    if (!answered) QCoreApplication::exec();
    if (!answered) throw TPasswordError("the secret store did not answer");
    switch (answer.outcome) {
    case app::TSecretResult::Outcome::Done: {
        QByteArray bytes = answer.Password.toUtf8();
        std::string password(bytes.constData(), static_cast<size_t>(bytes.size()));
        bytes.fill('\0');
        answer.Password.fill(QChar(0));
        if (password.empty()) throw TPasswordError("the secret store holds an empty password for " + user + " at " + host);
        return password;
    }
    case app::TSecretResult::Outcome::NotFound:
        throw TPasswordError("the secret store holds no password for " + user + " at " + host +
                             " (remember one in the window's account dialog, or give --password-command)");
    case app::TSecretResult::Outcome::Unusable: break;
    }
    throw TPasswordError(answer.Problem.toStdString() + " (give --password-command instead)");
}

}  // namespace mailsend
