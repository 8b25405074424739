/*
 * Reads translated texts from an SQLite database into nested lists, indexed by language, subsystem
 * position and text id, and answers lookups from memory. Load fills fresh lists through the
 * helpers below and swaps them in only when all reads succeed. SetLanguage picks the language
 * index that GetText uses, so a lookup fails until both a load and a selection have happened. The
 * free functions at the end ask the application services' controller and fall back to the caller's
 * default text.
 */
#include "OxLocalize.h"

#include "OxSqlite.h"
#include "OxUAppServices.h"

#include <QDir>
#include <QFileInfo>

#include <map>
#include <memory>

const QString TOxLocalizationCtlr::DatabaseFileName = QStringLiteral("localization.db");

namespace {

// SQLite treats table names without regard to case, so the comparison does too: a table created as
// lclzntexts counts. Both names must be found, hence the 2.
bool HasTables(TOxSqliteDatabase& db)
{
    TOxSqliteStatement query(db,
        QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' "
                       "AND (name = ?1 COLLATE NOCASE OR name = ?2 COLLATE NOCASE)"));
    query.BindText(1, QStringLiteral("LclznTexts"));
    query.BindText(2, QStringLiteral("LclznLangs"));
    return query.Step() && query.ColumnInt(0) == 2;
}

void ReadLanguages(TOxSqliteDatabase& db, TOxLangSetList& langSets)
{
    TOxSqliteStatement query(db, QStringLiteral("SELECT LangKey, LangName, LangCharset FROM LclznLangs"));
    while (query.Step()) {
        auto langSet = std::make_unique<TOxLangSet>();
        langSet->LangKey = query.ColumnInt(0);
        langSet->LangName = query.ColumnText(1);
        langSet->LangCharset = query.ColumnInt(2);
        langSets.Add(langSet.release());
    }
}

// Fills the names in SubsysId order and answers each SubsysId's position.
std::map<qint64, int> ReadSubsystems(TOxSqliteDatabase& db, TOxStringList& names)
{
    // Maps SubsysId to list position, since ids may have gaps: ids 3, 7 and 12 get positions 0, 1
    // and 2. The count is taken before the name is added, so it is the position that name will
    // get.
    std::map<qint64, int> positions;
    TOxSqliteStatement query(
        db, QStringLiteral("SELECT SubsysKey, SubsysId, SubsysName FROM LclznSubsys ORDER BY SubsysId ASC"));
    while (query.Step()) {
        positions.emplace(query.ColumnInt64(1), names.GetCount());
        names.Add(query.ColumnText(2));
    }
    return positions;
}

// Fills one language's lists from the query that Load prepared. The set must already hold one text
// list for each position in the map.
void ReadTexts(TOxSqliteStatement& query, TOxLangSet& langSet, const std::map<qint64, int>& subsysPositions)
{
    // The statement is used again for each language, and SQLite refuses new bindings on a stepped
    // statement until it is reset.
    query.Reset();
    query.BindInt64(1, langSet.LangKey);
    while (query.Step()) {
        const int tId = query.ColumnInt(0);
        const qint64 subsysId = query.ColumnInt64(1);
        const auto position = subsysPositions.find(subsysId);
        if (position == subsysPositions.end())
            throw EListError(QStringLiteral("TOxLocalizationCtlr.Load: Text %1 of language \"%2\" names subsystem %3, "
                                            "which does not exist")
                                 .arg(tId)
                                 .arg(langSet.LangName)
                                 .arg(subsysId));
        // Each text goes to the position of its own id, so that a missing row
        // leaves a gap (the default text) instead of shifting every later text
        // onto the wrong id.
        const qint64 textMsgId = query.ColumnInt64(2);
        // The range is checked in 64 bits, before the cast to int, so a huge id cannot wrap round
        // to a valid one.
        if (textMsgId < 0 || textMsgId > TOxLocalizationCtlr::MaxTextMsgId)
            continue;
        TOxTextMsgInfoList* texts = langSet.SubsysList.GetItem(position->second);
        const int index = int(textMsgId);
        // The list grows only as far as the highest id seen: after ids 0 and 3 it has four places,
        // with null in 1 and 2.
        if (texts->GetCount() <= index)
            texts->SetCount(index + 1);
        // Of several rows with one id the one with the lowest TId counts.
        if (texts->GetItem(index) == nullptr) {
            // The unique_ptr lets go only after SetItem has returned, so the object is still
            // deleted if that call throws.
            auto info = std::make_unique<TOxTextMsgInfo>(tId, query.ColumnText(3));
            texts->SetItem(index, info.get());
            info.release();
        }
    }
}

} // namespace

