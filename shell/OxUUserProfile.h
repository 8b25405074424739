#pragma once

#include <QString>

class TOxMainSettings;

// Characters of code 32 or less removed at both ends.
QString OxTrimLow(const QString& text);
// "First Last", the first name alone, or the last name (possibly empty).
QString OxUserFullName(const QString& firstName, const QString& lastName);
// The profile dialog's description: the first-run text while all three are empty.
QString OxUserProfileDescription(const QString& firstName, const QString& lastName, const QString& email);

struct TOxUserProfile {
    QString FirstName;
    QString LastName;
    QString Email;
};

TOxUserProfile ReadUserProfile(const TOxMainSettings& settings);
// Stores the three settings and saves the main settings.
void StoreUserProfile(TOxMainSettings& settings, const TOxUserProfile& profile);
