/*
 * Presents the custom attribute sets of one item as an editable tree and writes the edited rows
 * back to the item. Load() copies names, types and values out of FValues into FSets; views and
 * edits then work on FSets, and Store() carries the rows back. Values change form on the way: the
 * fixed text form is what a row normally holds, drop-down texts are looked up for display, and
 * Store() turns texts into variants. Edits end in Edited(), which raises the modified flag that
 * Load(), Clear() and a successful Store() lower. Nothing can be added, deleted or stored before
 * Load() has named an item.
 */
#include "OxUItemCAttribValuesModel.h"

#include "OxLocalize.h"
#include "OxUCvCAttributes.h"
#include "OxUCvCAttributesMgrs.h"
#include "OxUCvCAttributesValues.h"
#include "OxUCvCommaText.h"
#include "OxUCvServices.h"

#include <cmath>
#include <limits>

namespace {

// Set rows carry this in their internal id; attribute rows their set's row.
constexpr quintptr SetRowId = std::numeric_limits<quintptr>::max();

// The type code is masked out of the byte first; a plain comparison would miss a Boolean whose
// byte has further bits set.
bool IsBoolean(quint8 valueType)
{
    return (valueType & OxCAttribValueTypeMask) == cavtBoolean;
}

} // namespace

TOxItemCAttribValuesModel::TOxItemCAttribValuesModel(QObject* parent)
    : QAbstractItemModel(parent)
{
}

TOxItemCAttribValuesModel::~TOxItemCAttribValuesModel() = default;

// Falls back to storedText for plain text, for codes above cavtMoney and for a text that does not
// convert or converts to null, so callers need not check the value first.
QString CAttribValueToDisplayText(quint8 valueType, const QString& storedText, const QLocale& locale)
{
    const quint8 code = valueType & OxCAttribValueTypeMask;
    QVariant value;
    if (code == cavtText || code > cavtMoney || !CAttribValueFromText(code, storedText, value) || value.isNull())
        return storedText;
    const QString trimmed = storedText.trimmed();
    switch (code) {
    case cavtBoolean:
        return value.toBool() ? TOxItemCAttribValuesModel::YesText() : TOxItemCAttribValuesModel::NoText();
    case cavtInteger:
        return QString::number(value.toInt());
    // The text is parsed again with one fixed pattern. A value that CAttribValueFromText accepted
    // in some other shape fails here and keeps its stored text.
    case cavtDateTime: {
        const QDateTime dateTime = QDateTime::fromString(trimmed, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return dateTime.isValid() ? locale.toString(dateTime, QLocale::ShortFormat) : storedText;
    }
    case cavtDate:
        return locale.toString(QDate::fromString(trimmed, QStringLiteral("yyyy-MM-dd")), QLocale::ShortFormat);
    case cavtTime:
        return locale.toString(QTime::fromString(trimmed, QStringLiteral("HH:mm:ss")), QLocale::LongFormat);
    // Fifteen digits hide the rounding noise of a double: 0.1 shows as 0.1, where 17 digits would
    // give 0.10000000000000001.
    case cavtFloat:
        return locale.toString(value.toDouble(), 'g', 15);
    // Two fixed decimals: 1234.5 shows as 1,234.50 in a US English locale.
    default:
        return locale.toString(value.toDouble(), 'f', 2);
    }
}

// A restricted Boolean row holds this text as its value, and Store() recognises it by comparison.
// The text must therefore be the same at loading and at storing.
QString TOxItemCAttribValuesModel::YesText()
{
    return GetLocalizedText(1730, QStringLiteral("Yes (True)"));
}

QString TOxItemCAttribValuesModel::NoText()
{
    return GetLocalizedText(1729, QStringLiteral("No (False)"));
}

// An attribute index carries the row of its set as internal id, a set index carries SetRowId.
// Attribute 3 of set 1 gets the id 1, and parent() turns that into set row 1. hasIndex() refuses
// positions outside rowCount() and columnCount(), so data() can use the id to index FSets.
QModelIndex TOxItemCAttribValuesModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, SetRowId);
    return createIndex(row, column, quintptr(parent.row()));
}

QModelIndex TOxItemCAttribValuesModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == SetRowId)
        return {};
    return createIndex(int(child.internalId()), 0, SetRowId);
}