// Starts with empty lists rather than null pointers, so lookups made before Load fail with an
// error code instead of dereferencing null.
TOxLocalizationCtlr::TOxLocalizationCtlr()
    : FLangSets(std::make_unique<TOxLangSetList>())
    , FSubsysNames(std::make_unique<TOxStringList>())
{
}

TOxLocalizationCtlr::~TOxLocalizationCtlr() = default;

// The index starts with LangKey, which Load filters by, and continues in the order Load sorts by.
// Nothing makes text ids unique within a language and subsystem, so ReadTexts has to deal with
// duplicates.
QString TOxLocalizationCtlr::DatabaseSchema()
{
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS LclznLangs (\n"
        "  LangKey INTEGER PRIMARY KEY,\n"
        "  LangName TEXT NOT NULL,\n"
        "  LangCharset INTEGER NOT NULL DEFAULT 0\n"
        ");\n"
        "CREATE TABLE IF NOT EXISTS LclznSubsys (\n"
        "  SubsysKey INTEGER PRIMARY KEY,\n"
        "  SubsysId INTEGER NOT NULL UNIQUE,\n"
        "  SubsysName TEXT NOT NULL\n"
        ");\n"
        "CREATE TABLE IF NOT EXISTS LclznTexts (\n"
        "  TId INTEGER PRIMARY KEY,\n"
        "  SubsysId INTEGER NOT NULL,\n"
        "  TextMsgId INTEGER NOT NULL,\n"
        "  TextMsg TEXT NOT NULL DEFAULT '',\n"
        "  LangKey INTEGER NOT NULL\n"
        ");\n"
        "CREATE INDEX IF NOT EXISTS LclznTextsByLang ON LclznTexts (LangKey, SubsysId, TextMsgId);\n");
}

// Answers false so that callers can record the code and return in one statement. Relaxed order is
// enough, as the code guards no other data.
bool TOxLocalizationCtlr::Fail(int code)
{
    FLastError.store(code, std::memory_order_relaxed);
    return false;
}

bool TOxLocalizationCtlr::Load()
{
    FLastError.store(lceOK, std::memory_order_relaxed);
    if (FDBDirectory.trimmed().isEmpty())
        return Fail(lceNoDBDirectory);
    if (!QFileInfo(FDBDirectory).isDir())
        return Fail(lceDBDirectoryMissing);
    const QString fileName = QDir(FDBDirectory).filePath(DatabaseFileName);
    if (!QFileInfo(fileName).isFile())
        return Fail(lceTablesMissing);

    // Everything is read into new lists first: a failure half-way must not
    // leave some languages or subsystems without their texts.
    auto langSets = std::make_unique<TOxLangSetList>();
    auto subsysNames = std::make_unique<TOxStringList>();
    try {
        // Read-only: the program never writes its texts, and a missing file
        // must not be created empty.
        TOxSqliteDatabase db(fileName, sofReadOnly);
        // Returning here drops the new lists and leaves the loaded ones as they are.
        if (!HasTables(db))
            return Fail(lceTablesMissing);
        ReadLanguages(db, *langSets);
        const std::map<qint64, int> subsysPositions = ReadSubsystems(db, *subsysNames);
        TOxSqliteStatement texts(db,
            QStringLiteral("SELECT TId, SubsysId, TextMsgId, TextMsg FROM LclznTexts WHERE LangKey = ?1 "
                           "ORDER BY SubsysId ASC, TextMsgId ASC, TId ASC"));
        for (int i = 0; i < langSets->GetCount(); ++i) {
            TOxLangSet* langSet = langSets->GetItem(i);
            // Every language gets a list for each subsystem, even without texts, so a position
            // means the same subsystem in all of them.
            for (int s = 0; s < subsysNames->GetCount(); ++s)
                langSet->SubsysList.Add(new TOxTextMsgInfoList);
            ReadTexts(texts, *langSet, subsysPositions);
        }
    } catch (const EOxSqliteError& error) {
        throw EOxLocalization(QStringLiteral("TOxLocalizationCtlr.Load: ") + error.Message());
    }

    // The name is kept, not the index, because the language may stand elsewhere in the new list.
    // It must be read before the swap, while the index still fits the old one.
    const QString selected = GetLanguage();
    FLangIndex.store(-1);
    FLangSets = std::move(langSets);
    FSubsysNames = std::move(subsysNames);
    if (!selected.isEmpty()) {
        try {
            SetLanguage(selected);
        } catch (const EOxLangNotSupported&) {
            // The new tables lack the language: none stays selected.
        }
    }
    return true;
}

