#pragma once

#include "OxCvInclude.h"
#include "OxDateTime.h"
#include "OxUObserverChangeCtlr.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

// One row of the locked items list: a user's group row, or one lock.
struct TOxLockedItemsRow {
    bool IsGroup = false;
    QString LockId;
    QString ItemId;
    QString RelshipId;
    QString UserName;
    QString Caption;
    QString Location;
    // Local time.
    TOxDateTime WhenLocked;
    QString ContentFilePath;
    QString Comment;
};

// Every lock and check-out of one repository, a group row for each user
// (ascending) above that user's locks (by item, ascending). A list that
// cannot be seen only notes that it must be reloaded.
class TOxLockedItemsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum TColumn { colUser, colItem, colLocation, colWhenLocked, colContentFile, colComment, colCount };
    static constexpr int IsGroupRole = Qt::UserRole + 1;
    static constexpr int LockIdRole = Qt::UserRole + 2;
    static constexpr int ItemIdRole = Qt::UserRole + 3;
    static constexpr int RelshipIdRole = Qt::UserRole + 4;
    static constexpr int SortRole = Qt::UserRole + 5;

    explicit TOxLockedItemsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QString ReposId() const { return FReposId; }
    QString UserId() const { return FUserId; }
    // A new repository: reloads at once when the list can be seen, else notes it.
    void SetReposId(const QString& reposId);
    void Reload();
    bool IsReloadPending() const { return FReloadPending; }
    void SetReloadPending(bool pending) { FReloadPending = pending; }
    std::function<bool()> CanTakeFocus;
    bool CanShow() const { return !CanTakeFocus || CanTakeFocus(); }
    // "Locked Items on <name>", or "Locked Items" without a name; plain text.
    QString Title() const { return FTitle; }

    // A lock of the list's repository, when its place can be found.
    void AddLock(const QString& lockId);
    void RemoveLock(const QString& lockId);
    void RemoveItem(const QString& itemId);

    const TOxLockedItemsRow& Row(int row) const { return FRows.at(row); }

private:
    bool MakeRow(const QString& lockId, TOxLockedItemsRow& row) const;
    // Group rows anew over the given locks.
    void SetLocks(QList<TOxLockedItemsRow> locks);
    QList<TOxLockedItemsRow> Locks() const;

    QString FReposId;
    QString FUserId;
    QString FTitle;
    QList<TOxLockedItemsRow> FRows;
    bool FReloadPending = false;
};

// Keeps a locked items list current with the repositories' content notices
// (kinds 0, 1, 3, 4 and 6 of "RepositoriesContent").
class TOxLockedItemsObserver : public TOxObsChangeCtlrObserver {
public:
    TOxLockedItemsObserver() = default;
    ~TOxLockedItemsObserver() override;

    // Subscribes with a list, leaves every topic without one.
    void SetPane(TOxLockedItemsModel* model);

    void ObjectChanged(const QString& topic, int kind, TOxObsChangeObject* change) override;
    void EndUpdate(const QString& topic) override;

private:
    void Handle(const TOxChangeItem& item);

    QPointer<TOxLockedItemsModel> FModel;
};
