/*
 * Keeps the bibliography formats as child items of one folder and turns an author, title, dates
 * and address into a citation, either as HTML or through a text cursor. A format is a list of
 * fields, and the field's type picks the value while its format string wraps it. Editing methods
 * change the repository, commit, and then hand an undo action to the application; Undo and Redo
 * find their way back through the kind stored in that action's data. The name of the active format
 * lives in the settings, which are loaded on first need and saved on change.
 */
#include "OxUReferenceManager.h"

#include "OxDMGlobalSettings.h"
#include "OxHTMLUtils.h"
#include "OxLocalize.h"
#include "OxStreams.h"
#include "OxUAppServices.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvReferenceFormatItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>
#include <QMimeData>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Set by the constructor and cleared by the destructor. It does not own the manager, so Instance()
// returns null before the first and after the last.
TOxReferenceManager* TheInstance = nullptr;

// The name is used both in FSettings and in the stored user settings; a changed key would no
// longer find the choice saved under the old one.
const QString ActiveFormatNameKey = QStringLiteral("ActiveFormatName");
// CreateDefaultFormats gives this colour to its fields. RenderCitation compares against it and
// then sets no foreground at all, so the text takes whatever colour its document uses.
constexpr qint32 DefaultColor = 0x20000000;

// A null item gives null just as an item of another type does, so callers need one test for both.
// The result does not keep the item alive; the shared pointer must be held as long as it is used.
IOxCvReferenceFormatItem* AsFormat(const std::shared_ptr<IOxCvItem>& item)
{
    return dynamic_cast<IOxCvReferenceFormatItem*>(item.get());
}

