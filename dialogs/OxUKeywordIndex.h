#pragma once

#include "OxUObserverChangeCtlr.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

// The keyword index pane's rules: one repository's keywords as a list that
// holds only their count and one window of consecutive entries, the selected
// keywords, the search box's text and the recent searches.

// Where the entries come from (the repository's keyword quick files).
struct TOxKwdIndexSource {
    std::function<int()> Count;
    // Up to a page of full keywords (levels joined by tabs) around the
    // position; false when they could not be read.
    std::function<bool(int position, int& first, QStringList& keywords)> Page;
    // The position of the text; false when there is none.
    std::function<bool(const QString& text, int& position)> Find;
    // The id of a full keyword; false when it is none.
    std::function<bool(const QString& fullKeyword, qint32& id)> FindId;
};

class TOxKwdIndexModel : public QAbstractListModel {
    Q_OBJECT

public:
    static constexpr int WindowSize = 4096;
    static constexpr int WindowBefore = 2048;
    enum TRole { FullKeywordRole = Qt::UserRole + 1, LevelRole };

    explicit TOxKwdIndexModel(QObject* parent = nullptr);

    // Empties the window and takes the source's count (0 without a source).
    void Reload(const TOxKwdIndexSource& source);
    void Clear();
    // The first position of the window; -1 when nothing is loaded.
    int WindowFirst() const { return FFirst; }
    bool EverLoaded() const { return FLoaded; }
    // The row of a text (clamped to the last row); -1 when none.
    int FindRow(const QString& text) const;
    QString FullKeyword(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    // A window could not be read; posted, and once per reload.
    void FetchFailed(const QString& message);

private:
    bool EnsureRow(int row) const;

    TOxKwdIndexSource FSource;
    int FCount = 0;
    bool FLoaded = false;
    mutable int FFirst = -1;
    mutable QStringList FWindow;
    mutable bool FFailed = false;
};

// A row's text: a tab a level, then the keyword's last level.
QString KwdIndexRowText(const QString& fullKeyword);
// The path with each tab replaced by ", ".
QString KwdDisplayName(const QString& fullKeyword);
// The text to look for: a comma followed by one blank and the rest trimmed
// ("parent,   child" becomes "parent, child").
QString NormalizeKwdLookFor(const QString& text);

struct TOxSelectedKeywordRec {
    qint32 KwdId = 0;
    QString DisplayName;
};

// The selected keywords, sorted by id, each id once.
class TOxSelectedKeywordList {
public:
    void Clear() { FRecs.clear(); }
    void Add(qint32 id, const QString& displayName);
    bool Contains(qint32 id) const;
    int Count() const { return int(FRecs.size()); }
    QList<qint32> Ids() const;
    // The display names sorted ignoring case, joined by " & ".
    QString Caption() const;
    const QList<TOxSelectedKeywordRec>& Recs() const { return FRecs; }

private:
    QList<TOxSelectedKeywordRec> FRecs;
};

// The recent searches, newest first, at most 15.
void AddRecentKwdSearch(QStringList& recent, const QString& text);

// The keyword quick files of an open repository in the main context; an
// empty source (no rows) for a repository that is not open.
TOxKwdIndexSource KwdIndexSourceOf(const QString& reposId);

// Keeps the pane's list current: a keyword added to or erased from the shown
// repository restarts the timer (a burst gives one reload); inside an update
// bracket the reload waits for the bracket's end.
class TOxPaneKwdObserver : public QObject, public TOxObsChangeCtlrObserver {
    Q_OBJECT

public:
    explicit TOxPaneKwdObserver(QObject* parent = nullptr);
    ~TOxPaneKwdObserver() override;

    std::function<QString()> ShownRepositoryId;
    // The pane's reload-pending flag is set.
    std::function<void()> OnPending;
    std::function<bool()> IsPending;
    // The timer fired: the pane reloads when it is visible.
    std::function<void()> OnTimer;

    void SetInterval(int ms) { FTimer.setInterval(ms); }
    bool TimerActive() const { return FTimer.isActive(); }
    void Attach();
    void Detach();

    void ObjectChanged(const QString& topic, int kind, TOxObsChangeObject* change) override;
    void EndUpdate(const QString& topic) override;

private:
    bool Concerns(const TOxChangeItem* item, const QString& reposId) const;

    QTimer FTimer;
    bool FAttached = false;
};
