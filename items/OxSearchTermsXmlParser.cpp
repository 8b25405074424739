/*
 * Turns search expressions into XML text and back, by way of a QDomDocument held in FDocument.
 * Reading runs LoadFromString and then GetSearchTerms, which walks the elements recursively and
 * appends groups to the caller's list; writing runs SetSearchTerms and then SaveToString. Both
 * directions share the one document, so a load or a set must have succeeded before GetSearchTerms
 * or SaveToString, which raise otherwise. Characters XML refuses are replaced when loading but
 * raise when writing.
 */
#include "OxSearchTermsXmlParser.h"

namespace {

const QString TermsName = QStringLiteral("SearchTerms");
const QString TermName = QStringLiteral("SearchTerm");
const QString FactorName = QStringLiteral("SearchFactor");

[[noreturn]] void RaiseUnexpectedContent()
{
    throw EOxSearchTermsXmlParserException(QStringLiteral(
        "TOxSearchTermsXmlParser.GetSearchTerms: The XML content is not holding search term data in a way which "
        "this program expects."));
}

[[noreturn]] void RaiseNoData()
{
    throw EOxSearchTermsXmlParserException(
        QStringLiteral("TOxSearchTermsXmlParser.GetSearchTerms: No data loaded yet."));
}

// A missing attribute, a text that is no number and a code outside 0 to max all raise the same
// exception. Callers narrow the result to quint8, which loses nothing as long as max stays at or
// below 255.
int CodeAttribute(const QDomElement& element, const QString& name, int max)
{
    if (!element.hasAttribute(name))
        RaiseUnexpectedContent();
    bool ok = false;
    const int value = element.attribute(name).toInt(&ok);
    if (!ok || value < 0 || value > max)
        RaiseUnexpectedContent();
    return value;
}

void ParseExpression(const QDomElement& element, TOxCvReposSearchExpression& list)
{
    for (QDomElement term = element.firstChildElement(); !term.isNull(); term = term.nextSiblingElement()) {
        // At this level other elements and terms without a child element are passed over, while an
        // unknown element inside a term raises.
        if (term.tagName() != TermName || term.firstChildElement().isNull())
            continue;
        auto* group = new TOxCvReposSearchTermGroup;
        // Added before it is filled, so when a later child raises, the group stays in the list
        // with the criteria read so far.
        list.Add(group);
        for (QDomElement child = term.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            // Held by a unique_ptr until the group takes it, because the attribute checks and the
            // nested parse below can raise.
            auto criterium = std::make_unique<TOxCvReposSearchCriterium>();
            if (child.tagName() == FactorName) {
                criterium->IsNested = false;
                criterium->Simple.Field = quint8(CodeAttribute(child, QStringLiteral("Field"), OxSearchFieldMax));
                criterium->Simple.Condition
                    = quint8(CodeAttribute(child, QStringLiteral("Condition"), OxSearchConditionMax));
                // A missing CAField or Value reads as an empty string; only Field and Condition
                // are required.
                criterium->Simple.CAField = child.attribute(QStringLiteral("CAField"));
                criterium->Simple.Value = child.attribute(QStringLiteral("Value"));
            } else if (child.tagName() == TermsName) {
                criterium->IsNested = true;
                ParseExpression(child, criterium->Nested);
            } else {
                RaiseUnexpectedContent();
            }
            group->Add(criterium.release());
        }
    }
}

// Elements are added only once they hold something: an empty "SearchTerm"
// or "SearchTerms" would read back as one level less, and the next save
// would write that.
void WriteExpression(QDomDocument& document, QDomElement& element, const TOxCvReposSearchExpression& list)
{
    for (int i = 0; i < list.GetCount(); ++i) {
        const TOxCvReposSearchTermGroup* group = list.GetItem(i);
        if (!group)
            continue;
        QDomElement term = document.createElement(TermName);
        for (int j = 0; j < group->GetCount(); ++j) {
            const TOxCvReposSearchCriterium* criterium = group->GetItem(j);
            if (criterium->IsNested) {
                QDomElement nested = document.createElement(TermsName);
                // The nested element is filled before it is attached, so emptiness is settled from
                // the innermost level outwards: a nested expression whose only group is empty gets
                // no children, is not attached, and may leave its own term empty and dropped too.
                WriteExpression(document, nested, criterium->Nested);
                if (nested.hasChildNodes())
                    term.appendChild(nested);
            } else {
                OxCheckSearchTermsText(criterium->Simple.CAField, QStringLiteral("the custom attribute"));
                OxCheckSearchTermsText(criterium->Simple.Value, QStringLiteral("the value"));
                QDomElement factor = document.createElement(FactorName);
                factor.setAttribute(QStringLiteral("Field"), QString::number(criterium->Simple.Field));
                factor.setAttribute(QStringLiteral("CAField"), criterium->Simple.CAField);
                factor.setAttribute(QStringLiteral("Condition"), QString::number(criterium->Simple.Condition));
                factor.setAttribute(QStringLiteral("Value"), criterium->Simple.Value);
                term.appendChild(factor);
            }
        }
        if (term.hasChildNodes())
            element.appendChild(term);
    }
}

} // namespace

