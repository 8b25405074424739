#pragma once

#include <QStringView>

// The character of a named reference ("&nbsp;", with "&" and ";"), compared
// exactly; -1 for a name that is not one of HTML 4.01's or "&apos;".
int HtmlEntityCode(QStringView reference);
