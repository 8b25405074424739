#pragma once

#include "OxCvInclude.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

class TOxNavTreeSource;

// One associated item of the focused item.
struct TOxAssnListEntry {
    TOxRQId AssnRQId;
    TOxRQId ItemRQId;
    QString Caption;
    qint32 Strength = 0;
    // The focused item is the association's From end.
    bool IsFromEnd = false;
};

// The associated items of the focused item, the stronger associations first.
class TOxAssnListModel : public QAbstractListModel {
    Q_OBJECT

public:
    // What an empty list shows.
    static const QString EmptyText;
    enum { AssnRQIdRole = Qt::UserRole, ItemRQIdRole, StrengthRole, IsFromEndRole };

    explicit TOxAssnListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Replaces the rows, ordered by strength (stable for equal strengths).
    void SetEntries(QList<TOxAssnListEntry> entries);
    // The associations of the relationship's item, both directions; the null
    // RQId or a missing relationship clears the list.
    void Load(TOxNavTreeSource& source, const TOxRQId& relshipId);
    void Clear() { SetEntries({}); }
    const QList<TOxAssnListEntry>& Entries() const { return FEntries; }

    // The hint over a row: the association's caption while it exists, else
    // nothing.
    QString HintAt(TOxNavTreeSource& source, int row) const;

private:
    QList<TOxAssnListEntry> FEntries;
};
