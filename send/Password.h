// SPDX-License-Identifier: MIT
// Where the login's password comes from: the first output line of the
// user's --password-command, or the window's entry in the desktop's secret
// store. Never from an argument or the settings file, and never a prompt:
// standard input is the message.
#pragma once

#include <stdexcept>
#include <string>

namespace mailsend {

// No password could be had; the text says why, for the error line.
class TPasswordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs the command with /bin/sh, its standard input empty and its standard
// error the program's; raises when it fails or prints nothing.
std::string PasswordFromCommand(const std::string& command);

// The password the window keeps for user at host.
std::string PasswordFromSecretStore(const std::string& user, const std::string& host);

}  // namespace mailsend
