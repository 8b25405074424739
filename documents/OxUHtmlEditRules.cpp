/*
 * Holds the stateless rules an HTML editor needs: its command table, the preparation of pasted or
 * dropped content, and the naming of files and pages. Clipboard HTML passes through
 * OxHtmlForInsertion, which extracts the fragment, resolves its addresses, has OxWrapHtmlFragment
 * supply lacking table or list parents, and sanitizes the result. Drag and drop effects travel as
 * bits, 1 for copy, 2 for move and 4 for link: OxAllowedEffects builds the set and
 * OxChooseDropEffect reduces it to one by the keys held.
 */
#include "OxUHtmlEditRules.h"

#include "HTMLPars.h"
#include "OxHTMLUtils.h"
#include "OxUHtmlSanitizer.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

const QList<TOxEditCommandRow>& OxHtmlEditCommands()
{
    // Built once at the first call and constant afterwards, so references to the list and pointers
    // to its rows stay valid between calls.
    static const QList<TOxEditCommandRow> rows {
        { "Cut", 16, ecoDoDefault, "cut", epNone, true },
        { "Copy", 15, ecoDoDefault, "copy", epNone, false },
        { "Delete", 17, ecoDoDefault, "delete", epNone, true },
        { "Undo", 43, ecoDoDefault, "undo", epNone, true },
        { "Redo", 29, ecoDoDefault, "redo", epNone, true },
        { "Bold", 52, ecoDoDefault, "bold", epNone, true },
        { "Italic", 56, ecoDoDefault, "italic", epNone, true },
        { "Underline", 63, ecoDoDefault, "underline", epNone, true },
        { "AlignLeft", 59, ecoDoDefault, "justifyLeft", epNone, true },
        { "AlignCenter", 57, ecoDoDefault, "justifyCenter", epNone, true },
        { "AlignRight", 60, ecoDoDefault, "justifyRight", epNone, true },
        { "Indent", 2186, ecoDoDefault, "indent", epNone, true },
        { "Outdent", 2187, ecoDoDefault, "outdent", epNone, true },
        { "BulletList", 2185, ecoDoDefault, "insertUnorderedList", epNone, true },
        { "NumberedList", 2184, ecoDoDefault, "insertOrderedList", epNone, true },
        { "InsertHyperlink", 2124, ecoPromptUser, "createLink", epLink, true },
        { "InsertPicture", 2168, ecoPromptUser, "insertImage", epPicture, true },
        { "InsertHR", 2150, ecoDoDefault, "insertHorizontalRule", epNone, true },
        { "FormatFont", 90, ecoPromptUser, "fontName", epFont, true },
        { "Subscript", 2247, ecoPromptUser, "subscript", epNone, true },
        { "Superscript", 2248, ecoPromptUser, "superscript", epNone, true },
        { "StrikeThrough", 91, ecoPromptUser, "strikeThrough", epNone, true },
    };
    return rows;
}

// Ignores case, so "bold" finds "Bold". The row belongs to the static table and must not be
// deleted; an unknown handler gives null.
const TOxEditCommandRow* OxFindEditCommand(const QString& handler)
{
    for (const TOxEditCommandRow& row : OxHtmlEditCommands())
        if (handler.compare(QLatin1String(row.Handler), Qt::CaseInsensitive) == 0)
            return &row;
    return nullptr;
}

namespace {

// Null for items that are not tags, which callers must skip.
THTMLTag* TagOf(THTMLItem* item)
{
    return dynamic_cast<THTMLTag*>(item);
}

QByteArray LowerName(const THTMLTag& tag)
{
    return tag.GetName().toLower();
}

} // namespace