QString TOxLocalizationCtlr::GetLanguage() const
{
    const int index = FLangIndex.load();
    if (index < 0 || index >= FLangSets->GetCount())
        return QString();
    return FLangSets->GetItem(index)->LangName;
}

// Clears the selection before the search, so an unknown name also drops the former language. Where
// names differ only in case, the first one loaded wins.
void TOxLocalizationCtlr::SetLanguage(const QString& name)
{
    FLangIndex.store(-1);
    for (int i = 0; i < FLangSets->GetCount(); ++i) {
        if (FLangSets->GetItem(i)->LangName.compare(name, Qt::CaseInsensitive) == 0) {
            FLangIndex.store(i);
            return;
        }
    }
    throw EOxLangNotSupported(
        QStringLiteral("TOxLocalizationCtlr.SetLanguage: Language \"%1\" is not supported").arg(name));
}

bool TOxLocalizationCtlr::GetText(int subsysIndex, int textId, QString& text)
{
    text.clear();
    const int langIndex = FLangIndex.load();
    if (langIndex < 0 || langIndex >= FLangSets->GetCount())
        return Fail(lceNoLanguage);
    const TOxSubsysList& subsystems = FLangSets->GetItem(langIndex)->SubsysList;
    if (subsysIndex < 0 || subsysIndex >= subsystems.GetCount())
        return Fail(lceInvalidSubsysId);
    const TOxTextMsgInfoList* texts = subsystems.GetItem(subsysIndex);
    // An id outside the list and a gap inside it both give null and so the same error code. An
    // empty text in the table counts as found.
    const TOxTextMsgInfo* info = textId >= 0 && textId < texts->GetCount() ? texts->GetItem(textId) : nullptr;
    if (info == nullptr)
        return Fail(lceInvalidTextMsgId);
    text = info->TextMsg;
    FLastError.store(lceOK, std::memory_order_relaxed);
    return true;
}

bool TOxLocalizationCtlr::GetPaddedText(int subsysIndex, int textId, QString& text)
{
    if (!GetText(subsysIndex, textId, text))
        return false;
    text = QLatin1Char(' ') + text + QLatin1Char(' ');
    return true;
}

void TOxLocalizationCtlr::GetLanguageNames(TOxStringList& list) const
{
    list.Clear();
    for (int i = 0; i < FLangSets->GetCount(); ++i)
        list.Add(FLangSets->GetItem(i)->LangName);
}

QString TOxLocalizationCtlr::ErrorText(int code)
{
    switch (code) {
    case lceOK:
        return QStringLiteral("OK");
    case lceInvalidLanguage:
        return QStringLiteral("Invalid Language");
    case lceNoDBDirectory:
        return QStringLiteral("No database directory configured");
    case lceDBDirectoryMissing:
        return QStringLiteral("Specified database directory does not exist");
    case lceTablesMissing:
        return QStringLiteral("Database tables do not exist in specified database directory");
    case lceNoLanguage:
        return QStringLiteral("No language specified");
    case lceInvalidSubsysId:
        return QStringLiteral("Invalid subsystem Id");
    case lceInvalidTextMsgId:
        return QStringLiteral("Invalid Text message id");
    }
    return QString();
}

namespace {

// The program's own text with this id, or an empty text on any failure.
QString LookUpProgramText(int id)
{
    if (id == 0)
        return QString();
    try {
        TOxAppServices* services = AppServices();
        if (services == nullptr)
            return QString();
        QString text;
        // The result can be ignored: GetText clears the text first and leaves it empty on failure.
        services->LclznCtlr().GetText(services->GetLclznSubsysId(), id, text);
        return text;
    } catch (...) {
        return QString();
    }
}

} // namespace

QString GetLocalizedTextEx(int id, const QString& defaultText)
{
    // An empty translation would blank a caption: the built-in text is better.
    const QString text = LookUpProgramText(id);
    return text.isEmpty() ? defaultText : text;
}

QString GetLocalizedText(quint16 id, const QString& defaultText)
{
    return GetLocalizedTextEx(int(id), defaultText);
}

// Pads here instead of calling GetPaddedText, which would turn an empty translation into two
// blanks and so hide it from the isEmpty test.
QString GetLocalizedPaddedTextEx(int id, const QString& defaultText)
{
    const QString text = LookUpProgramText(id);
    return text.isEmpty() ? defaultText : QLatin1Char(' ') + text + QLatin1Char(' ');
}

QString GetLocalizedPaddedText(quint16 id, const QString& defaultText)
{
    return GetLocalizedPaddedTextEx(int(id), defaultText);
}
