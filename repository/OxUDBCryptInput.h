#pragma once

#include <QString>

// What a user asks of the database encryption tool, and whether it may run:
// the same rules for the console and the window.
struct TOxDBCryptInput {
    bool Encrypted = false;
    QString OldPassword;
    QString NewPassword;
    // Checked only when the new password was asked twice.
    bool AskedTwice = false;
    QString NewPasswordAgain;

    // Empty when the run may start; else why not, for the user.
    QString Check() const;
    // What the database is after a successful run.
    QString DoneText() const;
};