// The parse only finds out which elements occur; the fragment itself is returned unaltered between
// the added tags. "<td>a</td>" becomes "<table><tr><td>a</td></tr></table>".
QString OxWrapHtmlFragment(const QString& fragment)
{
    THTMLParser parser;
    parser.Force = true;
    parser.SetInput(fragment.toUtf8());
    parser.Parse();
    bool hasTable = false, hasRow = false, hasCell = false, hasList = false, hasItem = false;
    for (THTMLItem* item : parser.Items()) {
        const THTMLTag* tag = TagOf(item);
        if (!tag)
            continue;
        const QByteArray name = LowerName(*tag);
        // A container counts only when it comes before its contents. In "<td><table>" the table is
        // nested in the cell, so hasTable stays false and the outer cell still gets its own row
        // and table.
        if (name == "table" && !hasRow && !hasCell)
            hasTable = true;
        else if (name == "tr" && !hasCell)
            hasRow = true;
        else if (name == "td")
            hasCell = true;
        else if ((name == "ol" || name == "ul") && !hasItem)
            hasList = true;
        else if (name == "li")
            hasItem = true;
    }
    QString prefix;
    QString suffix;
    // Each call encloses what earlier calls added, so the wrappers below must run from the inside
    // out: row before table.
    auto add = [&](const char* open, const char* close) {
        prefix.prepend(QLatin1String(open));
        suffix.append(QLatin1String(close));
    };
    if (hasItem && !hasList)
        add("<ul>", "</ul>");
    if (hasCell && !hasRow)
        add("<tr>", "</tr>");
    if ((hasRow || hasCell) && !hasTable)
        add("<table>", "</table>");
    return prefix + fragment + suffix;
}

// Returns an empty string when the data can't be parsed or holds only blanks, so callers can take
// empty as nothing to insert.
QString OxHtmlForInsertion(const QByteArray& html, const QString& sourceUrl)
{
    TOxCfHtmlHeader header;
    if (!ParseCfHtml(html, header))
        return QString();
    QByteArray fragmentBytes = header.HasHeader ? CfHtmlFragment(html, header) : html;
    // Cut before decoding, because fromUtf8 on a byte array keeps zero bytes and whatever follows
    // them.
    if (const int zero = int(fragmentBytes.indexOf('\0')); zero >= 0)
        fragmentBytes.truncate(zero);
    QString fragment = QString::fromUtf8(fragmentBytes);
    // The address in the clipboard header wins over the caller's, which serves only when the
    // header or its address is missing.
    const QString source = header.HasHeader && !header.SourceUrl.isEmpty() ? header.SourceUrl : sourceUrl;
    if (!source.isEmpty())
        fragment = MakeHtmlUrlsAbsolute(fragment, ExtractUrlFolder(source));
    if (fragment.trimmed().isEmpty())
        return QString();
    // Sanitizing comes last so that it also covers the rewritten addresses and the added wrappers.
    return OxSanitizeHtml(OxWrapHtmlFragment(fragment));
}

// "none" counts as copy, so a drag that names no effect yet can still be offered one; unknown
// names give 0.
quint32 OxEffectFromDropEffect(const QString& dropEffect)
{
    if (dropEffect == QLatin1String("none") || dropEffect == QLatin1String("copy"))
        return 1;
    if (dropEffect == QLatin1String("move"))
        return 2;
    if (dropEffect == QLatin1String("link"))
        return 4;
    return 0;
}

quint32 OxAllowedEffects(const QString& effectAllowed, bool ownDragRunning, const QString& dropEffect)
{
    // Combined names are sums of the bits: copyLink is 1 + 4 = 5.
    static const QList<std::pair<QString, quint32>> names {
        { QStringLiteral("copy"), 1 },
        { QStringLiteral("move"), 2 },
        { QStringLiteral("link"), 4 },
        { QStringLiteral("copyLink"), 5 },
        { QStringLiteral("copyMove"), 3 },
        { QStringLiteral("linkMove"), 6 },
        { QStringLiteral("all"), 7 },
    };
    for (const auto& [name, effects] : names)
        if (effectAllowed == name)
            return effects;
    // With no declared set, the program's own drag may copy or move (3), while a foreign one gets
    // just the effect it currently names.
    if (effectAllowed == QLatin1String("uninitialized"))
        return ownDragRunning ? 3 : OxEffectFromDropEffect(dropEffect);
    return 0;
}

QString OxDropEffectName(quint32 effect)
{
    switch (effect) {
    case 0:
        return QStringLiteral("none");
    case 1:
        return QStringLiteral("copy");
    case 2:
        return QStringLiteral("move");
    case 4:
        return QStringLiteral("link");
    // Only single effects have a name; a combination such as 3 gives an empty string.
    default:
        return QString();
    }
}

