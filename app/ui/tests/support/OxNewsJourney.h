#pragma once

// What the news journeys share: the loopback peer's articles and the
// thread pane's rows as a user reads them.

#include "OxPaneDiscTree.h"
#include "OxUDiscTreeModel.h"

#include <QJsonObject>
#include <QStringList>

// An article of "misc.test" by Bo, numbered, under the subject given.
inline QJsonObject OxNewsArticle(int number, const QString& subject)
{
    return QJsonObject { { "number", number },
        { "text",
            QStringLiteral("From: Bo <bo@peer.test>\nNewsgroups: misc.test\nSubject: %1\n"
                           "Date: Mon, 01 Jan 2024 11:00:00 +0000\nMessage-ID: <%2@peer.test>\n\nLow water at %2.\n")
                .arg(subject)
                .arg(number) } };
}

// The subjects of the pane's top rows, sorted, with "*" after an unread one.
inline QStringList OxDiscPaneRows(TPaneDiscTree* pane)
{
    QStringList rows;
    for (int row = 0; row < pane->Model()->rowCount(); ++row) {
        const QModelIndex index = pane->Model()->index(row, 0);
        rows << index.data().toString()
                + ((index.data(TOxDiscTreeModel::FlagsRole).toInt() & OxDiscRowUnread) ? "*" : "");
    }
    rows.sort();
    return rows;
}
