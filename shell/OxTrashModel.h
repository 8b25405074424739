#pragma once

#include "OxCvInclude.h"
#include "OxDateTime.h"
#include "OxUNavTreeList.h"
#include "OxUObserverChangeCtlr.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class IOxCvItem;
class IOxCvRelationship;
class TOxAllRepositoriesContext;

// One deleted item: the trash relationship that holds it in "Deleted Items".
struct TOxTrashRow {
    TOxRQId TrashRelshipId;
    TOxRQId ItemId;
    QString Caption;
    QString OriginalLocation;
    quint8 ItemType = 0;
    qint32 ImageIndex = -1;
    // Local time.
    TOxDateTime WhenDeleted;
};

// The deleted items of one "Deleted Items" folder with where they were.
// A list that cannot be seen only notes that it must be reloaded; the page
// that shows it again runs the one reload.
class TOxTrashModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum TColumn { colCaption, colOrigLocn, colItemImageIndex, colWhenDeleted, colCount };
    static constexpr int ImageIndexRole = Qt::UserRole + 0x4F01;
    static constexpr int SortRole = Qt::UserRole + 1;
    static constexpr int RelshipIdRole = Qt::UserRole + 2;
    static constexpr int ItemIdRole = Qt::UserRole + 3;
    static constexpr int ItemTypeRole = Qt::UserRole + 4;

    explicit TOxTrashModel(TOxAllRepositoriesContext* context, QObject* parent = nullptr);
    ~TOxTrashModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    TOxRQId GetTrashItemRQId() const { return FTrashItemId; }
    // A new folder: reloads at once when the list can be seen, else notes it.
    void SetTrashItemRQId(const TOxRQId& trashItemId);
    // Lists every trash relationship of the folder whose deleted item and
    // original parent can be found; others are left out. Raises the "could
    // not be found" error when the folder itself is gone (the list stays empty).
    void Reload();
    bool IsReloadPending() const { return FReloadPending; }
    void SetReloadPending(bool pending) { FReloadPending = pending; }
    int ReloadCount() const { return FReloadCount; }
    std::function<bool()> CanTakeFocus;

    // A new trash relationship of the folder; raises code 303 when the
    // relationship is no trash relationship.
    void AddTrashRelship(const TOxRQId& relshipId);
    // The last row of the trash relationship goes.
    void RemoveTrashRelship(const TOxRQId& relshipId);

    const QList<TOxTrashRow>& Rows() const { return FRows; }
    // The captions from the top of the tree down to the item, joined by "/",
    // without double quotes; empty when the item has no holding place.
    QString GetOriginalLocation(IOxCvItem& parent);

private:
    bool MakeRow(IOxCvRelationship& relship, TOxTrashRow& row);

    TOxNavTreeSource FSource;
    TOxAllRepositoriesContext* FContext;
    TOxRQId FTrashItemId;
    QList<TOxTrashRow> FRows;
    bool FReloadPending = false;
    int FReloadCount = 0;
};

// Keeps a trash list current: items deleted into its folder and taken out of
// it, and whole reloads for kinds 0 and 1 of "RepositoriesContent".
class TOxTrashObserver : public TOxObsChangeCtlrObserver {
public:
    TOxTrashObserver() = default;
    ~TOxTrashObserver() override;

    // Subscribes with a list, leaves every topic without one.
    void SetPane(TOxTrashModel* model);

    void ObjectChanged(const QString& topic, int kind, TOxObsChangeObject* change) override;

private:
    QPointer<TOxTrashModel> FModel;
};