// The order of the tests decides. With all effects allowed (7), no key or Shift moves, Ctrl
// copies, and Ctrl with Shift links.
quint32 OxChooseDropEffect(quint32 allowed, bool ctrl, bool shift)
{
    const bool copy = allowed & 1;
    const bool move = allowed & 2;
    const bool link = allowed & 4;
    if (copy && !move && !link)
        return 1;
    // Without link on offer Shift has no say, so Ctrl with Shift copies for a set of 3.
    if (copy && !link && ctrl)
        return 1;
    if (copy && ctrl && !shift)
        return 1;
    if (move && !ctrl)
        return 2;
    if (move && !copy && !link)
        return 2;
    // Reached only with Ctrl held and link also allowed: as copy is not on offer, Ctrl alone still
    // moves, and adding Shift falls through to link.
    if (move && !copy && !shift)
        return 2;
    if (link && ctrl && shift)
        return 4;
    if (link && !copy && !move)
        return 4;
    return 0;
}

// Tests run from the richest format to plain text, and the first match wins. HTML, RTF and text
// must also have content, so an empty entry does not hide a usable one further down.
TOxInsertFormat OxChooseInsertFormat(const QMimeData* data)
{
    if (!data)
        return ifNone;
    const QStringList formats = data->formats();
    if (data->hasHtml() && !data->html().isEmpty())
        return ifHtml;
    for (const char* rtf : { "text/rtf", "application/rtf", "text/richtext" })
        if (formats.contains(QLatin1String(rtf)) && !data->data(QLatin1String(rtf)).isEmpty())
            return ifRtf;
    if (data->hasImage())
        return ifBitmap;
    // Catches encoded pictures offered only under their own MIME type, which hasImage does not
    // report.
    for (const QString& format : formats)
        if (format.startsWith(QLatin1String("image/")))
            return ifBitmap;
    // Must precede hasUrls, which would otherwise claim data carrying both kinds of address.
    if (formats.contains(QStringLiteral("text/x-moz-url")))
        return ifUrlW;
    if (data->hasUrls())
        return ifUrl;
    if (formats.contains(QStringLiteral("text/plain;charset=utf-8")) && !data->text().isEmpty())
        return ifUnicodeText;
    if (data->hasText() && !data->text().isEmpty())
        return ifText;
    return ifNone;
}

// Tries image.bmp, image(1).bmp, image(2).bmp and so on. Nothing is created here, so a second call
// before the file is written returns the same path.
QString OxUniqueClipboardImagePath(const QString& folder)
{
    const QDir dir(folder);
    QString name = QStringLiteral("image.bmp");
    for (int n = 1; dir.exists(name); ++n)
        name = QStringLiteral("image(%1).bmp").arg(n);
    return dir.filePath(name);
}

// Keeps the name if it is free, else numbers from 2 before the last extension: "a.tar.gz" becomes
// "a.tar (2).gz".
QString OxUniqueFileName(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    const QFileInfo info(name);
    QString candidate = name;
    for (int n = 2; dir.exists(candidate); ++n)
        candidate = QStringLiteral("%1 (%2).%3").arg(info.completeBaseName()).arg(n).arg(info.suffix());
    return dir.filePath(candidate);
}

QByteArray OxArchiveWithCrLf(const QByteArray& archive)
{
    QByteArray out;
    // Leaves room for one added byte per 32, which merely saves reallocations; more line breaks
    // still fit.
    out.reserve(archive.size() + archive.size() / 32);
    for (qsizetype i = 0; i < archive.size(); ++i) {
        const char c = archive.at(i);
        // Only a bare line feed gets a carriage return, so existing pairs stay single and a second
        // run changes nothing. The test for 0 keeps the look back inside the array.
        if (c == '\n' && (i == 0 || archive.at(i - 1) != '\r'))
            out += '\r';
        out += c;
    }
    return out;
}

bool OxIsArchiveExtension(const QString& extension)
{
    // Drops one leading dot at most, so ".MHT" and "mht" both match.
    const QString plain = extension.startsWith(QLatin1Char('.')) ? extension.mid(1) : extension;
    return plain.compare(QLatin1String("mht"), Qt::CaseInsensitive) == 0
        || plain.compare(QLatin1String("mhtml"), Qt::CaseInsensitive) == 0;
}

QString OxEditedPageLocation(const QString& sourceUrl)
{
    // Keeps the page in its source's folder, so relative addresses resolve as they did there. No
    // separator is added, so the folder has to bring its own.
    return ExtractUrlFolder(sourceUrl) + QStringLiteral("CvDocumentClipping");
}