// The format string with its one placeholder filled, "%%" as "%".
QString FillPlaceholder(const QString& format, const QString& value)
{
    // One pass over the format, so a "%s" inside the value is copied as it stands and not filled
    // again. With "%s 100%%" and "Ann" the result is "Ann 100%". A "%" before another character,
    // or at the very end, is copied unchanged.
    QString result;
    result.reserve(format.size() + value.size());
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar next = format[i + 1];
            if (next == QLatin1Char('%')) {
                result += QLatin1Char('%');
                ++i;
                continue;
            }
            if (next == QLatin1Char('s') || next == QLatin1Char('S')) {
                result += value;
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

// "Smith J." with "%s. " would end in two periods: one goes.
QString DropDoubledPeriod(QString text)
{
    // For "Smith J." in "%s. " the text is "Smith J.. ", ten characters: positions 7 and 8 are
    // both periods, so position 8 goes and "Smith J. " is left. The second test catches a pair at
    // the very end, as "%s." gives. The length check keeps n - 3 from falling below zero.
    const qsizetype n = text.size();
    if (n > 2 && text[n - 2] == QLatin1Char('.')
        && (text[n - 3] == QLatin1Char('.') || text[n - 1] == QLatin1Char('.')))
        text.remove(n - 2, 1);
    return text;
}

// A page's address inside an attribute and as link text: what could end the
// attribute or open markup is percent-encoded; "&" stays, so an address
// already written with "&amp;" reads as the page has it.
QString SafeUrl(const QString& url)
{
    // An address holding a space and a quote, such as a b"c, becomes a%20b%22c. An existing "%" is
    // left alone, so parts that are already percent-encoded are not encoded twice.
    QString result;
    result.reserve(url.size());
    for (const QChar c : url) {
        const ushort u = c.unicode();
        if (u == '"' || u == '<' || u == '>' || u == '\'' || u == ' ' || u < 0x20 || u == 0x7F)
            result += QString::asprintf("%%%02X", u);
        else
            result += c;
    }
    return result;
}

// A font name from a page or an imported format inside a style attribute:
// nothing after a declaration's end or a block's start, and encoded.
QString SafeFontName(const QString& name)
{
    // The earliest of the three stops wins, whatever order they are tried in: "Arial; color: red"
    // is cut to "Arial". The encoding comes after the cut because an encoded character can itself
    // contain a semicolon.
    qsizetype cut = name.size();
    for (const QChar stop : { QLatin1Char(';'), QLatin1Char('{'), QLatin1Char('}') }) {
        const qsizetype at = name.indexOf(stop);
        if (at >= 0 && at < cut)
            cut = at;
    }
    return HtmlEncode(name.left(cut));
}

// The result is plain text that stands in the citation in place of the field's value.
// BuildCitationHtml has to encode it, since the format string is part of it.
QString InvalidFormatText(const QString& format)
{
    return GetLocalizedText(812, QStringLiteral("Invalid format string")) + QStringLiteral(": ") + format;
}

// Type decides which value the field shows; Name is only a label, so "Last Modified" and
// "Published Date" are both type 2. DateFormat matters for types 2 and 3 and is empty for the
// others. In type 5 entries Format is the text itself and has no placeholder.
struct TDefaultField {
    const char* Name;
    quint8 Type;
    const char* Format;
    const char* DateFormat;
    bool Italic;
};

// The order of Fields is the order in which the citation prints them; CreateDefaultFormats passes
// the position on as the field's index.
struct TDefaultFormat {
    const char* Name;
    QList<TDefaultField> Fields;
};

// The table is built on the first call and shared afterwards. The spaces and punctuation at the
// end of a format string separate it from the next field, and they vanish together with a field
// that has no value.
const QList<TDefaultFormat>& DefaultFormats()
{
    static const QList<TDefaultFormat> formats {
        { TOxReferenceManager::APAFormatName,
            { { "Author Name", 0, "%s ", "", false }, { "Last Modified", 2, "(%s) ", "yyyy, mmm d", false },
                { "Title", 1, "%s. ", "", true }, { "Retrieved Date", 3, "Retrieved %s, ", "mmm d, yyyy", false },
                { "URL", 4, "from %s", "", false } } },
        { "Chicago Bibliography",
            { { "Author Name", 0, "%s. ", "", false }, { "Title", 1, "\"%s.\" ", "", false },
                { "URL", 4, "%s.", "", false } } },
        { "Harvard Bibliography",
            { { "Author Name", 0, "%s ", "", false }, { "Last Modified", 2, "%s, ", "yyyy", false },
                { "Title", 1, "%s, ", "", true }, { "Retrieved Date", 3, "Viewed %s, ", "d mmmm yyyy", false },
                { "URL", 4, "<%s>.", "", false } } },
        { "IEEE Bibliography",
            { { "Author Name", 0, "%s, ", "", false }, { "Title", 1, "\"%s\", ", "", false },
                { "Online", 5, "[online] ", "", false }, { "Last Modified", 2, "%s, ", "yyyy", false },
                { "URL", 4, "%s ", "", false }, { "Accessed Date", 3, "(Accessed: %s).", "d mmmm yyyy", false } } },
        { "ISO690-2 Bibliography",
            { { "Author Name", 0, "%s. ", "", false }, { "Title", 1, "%s ", "", true },
                { "Online", 5, "[online]. ", "", false }, { "Published Date", 2, "%s ", "dd mmmm yyyy", false },
                { "Accessed Date", 3, "[cited %s]. ", "dd mmmm yyyy", false },
                { "Available From", 5, "Available from World Wide Web: ", "", false },
                { "URL", 4, "<%s>.", "", false } } },
        { "MHRA (Modern Humanities Research Association) Bibliography",
            { { "Author Name", 0, "%s, ", "", false }, { "Title", 1, "'%s', ", "", false },
                { "Published Date", 2, "%s, ", "dd mmmm yyyy", false }, { "URL", 4, "<%s> ", "", false },
                { "Accessed Date", 3, "[accessed %s].", "dd mmmm yyyy", false } } },
        { TOxReferenceManager::MLAFormatName,
            { { "Author Name", 0, "%s. ", "", false }, { "Title", 1, "\"%s\" ", "", false },
                { "Published Date", 2, "%s. ", "dd mmmm yyyy", false },
                { "Accessed Date", 3, "%s ", "dd mmmm yyyy", false }, { "URL", 4, "<%s>.", "", false } } },
        { "Turabian Bibliography",
            { { "Author Name", 0, "%s ", "", false }, { "Title", 1, "'%s': ", "", false },
                { "URL", 4, "%s ", "", false }, { "Accessed Date", 3, "[accessed %s]", "d/mm/yyyy", false } } },
        { "Vancouver Bibliography",
            { { "Author Name", 0, "%s. ", "", false }, { "Title", 1, "%s [on the Internet]. ", "", false },
                { "Published Date", 2, "%s; ", "yyyy mmmm dd", false },
                { "Accessed Date", 3, "[cited %s]; ", "yyyy mmmm dd", false },
                { "Available From", 5, "Available from: ", "", false }, { "URL", 4, "%s", "", false } } },
    };
    return formats;
}

// The field's text for the value it shows, before any encoding: empty when
// there is nothing to show. Dates follow the pattern with its separators
// printed as written.
struct TCitationValues {
    QString Author;
    QString Title;
    TOxDateTime Published;
    TOxDateTime Accessed;
    QString Url;
    bool ConvertFromUtc = false;
    bool IsApa = false;
};

// The date is put into the pattern first and the result into the format string. "mmm d, yyyy" with
// "Retrieved %s, " gives "Retrieved Mar 5, 2020, " in an English locale; the default locale
// supplies the month names.
QString FormatDate(TOxDateTime date, bool convert, const QString& dateFormat, const QString& format)
{
    const TOxDateTime shown = convert ? UtcToLocal(date) : date;
    return FillPlaceholder(
        format, FormatDateTime(TOxReferenceManager::QuoteDateSeparators(dateFormat), shown, QLocale()));
}

// The two dates treat a missing value differently. Without a publication date the field is left
// out, except in the APA format, where "(%s) " gives "(n.d.) ". Without an access date the current
// time is used, so that field has a date in either case.
QString DateFieldText(TOxReferenceFormatField& field, const TCitationValues& values)
{
    const QString format = field.GetFormatString();
    if (field.GetFieldType() == OxRefFieldLastModified) {
        if (!values.Published.IsNull())
            return FormatDate(values.Published, values.ConvertFromUtc, field.GetDateFormat(), format);
        return values.IsApa ? FillPlaceholder(format, QStringLiteral("n.d.")) : QString();
    }
    const TOxDateTime accessed = values.Accessed.IsNull() ? NowUtc() : values.Accessed;
    return FormatDate(accessed, values.ConvertFromUtc, field.GetDateFormat(), format);
}

// A field with an empty format string shows its value as it is; the item
// keeps "%s" from then on.
void MendEmptyFormatString(TOxReferenceFormatField& field)
{
    // A literal field is left out because its format string is the text it prints; "%s" there
    // would appear in the citation.
    if (field.GetFormatString().isEmpty() && field.GetFieldType() != OxRefFieldLiteral)
        field.SetFormatString(QStringLiteral("%s"));
}

// The format is recognised by its caption, ignoring case, so one renamed to something else no
// longer prints "n.d." for a missing date. A caption that can't be read counts as not APA, which
// lets the citation go on without that detail.
bool IsApaFormat(const std::shared_ptr<IOxCvItem>& format)
{
    QString caption;
    try {
        if (!GetItemCaption(format, caption))
            return false;
    } catch (const std::exception&) {
        return false;
    }
    return caption.compare(QLatin1String(TOxReferenceManager::APAFormatName), Qt::CaseInsensitive) == 0;
}

} // namespace

// The iterator holds a finished list, so adding or erasing formats while going through it does not
// disturb the walk, nor do such changes show up in it.
TOxRefFmtInfoIterator::TOxRefFmtInfoIterator(QList<TOxRefFmtInfo> formats)
    : FFormats(std::move(formats))
{
}

TOxRefMgrUndoData::~TOxRefMgrUndoData() = default;

// The position in the list matches the type numbers in DefaultFormats, from 0 for the author to 5
// for free text. Reordering the entries would put the wrong name to a type.
QStringList OxReferenceFieldTypeNames()
{
    return { GetLocalizedText(843, QStringLiteral("Author Name")), GetLocalizedText(844, QStringLiteral("Title")),
        GetLocalizedText(845, QStringLiteral("Publication Date")),
        GetLocalizedText(846, QStringLiteral("Accessed Date")), GetLocalizedText(847, QStringLiteral("URL")),
        GetLocalizedText(848, QStringLiteral("Custom Term")) };
}

// A second manager is refused before TheInstance is touched, so the first stays registered. The
// services pointer is kept but not deleted here, and later calls use it, so it has to outlive the
// manager.
TOxReferenceManager::TOxReferenceManager(TOxInfoSvcs* infoSvcs, QObject* owner)
    : QObject(owner)
    , FInfoSvcs(infoSvcs)
{
    if (TheInstance)
        throw Exception(QStringLiteral("There can only be one instance of TOxReferenceManager."));
    TheInstance = this;
}

TOxReferenceManager::~TOxReferenceManager()
{
    if (TheInstance == this)
        TheInstance = nullptr;
}

TOxReferenceManager* TOxReferenceManager::Instance()
{
    return TheInstance;
}

// Makes a format with its own new id but no place in the formats folder and no commit, so it does
// not appear among the listed formats. DoNewFormat and DoFormatProperties take such an item as the
// source to copy from.
std::shared_ptr<IOxCvItem> TOxReferenceManager::NewPrivateFormat()
{
    auto format = std::make_shared<TOxCvReferenceFormatItem>(nullptr, nullptr);
    format->SetId(NewGUIDString());
    format->SetLoaded(true);
    format->SetCreatedTimestamp(NowUtc());
    return format;
}

qint32 TOxReferenceManager::Session()
{
    return MainCmdContext()->GetSessionHandle(FInfoSvcs);
}

QString TOxReferenceManager::ReposId()
{
    return FInfoSvcs->GetRepositoryId();
}

// Fills an empty folder with the default formats, then loads the settings and makes sure an active
// name is chosen. The formats come first because the choice is made among them.
bool TOxReferenceManager::Initialize()
{
    // Set before anything else because GetFormatCount calls EnsureInitialized; with the flag still
    // false that would call Initialize again without end.
    FInitialized = true;
    if (GetFormatCount() == 0)
        CreateDefaultFormats();
    LoadSettings();
    // A stored name is kept even when no format bears it; GetActiveFormat deals with that case
    // when the format is needed.
    if (!FSettings.GetValue(ActiveFormatNameKey).isEmpty())
        return true;
    // MLA is preferred, else the first format in the folder. GetFirstFormat leaves the name
    // untouched when there are no formats, so an empty name is then stored.
    QString name;
    if (FindFormat(QLatin1String(MLAFormatName)))
        name = QLatin1String(MLAFormatName);
    else
        GetFirstFormat(&name);
    FSettings.SetValue(ActiveFormatNameKey, name);
    SaveSettings();
    return true;
}

void TOxReferenceManager::EnsureInitialized()
{
    if (!FInitialized)
        Initialize();
}

// Callers use the folder without a null test, so a missing one has to end here with an error.
std::shared_ptr<IOxCvItem> TOxReferenceManager::GetFormatsFolder()
{
    const TOxRQId folderId = MakeRQId(ReposId(), QString(OxReferenceFormatsFolderId));
    std::shared_ptr<IOxCvItem> folder = FindItem(folderId);
    if (!folder)
        RaiseItemNotFound(folderId);
    return folder;
}

// Reads the folder's children into a list, with names taken from the relationships and not from
// the items. One child that is missing or is not a reference format fails the whole call, and with
// it each method that lists or looks up formats.
TOxRefFmtInfoIterator TOxReferenceManager::GetFormatIterator()
{
    const std::shared_ptr<IOxCvItem> folder = GetFormatsFolder();
    QList<TOxRefFmtInfo> formats;
    const auto relationships = folder->GetRelationshipsIterator(OxNaturesHolding, OxDirectionsFromItem);
    for (relationships->First(); !relationships->IsDone(); relationships->Next()) {
        const std::shared_ptr<IOxCvRelationship> relationship = relationships->GetCurrent();
        const TOxRQId target = relationship->GetToItemRQId();
        std::shared_ptr<IOxCvItem> item = FindItem(target);
        if (!item)
            RaiseItemNotFound(target);
        if (!AsFormat(item)) {
            throw EOxCmdHException(
                QStringLiteral("TOxRefFmtInfoIterator.SetCurInfo: Unexpected item type.\r\nExpected a Reference "
                               "Format Item, got item type %1.")
                    .arg(item->GetItemType() & 0x7F),
                1);
        }
        formats << TOxRefFmtInfo { relationship->GetCaption(), item };
    }
    return TOxRefFmtInfoIterator(formats);
}

// Unlike GetFormatNames and FindFormat, this starts the initialization when it has not run, so the
// first count already includes the default formats.
int TOxReferenceManager::GetFormatCount()
{
    EnsureInitialized();
    return int(GetFormatIterator().All().size());
}

QStringList TOxReferenceManager::GetFormatNames()
{
    QStringList names;
    for (const TOxRefFmtInfo& info : GetFormatIterator().All())
        names << info.Name;
    return names;
}

// Names are compared without regard to case, and the first match in folder order is returned. Null
// means no format has the name.
std::shared_ptr<IOxCvItem> TOxReferenceManager::FindFormat(const QString& name)
{
    for (const TOxRefFmtInfo& info : GetFormatIterator().All()) {
        if (info.Name.compare(name, Qt::CaseInsensitive) == 0)
            return info.Format;
    }
    return nullptr;
}

// The name is written only when there is a format, so the caller's string must hold a usable value
// beforehand.
std::shared_ptr<IOxCvItem> TOxReferenceManager::GetFirstFormat(QString* name)
{
    const QList<TOxRefFmtInfo> formats = GetFormatIterator().All();
    if (formats.isEmpty())
        return nullptr;
    if (name)
        *name = formats.first().Name;
    return formats.first().Format;
}

QString TOxReferenceManager::GetActiveFormatName()
{
    EnsureInitialized();
    return FSettings.GetValue(ActiveFormatNameKey);
}

// The stored name may belong to a format since deleted or renamed; the first format then stands in
// without the setting being changed. The result is null only when the folder holds no formats.
std::shared_ptr<IOxCvItem> TOxReferenceManager::GetActiveFormat()
{
    EnsureInitialized();
    if (std::shared_ptr<IOxCvItem> format = FindFormat(GetActiveFormatName()))
        return format;
    return GetFirstFormat();
}

void TOxReferenceManager::CreateDefaultFormats()
{
    const std::shared_ptr<IOxCvItem> folder = GetFormatsFolder();
    // Names already in the folder are skipped, ignoring case, so running this on a partly filled
    // folder adds just the missing formats. The names are gathered once, before the loop adds to
    // the folder.
    QStringList existing;
    for (const TOxRefFmtInfo& info : GetFormatIterator().All())
        existing << info.Name.toCaseFolded();
    for (const TDefaultFormat& defaults : DefaultFormats()) {
        const QString name = QString::fromUtf8(defaults.Name);
        if (existing.contains(name.toCaseFolded()))
            continue;
        std::shared_ptr<IOxCvItem> item;
        std::shared_ptr<IOxCvRelationship> relationship;
        CreateChildItemOfType(OxItemTypeReferenceFormat, folder, name, item, relationship, OxNatureHolding);
        IOxCvReferenceFormatItem* format = AsFormat(item);
        for (int index = 0; index < defaults.Fields.size(); ++index) {
            const TDefaultField& d = defaults.Fields.at(index);
            auto field = std::make_unique<TOxReferenceFormatField>();
            field->SetValues(0, index, QString::fromUtf8(d.Name), d.Type, QString::fromUtf8(d.Format),
                QString::fromUtf8(d.DateFormat), DefaultColor, 10, QStringLiteral("MS Sans Serif"),
                d.Italic ? OxRefFontStyleItalic : 0);
            format->AddField(std::move(field));
        }
    }
    // One commit covers the whole set, after each new format has all its fields.
    CommitMainUpdates();
}

// Accepts "%%" any number of times and at most one "%s" or "%S". "50%% %s" passes and so does an
// empty string; "%s %s", "%d" and a lone "%" at the end fail. Both renderers ask this before
// filling, as FillPlaceholder itself would accept any of them.
bool TOxReferenceManager::IsValidFormatString(const QString& text)
{
    bool placeholderSeen = false;
    qsizetype i = 0;
    while (true) {
        i = text.indexOf(QLatin1Char('%'), i);
        if (i < 0)
            return true;
        if (i + 1 >= text.size())
            return false;
        const QChar next = text[i + 1];
        if (next == QLatin1Char('%')) {
            // Both characters are stepped over, so the second "%" can't be taken for the start of
            // a placeholder: "%%s" is a plain "%" followed by an "s".
            i += 2;
        } else if (next == QLatin1Char('s') || next == QLatin1Char('S')) {
            if (placeholderSeen)
                return false;
            placeholderSeen = true;
            i += 2;
        } else {
            return false;
        }
    }
}

// Quoted characters are literal text in a date pattern, whereas a bare "/" or ":" stands for the
// locale's own separator. "d/mm/yyyy" becomes d"/"mm"/"yyyy. Each separator adds two characters,
// so the extra eight reserved cover four of them; more simply let the string grow.
QString TOxReferenceManager::QuoteDateSeparators(const QString& dateFormat)
{
    QString result;
    result.reserve(dateFormat.size() + 8);
    for (const QChar c : dateFormat) {
        if (c == QLatin1Char('/') || c == QLatin1Char(':'))
            result += QLatin1Char('"') + c + QLatin1Char('"');
        else
            result += c;
    }
    return result;
}

// Writes one styled span for each field that has something to show, inside a single div. Without a
// format item the active format is used, and an empty string comes back if there is none.
// RenderCitation makes the same choices for a text cursor, so a change to how a field type is
// handled belongs in both.
QString TOxReferenceManager::BuildCitationHtml(const std::shared_ptr<IOxCvItem>& formatItem, const QString& divId,
    const QString& author, const QString& title, TOxDateTime publishedDate, TOxDateTime accessedDate,
    const QString& url, bool convertFromUtc)
{
    const std::shared_ptr<IOxCvItem> item = formatItem ? formatItem : GetActiveFormat();
    IOxCvReferenceFormatItem* format = AsFormat(item);
    if (!format)
        return {};
    const TCitationValues values { author, title, publishedDate, accessedDate, url, convertFromUtc,
        IsApaFormat(item) };
    QString html = divId.isEmpty() ? QStringLiteral("<div>") : QStringLiteral("<div id=\"%1\">").arg(HtmlEncode(divId));
    for (int i = 0; i < format->GetFieldCount(); ++i) {
        TOxReferenceFormatField& field = *format->GetField(i);
        MendEmptyFormatString(field);
        const TOxReferenceFormatTextAttributes attributes = field.GetTextAttributes();
        const qint32 style = attributes.FontStyle;
        QString open = QStringLiteral("<span style=\"color: ") + ColorToHtml(quint32(attributes.Color))
            + QStringLiteral("; font-size: ") + QString::number(attributes.FontSize)
            + QStringLiteral("pt; font-family: ") + SafeFontName(attributes.FontName) + QStringLiteral("; ")
            + QStringLiteral("font-style: ")
            + ((style & OxRefFontStyleItalic) ? QStringLiteral("italic") : QStringLiteral("normal"))
            + QStringLiteral("; ") + QStringLiteral("font-weight: ")
            + ((style & OxRefFontStyleBold) ? QStringLiteral("bold") : QStringLiteral("normal"))
            + QStringLiteral("; ");
        // Both decorations go into one declaration, because a second text-decoration would replace
        // the first instead of adding to it.
        if (style & (OxRefFontStyleUnderline | OxRefFontStyleStrikeOut)) {
            open += QStringLiteral("text-decoration:");
            if (style & OxRefFontStyleUnderline)
                open += QStringLiteral(" underline");
            if (style & OxRefFontStyleStrikeOut)
                open += QStringLiteral(" line-through");
        }
        open += QStringLiteral("\">");
        const QString formatString = field.GetFormatString();
        // A bad format string shows its message in the field's own style, and the remaining fields
        // are still printed.
        if (!IsValidFormatString(formatString)) {
            html += open + HtmlEncode(InvalidFormatText(formatString)) + QStringLiteral("</span>");
            continue;
        }
        QString text;
        switch (field.GetFieldType()) {
        case OxRefFieldAuthor:
            // An empty author drops the whole field, so the punctuation in its format string does
            // not stand alone. The doubled period is looked for before the encoding, while the
            // last characters are still those the reader will see.
            if (!author.isEmpty())
                text = HtmlEncode(DropDoubledPeriod(FillPlaceholder(formatString, author)));
            break;
        case OxRefFieldTitle:
            if (!title.isEmpty())
                text = HtmlEncode(FillPlaceholder(formatString, title));
            break;
        case OxRefFieldLastModified:
        case OxRefFieldRetrieved:
            text = HtmlEncode(DateFieldText(field, values));
            break;
        case OxRefFieldUrl:
            if (!url.isEmpty()) {
                const QString safe = SafeUrl(url);
                // The format is encoded first and the link put in afterwards, otherwise the link's
                // own markup would be encoded too. "<%s>." turns into "&lt;%s&gt;." and the anchor
                // then takes the place of "%s".
                text = FillPlaceholder(HtmlEncode(formatString),
                    QStringLiteral("<a href=\"") + safe + QStringLiteral("\">") + safe + QStringLiteral("</a>"));
            }
            break;
        case OxRefFieldLiteral:
            text = HtmlEncode(formatString);
            break;
        default:
            break;
        }
        if (!text.isEmpty())
            html += open + text + QStringLiteral("</span>");
    }
    html += QStringLiteral("</div>");
    return html;
}

// Inserts the fields at the cursor as formatted text. Unlike BuildCitationHtml it does not fall
// back on the active format: without a reference format nothing is inserted. The address is
// written as plain text, not as a link, and needs no encoding here.
void TOxReferenceManager::RenderCitation(QTextCursor& cursor, const std::shared_ptr<IOxCvItem>& formatItem,
    const QString& author, const QString& title, TOxDateTime publishedDate, TOxDateTime accessedDate,
    const QString& url, bool convertFromUtc)
{
    IOxCvReferenceFormatItem* format = AsFormat(formatItem);
    if (!format)
        return;
    const TCitationValues values { author, title, publishedDate, accessedDate, url, convertFromUtc,
        IsApaFormat(formatItem) };
    for (int i = 0; i < format->GetFieldCount(); ++i) {
        TOxReferenceFormatField& field = *format->GetField(i);
        MendEmptyFormatString(field);
        const TOxReferenceFormatTextAttributes attributes = field.GetTextAttributes();
        QTextCharFormat style;
        if (attributes.Color != DefaultColor) {
            // Red is in the lowest byte, then green, then blue: 0x00FF8040 gives red 0x40, green
            // 0x80 and blue 0xFF.
            const quint32 color = quint32(attributes.Color);
            style.setForeground(QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF)));
        }
        // A size of zero or less, like an empty font name below, is not set, which leaves that
        // property to the document's default.
        if (attributes.FontSize > 0)
            style.setFontPointSize(attributes.FontSize);
        if (!attributes.FontName.isEmpty())
            style.setFontFamilies({ attributes.FontName });
        style.setFontWeight((attributes.FontStyle & OxRefFontStyleBold) ? QFont::Bold : QFont::Normal);
        style.setFontItalic(attributes.FontStyle & OxRefFontStyleItalic);
        style.setFontUnderline(attributes.FontStyle & OxRefFontStyleUnderline);
        style.setFontStrikeOut(attributes.FontStyle & OxRefFontStyleStrikeOut);
        const QString formatString = field.GetFormatString();
        QString text;
        if (!IsValidFormatString(formatString)) {
            text = InvalidFormatText(formatString);
        } else {
            switch (field.GetFieldType()) {
            case OxRefFieldAuthor:
                if (!author.isEmpty())
                    text = DropDoubledPeriod(FillPlaceholder(formatString, author));
                break;
            case OxRefFieldTitle:
                if (!title.isEmpty())
                    text = FillPlaceholder(formatString, title);
                break;
            case OxRefFieldLastModified:
            case OxRefFieldRetrieved:
                text = DateFieldText(field, values);
                break;
            case OxRefFieldUrl:
                if (!url.isEmpty())
                    text = FillPlaceholder(formatString, url);
                break;
            case OxRefFieldLiteral:
                text = formatString;
                break;
            default:
                break;
            }
        }
        if (!text.isEmpty())
            cursor.insertText(text, style);
    }
}

