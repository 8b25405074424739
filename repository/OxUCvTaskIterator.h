#pragma once

#include "OxUCvRepositoryAgent.h"

#include <QList>
#include <QString>
#include <QVariant>

// Hands out the task rows of a local repository in batches, in the order of
// one index of Tasks, on the session that created it: that session must stay
// open while the iterator is used, and only its thread uses it.
//
// It keeps no statement open between batches: each batch continues after the
// last row it returned, so rows written meanwhile are seen exactly when they
// fall after that row in the walking order.
class TOxDBTaskRecordIterator : public IOxTaskRecordIterator {
public:
    // indexName: one of the indexes of Tasks; empty walks by Id. The filter
    // may name the columns of TaskFilterFields. An unknown index or a filter
    // that names another column raises code 5; an unknown session code 4.
    TOxDBTaskRecordIterator(TOxCvRepositoryAgentLocal& agent, qint32 session, const QString& indexName,
        const TOxRecordFilter& filter, bool backwards);

    // Starts over at the first matching row (the last one when backwards).
    void Start() override;
    // Without Start, or once a batch came back short, answers 0.
    qint32 NextBatch(qint32 maxCount, QList<TOxCvTaskRec>* list) override;

    // The column the iterator walks by before Id; empty for the primary order.
    const QString& OrderColumn() const { return FOrderColumn; }

private:
    // Conditions and values that select the rows after the last one returned.
    TOxCvRepositoryAgentLocal::TOxSqlCondition AfterLastRow() const;

    TOxCvRepositoryAgentLocal& FAgent;
    const qint32 FSession;
    const bool FBackwards;
    QString FOrderColumn;
    int FOrderColumnIndex = -1;
    TOxCvRepositoryAgentLocal::TOxSqlCondition FFilter;

    // The table stands before a row that has not been returned yet.
    bool FPositioned = false;
    bool FHasLastRow = false;
    // Stored form; invalid for NULL.
    QVariant FLastOrderValue;
    QString FLastId;
};
