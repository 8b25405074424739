/*
 * Turns a user's answers into the first refusal that applies or an empty go-ahead, and words the
 * outcome by whether a new password was given.
 */
#include "OxUDBCryptInput.h"

QString TOxDBCryptInput::Check() const
{
    if (Encrypted && OldPassword.isEmpty())
        return QStringLiteral("The database is encrypted: its password is needed.");
    if (AskedTwice && NewPasswordAgain != NewPassword)
        return QStringLiteral("The two new passwords differ; nothing was changed.");
    // An encrypted database with an empty new password passes: that asks for decryption.
    if (!Encrypted && NewPassword.isEmpty())
        return QStringLiteral("The database is not encrypted and no new password was given; nothing to do.");
    return QString();
}

QString TOxDBCryptInput::DoneText() const
{
    return NewPassword.isEmpty() ? QStringLiteral("The database is now unencrypted.")
                                 : QStringLiteral("The database is now encrypted with the new password.");
}