// Uses the active format, and does nothing when there is none, so the clipboard keeps what it had.
void TOxReferenceManager::CopyCitationToClipboard(const QString& author, const QString& title,
    TOxDateTime publishedDate, TOxDateTime accessedDate, const QString& url, bool convertFromUtc)
{
    const std::shared_ptr<IOxCvItem> format = GetActiveFormat();
    if (!format)
        return;
    QTextDocument document;
    QTextCursor cursor(&document);
    RenderCitation(cursor, format, author, title, publishedDate, accessedDate, url, convertFromUtc);
    // Both forms come from the same document, so a program that takes only plain text gets the
    // same citation. The clipboard takes ownership of the data object, which is why it is not
    // deleted here.
    auto* data = new QMimeData;
    data->setHtml(document.toHtml());
    data->setText(document.toPlainText());
    QGuiApplication::clipboard()->setMimeData(data);
}

void TOxReferenceManager::ShowManageFormats()
{
    TOxAppServices* services = AppServices();
    // The dialog is held back while the application is starting or closing. With no services
    // object there is no state to ask, and the handler is called if one is set.
    if (services && services->GetAppState() != apsRunning)
        return;
    if (OnShowManageFormats)
        OnShowManageFormats();
}

// Makes this manager the target, so that the action comes back to Undo and Redo with the same
// data. Without application services the data is dropped: the change stands but can't be undone.
void TOxReferenceManager::AddUndoAction(const QString& caption, std::unique_ptr<TOxRefMgrUndoData> data)
{
    TOxAppServices* services = AppServices();
    if (!services)
        return;
    auto* action = new TOxBasicUndoAction(caption);
    action->SetTarget(this);
    action->SetUndoData(std::move(data));
    services->UndoCtlr().AddAction(action);
}

