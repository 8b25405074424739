#pragma once

#include "OxDateTime.h"

#include <QString>

// The header block shown above a post's body when it is printed or quoted:
// From, Date (the UTC date in local time, long date and long time), To,
// Subject and, when not empty, the attachments (HTML already, kept as it is).
// Every other value is HTML-encoded.
QString BuildPostHeaderHtml(const QString& from, const QString& to, TOxDateTime dateUtc,
    const QString& attachmentsHtml, const QString& subject);

// The texts of the network and article errors.
QString OxDiscNetworkErrorText();
QString OxDiscArticleErrorText();