namespace {

// The index of the first character XML refuses from position from on, or -1.
qsizetype NextCharXmlRefuses(const QString& text, qsizetype from)
{
    const qsizetype n = text.size();
    for (qsizetype i = from; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x20 ? c != 0x09 && c != 0x0A && c != 0x0D : c == 0xFFFE || c == 0xFFFF)
            return i;
        if (QChar::isHighSurrogate(c)) {
            // A high surrogate passes only with a low one right after it: D83D DE00 is accepted as
            // a pair, while D83D 0041 returns the index of D83D.
            if (i + 1 >= n || !QChar::isLowSurrogate(text[i + 1].unicode()))
                return i;
            // Steps over the low half, which the next round would otherwise report as a lone
            // surrogate.
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return i;
        }
    }
    return -1;
}

// Each character XML refuses becomes U+FFFD.
QString ReplaceCharsXmlRefuses(const QString& text, qsizetype first)
{
    QString result = text;
    // One code unit replaces one, so positions do not shift and the search can go on behind the
    // last hit. With refused characters at 1 and 3, i takes the values 1, 3 and -1.
    for (qsizetype i = first; i >= 0; i = NextCharXmlRefuses(result, i + 1))
        result[i] = QChar::ReplacementCharacter;
    return result;
}

} // namespace

qsizetype OxFirstCharXmlRefuses(const QString& text)
{
    return NextCharXmlRefuses(text, 0);
}

void OxCheckSearchTermsText(const QString& text, const QString& what)
{
    const qsizetype at = OxFirstCharXmlRefuses(text);
    if (at < 0)
        return;
    // The quoted text has its refused characters replaced, so the message itself can be shown. The
    // position counts from one: U+0001 at index 4 is reported as "U+0001 at position 5".
    throw EOxSearchTermsXmlParserException(
        QStringLiteral("The search cannot be saved: %1 \"%2\" holds the character U+%3 at position %4, which a "
                       "saved search cannot hold. Remove it and save again.")
            .arg(what, ReplaceCharsXmlRefuses(text, at),
                QString::number(text[at].unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')))
            .arg(at + 1));
}

TOxSearchTermsXmlParser::TOxSearchTermsXmlParser() = default;

TOxSearchTermsXmlParser::~TOxSearchTermsXmlParser() = default;

void TOxSearchTermsXmlParser::LoadFromString(const QString& text)
{
    // Built aside and moved into FDocument only at the end, so a failed load keeps the previous
    // document. Blank text gives an empty document, not a null one, and GetSearchTerms then adds
    // nothing instead of raising.
    auto document = std::make_unique<QDomDocument>();
    if (!text.trimmed().isEmpty()) {
        QString message;
        int line = 0;
        int column = 0;
        const qsizetype refused = OxFirstCharXmlRefuses(text);
        const QString readable = refused < 0 ? text : ReplaceCharsXmlRefuses(text, refused);
        if (!document->setContent(readable, &message, &line, &column)) {
            throw EOxSearchTermsXmlParserException(
                QStringLiteral("TOxSearchTermsXmlParser.LoadFromString: %1 (line %2, column %3)")
                    .arg(message)
                    .arg(line)
                    .arg(column));
        }
    }
    const QDomElement root = document->documentElement();
    if (!root.isNull()) {
        // localName() is empty for elements parsed without namespace processing; the tag name is
        // compared then.
        const QString name = root.localName().isEmpty() ? root.tagName() : root.localName();
        if (name != TermsName) {
            throw EOxSearchTermsXmlParserException(
                QStringLiteral("TOxSearchTermsXmlParser.LoadFromString: Invalid node name (%1)").arg(name));
        }
    }
    FDocument = std::move(document);
}

void TOxSearchTermsXmlParser::GetSearchTerms(TOxCvReposSearchExpression& list)
{
    if (!FDocument)
        RaiseNoData();
    const QDomElement root = FDocument->documentElement();
    if (!root.isNull())
        ParseExpression(root, list);
}

void TOxSearchTermsXmlParser::SetSearchTerms(const TOxCvReposSearchExpression& list)
{
    auto document = std::make_unique<QDomDocument>();
    document->appendChild(
        document->createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\"")));
    QDomElement root = document->createElement(TermsName);
    document->appendChild(root);
    // This can raise on a refused character; FDocument is replaced only afterwards and so keeps
    // its earlier content.
    WriteExpression(*document, root, list);
    FDocument = std::move(document);
}

void TOxSearchTermsXmlParser::SaveToString(QString& text)
{
    if (!FDocument)
        RaiseNoData();
    // An indent of -1 adds no whitespace between the elements.
    text = FDocument->toString(-1);
}