// The comparison minds case, unlike FindFormat, so a change of case alone is stored and gets its
// own undo action. The name is not checked against the existing formats.
void TOxReferenceManager::SetActiveFormatName(const QString& name)
{
    const QString current = GetActiveFormatName();
    if (current == name)
        return;
    auto data = std::make_unique<TOxRefMgrUndoData>(TOxRefMgrUndoData::KindActiveFormatName);
    data->Text = current;
    AddUndoAction(GetLocalizedText(811, QStringLiteral("Active Format Name")), std::move(data));
    FSettings.SetValue(ActiveFormatNameKey, name);
    SaveSettings();
}

// Swaps the setting with the kept name, so one method serves undo and redo. After a change from A
// to B the data holds A; undo sets A and keeps B, and redo sets B and keeps A again.
void TOxReferenceManager::ExchangeActiveName(TOxRefMgrUndoData& data)
{
    const QString current = FSettings.GetValue(ActiveFormatNameKey);
    FSettings.SetValue(ActiveFormatNameKey, data.Text);
    data.Text = current;
    SaveSettings();
}

// A missing item and one of another type raise the same error, so callers may use the result as a
// format at once. The second argument names the calling method in the message.
std::shared_ptr<IOxCvItem> TOxReferenceManager::FetchFormat(const QString& formatId, const QString& where)
{
    std::shared_ptr<IOxCvItem> item = FInfoSvcs->GetItem(Session(), formatId);
    if (!AsFormat(item)) {
        throw EOxCmdHException(
            QStringLiteral("TOxReferenceManager.%1: Error locating reference format, item Id=%2").arg(where, formatId),
            1);
    }
    return item;
}

