#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// A prefix as the search compares it: scheme and host in lower case (ASCII
// letters), the rest as typed; a text without "://" as it stands.
QString OxNormaliseUrlPrefix(const QString& prefix);

// What the bulk change works on; the document handler gives it over the
// repository and the highlight storage.
class IOxBulkUrlTarget {
public:
    struct TFoundItem {
        QString ItemId;
        QString Title;
        QString Url;
    };
    struct TFoundDocument {
        qint64 DocumentId = 0;
        QString Title;
        QString Url;
    };
    // The answer to an error of one row.
    enum TErrorChoice { ecSkip, ecSkipAll, ecCancel };

    virtual ~IOxBulkUrlTarget() = default;
    // The file items whose address begins with the prefix; false when cancelled.
    virtual bool FindItems(const QString& prefix, QList<TFoundItem>& items) = 0;
    virtual bool FindHighlightedDocuments(const QString& prefix, QList<TFoundDocument>& documents) = 0;
    // False when the item is gone or is not a file item.
    virtual bool ItemExists(const QString& itemId) = 0;
    virtual bool CanWrite(const QString& itemId) = 0;
    // A pending change of the item's address.
    virtual void SetItemUrl(const QString& itemId, const QString& url) = 0;
    virtual void CommitUpdates() = 0;
    virtual void DiscardUpdates() = 0;
    // Written at once by the highlight storage.
    virtual void SetDocumentUrl(qint64 documentId, const QString& url) = 0;
    virtual TErrorChoice AskAboutError(const QString& message) = 0;
    // Polled between rows; true stops the change.
    virtual bool Cancelled() = 0;
};

// The rows of the bulk change and what finishing does with them.
class TOxBulkUrlModify {
public:
    struct TRow {
        QString ItemId;
        qint64 DocumentId = 0;
        bool Selected = false;
        QString Title;
        QString Url;
        QString ModifiedUrl;
    };
    enum TResult { brNothing, brCompleted, brAborted };

    explicit TOxBulkUrlModify(IOxBulkUrlTarget& target);

    QString Pattern() const { return FPattern; }
    QString Replacement() const { return FReplacement; }
    QList<TRow>& Rows() { return FRows; }
    QString ModifiedUrl(const QString& url) const;

    // Finds the items and highlighted documents under the pattern, one row
    // per address (sorted by address); false when cancelled (no rows then).
    bool Search(const QString& pattern, const QString& replacement);
    void SelectAll(bool selected);
    // Finishing is allowed with a row selected or with no rows at all.
    bool CanFinish() const;
    // Changes the selected rows. Highlighted documents change only once the
    // items' changes are committed, so an aborted run leaves both as they were.
    TResult Modify();

private:
    IOxBulkUrlTarget& FTarget;
    QString FPattern;
    QString FReplacement;
    QList<TRow> FRows;
};
