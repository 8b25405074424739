#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QLocale>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class TOxAllRepositoriesContext;
class TOxInfoSvcs;
class TOxCvItemCAttribAllSetsValues;
class TOxCAttribSetTypesMgr;
class TOxCAttribTypesMgr;

// The attribute sets of one item and their values as a two-level model: one
// top-level row per set, below it one row per attribute of the set. Column 0
// is the name, column 1 the value, held in the fixed text form of custom
// attribute values; a restricted Boolean shows the texts of its drop-down.
// Every attribute row of a type holds the same value: an edit is copied to the
// rows of that type in the other sets.
class TOxItemCAttribValuesModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum TRole {
        // Set rows: set id; attribute rows: attribute type id.
        IdRole = Qt::UserRole + 1,
        ValueTypeRole,
        InheritedRole,
        RestrictRole,
        // The display texts of the restricted values.
        RestrictedListRole,
    };

    explicit TOxItemCAttribValuesModel(QObject* parent = nullptr);
    ~TOxItemCAttribValuesModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Loads the item's sets (its own and those of its template ancestors).
    void Load(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs, const QString& itemId);
    // Empties the model and forgets the item.
    void Clear();
    QString ItemId() const { return FItemId; }
    bool HasItem() const { return FInfoSvcs && !FItemId.isEmpty(); }

    bool IsReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    bool IsModified() const { return FModified; }
    // The one header line names the set column always and the value column
    // only while the attribute level's headers are shown.
    void SetValueHeaderShown(bool shown);

    bool CanAddSet() const { return HasItem() && !FReadOnly; }
    bool CanDeleteSet(const QModelIndex& index) const;
    // The names of the repository's sets not shown yet, sorted.
    QStringList AvailableSetNames(TOxCAttribSetTypesMgr& sets) const;
    // Adds a set row per name, each attribute taking the value that another
    // set row holds for its type.
    void AddSets(const QStringList& names, TOxCAttribSetTypesMgr& sets, TOxCAttribTypesMgr& types);
    void DeleteSet(const QModelIndex& index);
    QString SetName(const QModelIndex& index) const;

    // Writes the rows into the item: sets without a row lose their set-type
    // extension (the values stay), new rows become sets, every value is set;
    // then commits the session. On an error discards the session's pending
    // updates and raises.
    void Store();

    static QString YesText();
    static QString NoText();

Q_SIGNALS:
    // After every change by the user (value, set added or deleted).
    void ContentChanged();

private:
    struct TAttribRow {
        QString TypeId;
        QString Name;
        quint8 ValueType = 0;
        bool Restrict = false;
        // The drop-down's texts and the fixed forms they stand for.
        QStringList RestrictedList;
        QStringList RestrictedValues;
        QString Value;
    };
    struct TSetRow {
        QString SetId;
        QString Name;
        bool Inherited = false;
        QList<TAttribRow> Attribs;
    };

    const TAttribRow* Attrib(const QModelIndex& index) const;
    // The value a set row shows for the type; none when no row has the type.
    std::optional<QString> ValueOfType(const QString& typeId) const;
    void Edited();

    TOxAllRepositoriesContext* FContext = nullptr;
    TOxInfoSvcs* FInfoSvcs = nullptr;
    QString FItemId;
    std::unique_ptr<TOxCvItemCAttribAllSetsValues> FValues;
    QList<TSetRow> FSets;
    bool FReadOnly = false;
    bool FModified = false;
    bool FValueHeaderShown = true;
};

// How a value in its fixed text form shows in a drop-down: Booleans as the
// Yes and No texts, dates and times in the locale's short forms, floating
// point numbers with 15 digits, money with 2 decimals and group separators.
// A text that is no value of the type stays as it is.
QString CAttribValueToDisplayText(quint8 valueType, const QString& storedText, const QLocale& locale = QLocale());

// Checks text typed into a value editor for an integer, a real number or an
// amount of money in the locale; an empty text is a null value. On success
// answers the value's fixed text form; otherwise false with the message the
// form shows.
bool OxCheckCAttribInput(
    quint8 valueType, const QString& text, const QLocale& locale, QString& fixedText, QString& message);