bool TOxReferenceManager::DoNewFormat(IOxCvItem& templateFormat, const QString& name)
{
    EnsureInitialized();
    const std::shared_ptr<IOxCvItem> folder = GetFormatsFolder();
    // The caption may differ from the name asked for when the folder already has a child of that
    // name.
    const QString caption = MakeChildCaptionUnique(*folder, name, OxNaturesHolding, nullptr);
    std::shared_ptr<IOxCvItem> item;
    std::shared_ptr<IOxCvRelationship> relationship;
    CreateChildItemOfType(OxItemTypeReferenceFormat, folder, caption, item, relationship, OxNatureHolding);
    // The item's own id is passed so that the copy takes over the template's content without its
    // identity.
    item->CopyFields(templateFormat, item->GetId());
    item->NotifyChanged(OxChangeKindModified, true);
    CommitMainUpdates();
    auto data = std::make_unique<TOxRefMgrUndoData>(TOxRefMgrUndoData::KindNewFormat);
    // The place is enough to undo with, since UndoNewFormat finds the item through it. The action
    // is added after the commit, so a commit that throws leaves no undo entry for a format that
    // was not stored.
    data->RQId = relationship->GetRQId();
    AddUndoAction(GetLocalizedText(808, QStringLiteral("New Format")), std::move(data));
    return true;
}