// Only column 0 of a set row has children; attribute rows and the value column of a set answer 0,
// which also makes index() refuse children below them.
int TOxItemCAttribValuesModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(FSets.size());
    if (parent.internalId() == SetRowId && parent.column() == 0)
        return int(FSets.at(parent.row()).Attribs.size());
    return 0;
}

int TOxItemCAttribValuesModel::columnCount(const QModelIndex&) const
{
    return 2;
}

// Answers null for an invalid index and for a set row, which is how flags() and setData() tell the
// two levels apart. The pointer leads into FSets and must not be kept across a change of the rows.
const TOxItemCAttribValuesModel::TAttribRow* TOxItemCAttribValuesModel::Attrib(const QModelIndex& index) const
{
    if (!index.isValid() || index.internalId() == SetRowId)
        return nullptr;
    return &FSets.at(int(index.internalId())).Attribs.at(index.row());
}

// Both levels share the roles, but the meaning of the internal id decides which row is read, so
// set rows are answered first and return before the id is used as a set position.
QVariant TOxItemCAttribValuesModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    if (index.internalId() == SetRowId) {
        const TSetRow& set = FSets.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return index.column() == 0 ? QVariant(set.Name) : QVariant();
        case IdRole:
            return set.SetId;
        case InheritedRole:
            return set.Inherited;
        default:
            return {};
        }
    }
    const TSetRow& set = FSets.at(int(index.internalId()));
    const TAttribRow& attrib = set.Attribs.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (index.column() == 0)
            return attrib.Name;
        // A restricted value shows as the drop-down shows it.
        if (attrib.Restrict && !IsBoolean(attrib.ValueType) && !attrib.Value.isEmpty()) {
            // RestrictedValues and RestrictedList run in parallel, so a value found at position 2
            // shows the text at position 2. A value outside the list, such as one stored before
            // the list was narrowed, is still shown, converted by its type.
            const int at = int(attrib.RestrictedValues.indexOf(attrib.Value));
            return at >= 0 ? attrib.RestrictedList.at(at) : CAttribValueToDisplayText(attrib.ValueType, attrib.Value);
        }
        // Reached by unrestricted values, empty ones and Booleans. A restricted Boolean already
        // holds its Yes or No text, so no lookup is needed.
        return attrib.Value;
    case IdRole:
        return attrib.TypeId;
    case ValueTypeRole:
        return attrib.ValueType;
    case InheritedRole:
        return set.Inherited;
    case RestrictRole:
        return attrib.Restrict;
    case RestrictedListRole:
        return attrib.RestrictedList;
    default:
        return {};
    }
}

// Only the value column of an attribute row can be edited. setData() repeats the same conditions,
// because it can be called without asking for the flags.
Qt::ItemFlags TOxItemCAttribValuesModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!FReadOnly && index.column() == 1 && Attrib(index))
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant TOxItemCAttribValuesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == 0)
        return QStringLiteral("Name");
    return FValueHeaderShown ? QStringLiteral("Value") : QString();
}

void TOxItemCAttribValuesModel::SetValueHeaderShown(bool shown)
{
    if (shown == FValueHeaderShown)
        return;
    FValueHeaderShown = shown;
    Q_EMIT headerDataChanged(Qt::Horizontal, 1, 1);
}

// Answers true without a signal when the text is unchanged, so closing an editor untouched does
// not mark the model as modified. The text is taken as it comes, with no check against the value
// type.
bool TOxItemCAttribValuesModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const TAttribRow* attrib = Attrib(index);
    if (role != Qt::EditRole || index.column() != 1 || !attrib || FReadOnly)
        return false;
    QString text = value.toString();
    // A pick from the drop-down of a restricted value is stored in its fixed form.
    if (attrib->Restrict && !IsBoolean(attrib->ValueType)) {
        // A text that is not in the list is kept as it is, which lets a caller pass the fixed form
        // directly. If two entries show alike, the first one wins.
        const int at = int(attrib->RestrictedList.indexOf(text));
        if (at >= 0)
            text = attrib->RestrictedValues.at(at);
    }
    if (attrib->Value == text)
        return true;
    // Copied because attrib points into FSets, and the writing access below may detach the list
    // and leave that pointer behind.
    const QString typeId = attrib->TypeId;
    for (int setRow = 0; setRow < FSets.size(); ++setRow) {
        QList<TAttribRow>& attribs = FSets[setRow].Attribs;
        for (int row = 0; row < attribs.size(); ++row)
            if (attribs.at(row).TypeId == typeId) {
                attribs[row].Value = text;
                const QModelIndex changed = createIndex(row, 1, quintptr(setRow));
                Q_EMIT dataChanged(changed, changed, { Qt::DisplayRole, Qt::EditRole });
            }
    }
    // Called once after the loop, so listeners to ContentChanged find the rows of this type
    // already equal.
    Edited();
    return true;
}

