/*
 * Turns the user's first name, last name and e-mail from the main settings into a TOxUserProfile
 * and writes them back, with text helpers beside them that touch no settings. ReadUserProfile and
 * StoreUserProfile have to use the same three key names, or a stored profile would not be found
 * again.
 */
#include "OxUUserProfile.h"

#include "OxUMainSettings.h"

QString OxTrimLow(const QString& text)
{
    // For text of blanks only, first runs one past last, so the length becomes 0 and the result is
    // empty; empty text starts that way.
    int first = 0;
    int last = int(text.size()) - 1;
    while (first <= last && text[first].unicode() <= 32)
        ++first;
    while (last >= first && text[last].unicode() <= 32)
        --last;
    return text.mid(first, last - first + 1);
}

QString OxUserFullName(const QString& firstName, const QString& lastName)
{
    if (!firstName.isEmpty() && !lastName.isEmpty())
        return firstName + QLatin1Char(' ') + lastName;
    if (!firstName.isEmpty())
        return firstName;
    return lastName;
}

QString OxUserProfileDescription(const QString& firstName, const QString& lastName, const QString& email)
{
    if (!firstName.isEmpty() || !lastName.isEmpty() || !email.isEmpty())
        return QStringLiteral("Use this form to view and change your profile settings.");
    return QStringLiteral("The program will now create a profile for you.\r\nThe information you provide will be used "
                          "to prepopulate some fields in new items which you create.\r\nYou can edit this information "
                          "at later time via the Tools menu.");
}

TOxUserProfile ReadUserProfile(const TOxMainSettings& settings)
{
    return { settings.Value(QStringLiteral("UserFirstName")), settings.Value(QStringLiteral("UserLastName")),
        settings.Value(QStringLiteral("UserEmail")) };
}

void StoreUserProfile(TOxMainSettings& settings, const TOxUserProfile& profile)
{
    settings.SetValue(QStringLiteral("UserFirstName"), profile.FirstName);
    settings.SetValue(QStringLiteral("UserLastName"), profile.LastName);
    settings.SetValue(QStringLiteral("UserEmail"), profile.Email);
    // One save after the three values, so they reach the store together.
    settings.SaveSettings();
}