// The caller must have put the item into data.Format and the caption into data.Text beforehand:
// the item is used right after the commit, and RestoreFormat needs both to bring the format back.
void TOxReferenceManager::RemoveFormat(
    const std::shared_ptr<IOxCvRelationship>& relationship, TOxRefMgrUndoData& data)
{
    // Erasing the only place erases the item, and the repository its field
    // rows, inside the same commit: a refused commit keeps every field.
    relationship->Erase();
    CommitMainUpdates();
    data.Format->SetLoaded(true);
}

void TOxReferenceManager::RestoreFormat(TOxRefMgrUndoData& data)
{
    const std::shared_ptr<IOxCvItem> folder = GetFormatsFolder();
    const std::shared_ptr<IOxCvItem> item = data.Format;
    // The place gets its former id again, not a new one. The next undo or redo looks it up by
    // data.RQId, and would not find it under another id.
    folder->GetChildRelationships().AddItem(item, OxNatureHolding, data.Text, data.RQId.EntityId);
    // The kept object says it is stored; it is written again whole, fields
    // with it.
    item->NotifyChanged(OxChangeKindNew, true);
    CommitMainUpdates();
}

void TOxReferenceManager::UndoNewFormat(TOxRefMgrUndoData& data)
{
    const std::shared_ptr<IOxCvRelationship> relationship = FindRelship(data.RQId);
    if (!relationship)
        RaiseRelshipNotFound(data.RQId);
    const TOxRQId target = relationship->GetToItemRQId();
    std::shared_ptr<IOxCvItem> item = FindItem(target);
    if (!AsFormat(item))
        RaiseItemNotFound(target);
    // The count is not needed; the call makes the item read its fields while their rows still
    // exist, so that RestoreFormat can write them back.
    AsFormat(item)->GetFieldCount();
    // Caption and item are taken as they are now, so a redo brings back the format in the state it
    // had when it was removed.
    data.Text = relationship->GetCaption();
    data.Format = item;
    RemoveFormat(relationship, data);
}