// The flag is raised before the signal, so a slot that asks IsModified() gets true. Load() and
// Clear() do not come here, since they are no edits.
void TOxItemCAttribValuesModel::Edited()
{
    FModified = true;
    Q_EMIT ContentChanged();
}

// No signal goes out: flags() and the editing methods read the field on their next call.
void TOxItemCAttribValuesModel::SetReadOnly(bool value)
{
    FReadOnly = value;
}

// The read-only state and the header setting belong to the view rather than the item and survive
// this call.
void TOxItemCAttribValuesModel::Clear()
{
    beginResetModel();
    FSets.clear();
    FValues.reset();
    FContext = nullptr;
    FInfoSvcs = nullptr;
    FItemId.clear();
    FModified = false;
    endResetModel();
}

namespace {

// The drop-down texts of a restricted attribute and, beside them, the stored
// forms they stand for.
void RestrictedTexts(quint8 valueType, const QString& restrictedValues, QStringList& texts, QStringList& values)
{
    texts.clear();
    values.clear();
    for (const QString& entry : OxSplitCommaText(restrictedValues)) {
        const QString text = CAttribValueToDisplayText(valueType, entry);
        // Skipped before either list grows, which keeps the positions of texts and values paired.
        if (text.isEmpty())
            continue;
        QVariant value;
        texts << text;
        // Converting to a value and back gives the entry the same form that DisplayValue() gives
        // the item's value, so data() can find one in the other by plain comparison. An entry that
        // does not convert is kept literally.
        values << (CAttribValueFromText(valueType, entry, value) ? CAttribValueToText(valueType, value) : entry);
    }
}

// Gives the text a row holds: empty for null, the Yes or No text for a restricted Boolean, the
// fixed form otherwise.
QString DisplayValue(quint8 valueType, bool restrict, const QVariant& value)
{
    if (value.isNull())
        return {};
    if (IsBoolean(valueType)&& restrict)
        return value.toBool() ? TOxItemCAttribValuesModel::YesText() : TOxItemCAttribValuesModel::NoText();
    return CAttribValueToText(valueType, value);
}

} // namespace

void TOxItemCAttribValuesModel::Load(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs, const QString& itemId)
{
    // Loaded into a local object before the reset begins. If loading raises, the model still holds
    // the previous item, and no reset is left open.
    auto values = std::make_unique<TOxCvItemCAttribAllSetsValues>(context, infoSvcs);
    values->SetItemId(itemId);
    values->Load();
    beginResetModel();
    FContext = context;
    FInfoSvcs = infoSvcs;
    FItemId = itemId;
    FValues = std::move(values);
    FSets.clear();
    FModified = false;
    for (int i = 0; i < FValues->GetCount(); ++i) {
        const TOxCvItemCAttribSetValues* setValues = FValues->GetSetValues(i);
        TSetRow set;
        set.SetId = setValues->SetId;
        set.Name = setValues->SetName;
        // A set that comes from another item, such as a template ancestor, carries that item's id.
        set.Inherited = setValues->ItemId != itemId;
        for (int t = 0; t < setValues->GetAttribTypeCount(); ++t) {
            const TOxCAttribTypeInfo* info = setValues->GetAttribTypeInfo(t);
            TAttribRow attrib;
            attrib.TypeId = info->Id;
            attrib.Name = info->Name;
            attrib.ValueType = info->ValueType;
            attrib.Restrict = info->RestrictValues;
            if (attrib.Restrict)
                RestrictedTexts(
                    info->ValueType, info->RestrictedValues, attrib.RestrictedList, attrib.RestrictedValues);
            attrib.Value = DisplayValue(info->ValueType, info->RestrictValues, setValues->GetValue(info->Id));
            set.Attribs << attrib;
        }
        FSets << set;
    }
    endResetModel();
}

