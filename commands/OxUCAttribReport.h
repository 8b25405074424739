#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// What a long operation reports to its progress form.
class IOxReportProgress {
public:
    virtual ~IOxReportProgress() = default;
    // The bar at position of 100.
    virtual void SetPosition(int position) = 0;
    virtual bool Cancelled() = 0;
};

// The custom-attribute report: one row per item that carries one of the
// sets, with the values of every attribute of the sets.
struct TOxCAttribReport {
    // The five fixed columns (the item's entity id, type code, image index,
    // caption of its holding relationship, caption of its container), then one
    // per attribute, set after set.
    static constexpr int FixedColumns = 5;
    QStringList Header;
    struct TRow {
        QStringList Texts;
        // One per attribute column; null where the item has no value.
        QList<QVariant> Values;
    };
    QList<TRow> Rows;
    // The value type of each attribute column.
    QList<quint8> ValueTypes;
    // The sets' captions joined with ", ".
    QString SetNames;
    QString ReposId;
    QStringList SetRelshipIds;

    // The row of the item, -1 when none (searched from the last).
    int FindItemRow(const QString& itemId) const;
};

// s x 100 div S, plus i x (100 div S) div n, in integer arithmetic; 0 without sets.
int ReportProgressPercent(int setIndex, int setCount, int itemIndex, int itemCount);