void TOxReferenceManager::RedoNewFormat(TOxRefMgrUndoData& data)
{
    RestoreFormat(data);
    // The object is let go because the next undo fetches the item afresh through its place.
    data.Format.reset();
}

std::shared_ptr<IOxCvRelationship> TOxReferenceManager::FindPlace(const QString& formatId)
{
    // Through the folder: a format put back by undo is known to the folder's
    // children before its own list of places is read again.
    const std::shared_ptr<IOxCvItem> folder = GetFormatsFolder();
    const auto relationships = folder->GetRelationshipsIterator(OxNaturesHolding, OxDirectionsFromItem);
    for (relationships->First(); !relationships->IsDone(); relationships->Next()) {
        if (relationships->GetCurrent()->GetToItemRQId().EntityId == formatId)
            return relationships->GetCurrent();
    }
    return nullptr;
}

bool TOxReferenceManager::DoDeleteFormat(const QString& formatId)
{
    EnsureInitialized();
    const std::shared_ptr<IOxCvItem> item = FetchFormat(formatId, QStringLiteral("DoDeleteFormat"));
    const std::shared_ptr<IOxCvRelationship> place = FindPlace(formatId);
    // A format with no place in the folder has nothing to erase, so this reports success and adds
    // no undo action. An unknown id has already raised an error in FetchFormat.
    if (!place)
        return true;
    // The fields are read before the rows go, so that undo writes them back.
    AsFormat(item)->GetFieldCount();
    auto data = std::make_unique<TOxRefMgrUndoData>(TOxRefMgrUndoData::KindDeleteFormat);
    data->RQId = place->GetRQId();
    data->Format = item;
    data->Text = place->GetCaption();
    RemoveFormat(place, *data);
    AddUndoAction(GetLocalizedText(809, QStringLiteral("Delete Format")), std::move(data));
    return true;
}

void TOxReferenceManager::UndoDeleteFormat(TOxRefMgrUndoData& data)
{
    // The item and caption stay in the data; RedoDeleteFormat replaces them with the current ones
    // before it removes the format again.
    RestoreFormat(data);
}

// Looks up the place that RestoreFormat made under the old id, then refreshes caption and item
// before removing, so the following undo restores the format as it was at this moment.
void TOxReferenceManager::RedoDeleteFormat(TOxRefMgrUndoData& data)
{
    const std::shared_ptr<IOxCvRelationship> relationship = FindRelship(data.RQId);
    if (!relationship)
        RaiseRelshipNotFound(data.RQId);
    data.Text = relationship->GetCaption();
    const QString targetId = relationship->GetToItemRQId().EntityId;
    std::shared_ptr<IOxCvItem> item = FInfoSvcs->GetItem(Session(), targetId);
    if (!AsFormat(item)) {
        throw EOxCmdHException(
            QStringLiteral("TOxReferenceManager.RedoDeleteFormat: Error locating reference format, item Id=")
                + targetId,
            1);
    }
    AsFormat(item)->GetFieldCount();
    data.Format = item;
    RemoveFormat(relationship, data);
}