// An attribute row answers false, as a set can only go as a whole.
bool TOxItemCAttribValuesModel::CanDeleteSet(const QModelIndex& index) const
{
    return HasItem() && !FReadOnly && index.isValid() && index.internalId() == SetRowId;
}

QString TOxItemCAttribValuesModel::SetName(const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    return FSets.at(index.internalId() == SetRowId ? index.row() : int(index.internalId())).Name;
}

// Sets are matched by id rather than by name, so a shown set is left out even if its name has
// changed since loading.
QStringList TOxItemCAttribValuesModel::AvailableSetNames(TOxCAttribSetTypesMgr& sets) const
{
    QStringList names;
    for (int i = 0; i < sets.GetCount(); ++i) {
        const TOxCAttribSetTypeInfo* info = sets.GetInfo(i);
        bool shown = false;
        for (const TSetRow& set : FSets)
            shown = shown || set.SetId == info->Id;
        if (!shown)
            names << info->Name;
    }
    names.sort(Qt::CaseInsensitive);
    return names;
}

// The first match is enough because rows of one type hold the same value. An empty text and
// nullopt differ: the first is a value that is shown as empty, the second means no row has the
// type.
std::optional<QString> TOxItemCAttribValuesModel::ValueOfType(const QString& typeId) const
{
    for (const TSetRow& set : FSets)
        for (const TAttribRow& attrib : set.Attribs)
            if (attrib.TypeId == typeId)
                return attrib.Value;
    return std::nullopt;
}

// Unknown set names and members without a known type are skipped. Names are not compared with the
// rows already shown; AvailableSetNames() is what leaves those out. Sets are appended one by one,
// so if two new sets share a type, the second takes the value the first has just received.
void TOxItemCAttribValuesModel::AddSets(
    const QStringList& names, TOxCAttribSetTypesMgr& sets, TOxCAttribTypesMgr& types)
{
    if (!CanAddSet())
        return;
    bool added = false;
    for (const QString& name : names) {
        const int index = sets.IndexOfName(name);
        if (index < 0)
            continue;
        const TOxCAttribSetTypeInfo* info = sets.GetInfo(index);
        TSetRow set;
        set.SetId = info->Id;
        set.Name = info->Name;
        // The item keeps the values of a set it left, for when it joins again.
        TOxCvItemCAttribSetValues kept(FContext, FInfoSvcs);
        kept.ItemId = FItemId;
        kept.SetId = info->Id;
        kept.Load();
        QStringList memberIds;
        sets.GetMemberIds(info->Id, memberIds);
        for (const QString& typeId : memberIds) {
            const int typeIndex = types.IndexOfId(typeId);
            if (typeIndex < 0)
                continue;
            const TOxCAttribTypeInfo* type = types.GetInfo(typeIndex);
            TAttribRow attrib;
            attrib.TypeId = type->Id;
            attrib.Name = type->Name;
            attrib.ValueType = type->ValueType;
            attrib.Restrict = type->RestrictValues;
            if (attrib.Restrict)
                RestrictedTexts(
                    type->ValueType, type->RestrictedValues, attrib.RestrictedList, attrib.RestrictedValues);
            // A value shown in another set is the item's value of the type,
            // edits included; otherwise the one the item kept.
            const std::optional<QString> shown = ValueOfType(type->Id);
            attrib.Value = shown ? *shown : DisplayValue(type->ValueType, type->RestrictValues, kept.GetValue(type->Id));
            set.Attribs << attrib;
        }
        // The set is complete before the insertion is announced, so views find its attributes at
        // once. Appending leaves the positions of the other sets unchanged, and with them the
        // internal ids of their attribute rows.
        const int row = int(FSets.size());
        beginInsertRows({}, row, row);
        FSets << set;
        endInsertRows();
        added = true;
    }
    if (added)
        Edited();
}

// Only the row goes here. The item keeps the set until Store() finds it without a row.
void TOxItemCAttribValuesModel::DeleteSet(const QModelIndex& index)
{
    if (!CanDeleteSet(index))
        return;
    beginRemoveRows({}, index.row(), index.row());
    FSets.removeAt(index.row());
    endRemoveRows();
    Edited();
}

// Works in a fixed order: reload, drop the sets without a row, add the new ones, then set the
// values, so that values are written when the sets already match the rows. FModified stays true if
// anything raises, which lets the caller try again.
void TOxItemCAttribValuesModel::Store()
{
    if (!HasItem() || !FValues) {
        FModified = false;
        return;
    }
    const qint32 session = FContext->GetSessionHandle(FInfoSvcs);
    try {
        FValues->Load();
        // Runs backwards so that a deletion does not shift the positions still to be visited.
        for (int i = FValues->GetCount() - 1; i >= 0; --i) {
            bool kept = false;
            for (const TSetRow& set : FSets)
                kept = kept || set.SetId == FValues->GetSetValues(i)->SetId;
            if (!kept)
                FValues->DeleteSetValues(i);
        }
        for (const TSetRow& set : FSets)
            if (FValues->IndexOfSetId(set.SetId) < 0) {
                auto setValues = std::make_unique<TOxCvItemCAttribSetValues>(FContext, FInfoSvcs);
                setValues->ItemId = FItemId;
                setValues->SetId = set.SetId;
                setValues->Load();
                // release() gives the pointer away; this function does not delete it afterwards.
                FValues->AddSetValues(setValues.release());
            }
        for (const TSetRow& set : FSets)
            for (const TAttribRow& attrib : set.Attribs) {
                QString text = attrib.Value;
                // The Yes and No texts are localized and would not be understood as Boolean
                // values, so they are turned into fixed words first. Other texts pass through
                // unchanged.
                if (IsBoolean(attrib.ValueType)) {
                    if (QString::compare(text, NoText(), Qt::CaseInsensitive) == 0)
                        text = QStringLiteral("False");
                    else if (QString::compare(text, YesText(), Qt::CaseInsensitive) == 0)
                        text = QStringLiteral("True");
                }
                QVariant value;
                // A text that does not convert is handed on as a string instead of being dropped.
                if (!CAttribValueFromText(attrib.ValueType, text, value))
                    value = text;
                FValues->SetValue(attrib.TypeId, value);
            }
        FValues->Store();
        FInfoSvcs->CommitPendingUpdates(session);
    } catch (...) {
        FInfoSvcs->DiscardPendingUpdates(session);
        throw;
    }
    FModified = false;
}

// fixedText and message are emptied first, so after an empty input both are empty and the answer
// is true.
bool OxCheckCAttribInput(
    quint8 valueType, const QString& text, const QLocale& locale, QString& fixedText, QString& message)
{
    const QString trimmed = text.trimmed();
    fixedText.clear();
    message.clear();
    if (trimmed.isEmpty())
        return true;
    bool ok = false;
    switch (valueType & OxCAttribValueTypeMask) {
    case cavtInteger: {
        // Read as 64 bits so that the range can be tested: 3000000000 parses, but lies above
        // 2147483647 and is refused. Input that is no number gets the same message.
        const qlonglong value = locale.toLongLong(trimmed, &ok);
        if (!ok || value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max()) {
            // replace() changes every match, so both numbers are filled in as one piece; replacing
            // %d alone would put the minimum in both places.
            message
                = GetLocalizedText(1503, QStringLiteral("Error: Value \"%s\" must be in the range %d to %d inclusive"))
                      .replace(QStringLiteral("%s"), trimmed)
                      .replace(QStringLiteral("%d to %d"),
                          QStringLiteral("%1 to %2")
                              .arg(std::numeric_limits<qint32>::min())
                              .arg(std::numeric_limits<qint32>::max()));
            return false;
        }
        fixedText = CAttribValueToText(cavtInteger, qint32(value));
        return true;
    }
    case cavtFloat:
    case cavtMoney: {
        // The finite test keeps out infinity and NaN even if the conversion reports success.
        const double value = locale.toDouble(trimmed, &ok);
        if (!ok || !std::isfinite(value)) {
            message = QStringLiteral("Invalid number ") + trimmed;
            return false;
        }
        fixedText = CAttribValueToText(valueType, value);
        return true;
    }
    // The locale plays no part for the remaining types: the text must already be in a form that
    // CAttribValueFromText accepts.
    default: {
        QVariant value;
        if (!CAttribValueFromText(valueType, trimmed, value)) {
            message = QStringLiteral("Invalid value ") + trimmed;
            return false;
        }
        fixedText = CAttribValueToText(valueType, value);
        return true;
    }
    }
}
#include "moc_OxUItemCAttribValuesModel.cpp"