// Takes over the edited content and the new name in one commit. The former state is kept in two
// parts, the item's content in a stream and its caption in data.Text, because the caption belongs
// to the place in the folder.
bool TOxReferenceManager::DoFormatProperties(const QString& formatId, IOxCvItem& editedFormat, const QString& name)
{
    EnsureInitialized();
    const std::shared_ptr<IOxCvItem> item = FetchFormat(formatId, QStringLiteral("DoFormatProperties"));
    // The snapshot has to be written before CopyFields overwrites the item, and the stream is set
    // back to its start so that it is ready to be read.
    auto stream = std::make_unique<TOxMemoryStream>();
    item->WriteToStream(*stream);
    stream->SetPosition(0);
    item->CopyFields(editedFormat, item->GetId());
    item->NotifyChanged(OxChangeKindModified, false);
    auto data = std::make_unique<TOxRefMgrUndoData>(TOxRefMgrUndoData::KindFormatProperties);
    data->RQId = item->GetRQId();
    if (const std::shared_ptr<IOxCvRelationship> place = FindPlace(formatId)) {
        data->Text = place->GetCaption();
        place->SetCaption(name);
    }
    CommitMainUpdates();
    data->Stream = std::move(stream);
    AddUndoAction(GetLocalizedText(810, QStringLiteral("Format Properties")), std::move(data));
    return true;
}

// Serves both directions by exchange: the current content and caption go into the data while the
// kept ones go into the item and its place. Calling it twice therefore returns to the starting
// state.
void TOxReferenceManager::UndoRedoFormatProperties(TOxRefMgrUndoData& data)
{
    if (!data.Stream)
        return;
    std::shared_ptr<IOxCvItem> item = FInfoSvcs->GetItem(Session(), data.RQId.EntityId);
    if (!AsFormat(item)) {
        throw EOxCmdHException(
            QStringLiteral("TOxReferenceManager.UndoRedoFormatProperties: Error locating reference format, item Id=")
                + data.RQId.EntityId,
            1);
    }
    // The current content is saved first, since ReadFromStream replaces it. Only after that read
    // does the new stream take the old one's place in the data.
    auto current = std::make_unique<TOxMemoryStream>();
    item->WriteToStream(*current);
    current->SetPosition(0);
    data.Stream->SetPosition(0);
    item->ReadFromStream(*data.Stream);
    data.Stream = std::move(current);
    if (const std::shared_ptr<IOxCvRelationship> place = FindPlace(data.RQId.EntityId)) {
        const QString caption = place->GetCaption();
        place->SetCaption(data.Text);
        data.Text = caption;
    }
    CommitMainUpdates();
}

// Undo and Redo are mirror images for new and deleted formats: undoing a creation removes the
// format, undoing a deletion restores it. The other two kinds call the same exchange method in
// both. The handlers update the data in place, which prepares it for the opposite step. An action
// without this manager's data is ignored.
void TOxReferenceManager::Undo(TOxBasicUndoAction* action)
{
    auto* data = action ? dynamic_cast<TOxRefMgrUndoData*>(action->GetUndoData()) : nullptr;
    if (!data)
        return;
    switch (data->Kind) {
    case TOxRefMgrUndoData::KindNewFormat:
        UndoNewFormat(*data);
        break;
    case TOxRefMgrUndoData::KindDeleteFormat:
        UndoDeleteFormat(*data);
        break;
    case TOxRefMgrUndoData::KindFormatProperties:
        UndoRedoFormatProperties(*data);
        break;
    case TOxRefMgrUndoData::KindActiveFormatName:
        ExchangeActiveName(*data);
        break;
    default:
        break;
    }
}

// A new kind needs a case here as well as in Undo; a kind without one is passed over silently.
void TOxReferenceManager::Redo(TOxBasicUndoAction* action)
{
    auto* data = action ? dynamic_cast<TOxRefMgrUndoData*>(action->GetUndoData()) : nullptr;
    if (!data)
        return;
    switch (data->Kind) {
    case TOxRefMgrUndoData::KindNewFormat:
        RedoNewFormat(*data);
        break;
    case TOxRefMgrUndoData::KindDeleteFormat:
        RedoDeleteFormat(*data);
        break;
    case TOxRefMgrUndoData::KindFormatProperties:
        UndoRedoFormatProperties(*data);
        break;
    case TOxRefMgrUndoData::KindActiveFormatName:
        ExchangeActiveName(*data);
        break;
    default:
        break;
    }
}

// Stored values are laid over those in memory, so a name missing from the store keeps its present
// value. The key is opened without being created, and when it does not exist nothing changes.
void TOxReferenceManager::LoadSettings()
{
    TDMLocators* locators = TDMLocators::Instance();
    if (!locators)
        return;
    try {
        WithUserSettings(*locators, false, [this](TOxXMLStore& store) {
            if (TOxXMLKey* key = store.RootKey()->OpenKey(GetName(), false)) {
                TOxStringList values;
                key->GetValues(values);
                for (int i = 0; i < values.GetCount(); ++i)
                    FSettings.SetValue(values.GetName(i), values.GetValueFromIndex(i));
            }
        });
    } catch (const std::exception&) {
        // An unreadable store leaves the settings as they were.
    }
}

void TOxReferenceManager::SaveSettings()
{
    TDMLocators* locators = TDMLocators::Instance();
    if (!locators)
        return;
    try {
        WithUserSettings(*locators, true, [this](TOxXMLStore& store) {
            // The old key goes first so that names no longer in FSettings do not linger in the
            // store. GetName() names the key here and in LoadSettings, so a manager given another
            // name would not find its earlier settings.
            store.RootKey()->DeleteKey(GetName());
            if (TOxXMLKey* key = store.RootKey()->OpenKey(GetName(), true))
                key->WriteValues(FSettings);
        });
    } catch (const std::exception&) {
        // Kept in memory; the next save tries again.
    }
}
