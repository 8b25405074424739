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
    throw EOxSearchTermsXmlParserException(QStringLiteral("TOxSearchTermsXmlParser.GetSearchTerms: No data loaded yet."));
}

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
        if (term.tagName() != TermName || term.firstChildElement().isNull())
            continue;
        auto* group = new TOxCvReposSearchTermGroup;
        list.Add(group);
        for (QDomElement child = term.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            auto criterium = std::make_unique<TOxCvReposSearchCriterium>();
            if (child.tagName() == FactorName) {
                criterium->IsNested = false;
                criterium->Simple.Field = quint8(CodeAttribute(child, QStringLiteral("Field"), OxSearchFieldMax));
                criterium->Simple.Condition
                    = quint8(CodeAttribute(child, QStringLiteral("Condition"), OxSearchConditionMax));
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

void WriteExpression(QDomDocument& document, QDomElement& element, const TOxCvReposSearchExpression& list)
{
    for (int i = 0; i < list.GetCount(); ++i) {
        const TOxCvReposSearchTermGroup* group = list.GetItem(i);
        if (!group || group->GetCount() == 0)
            continue;
        QDomElement term = document.createElement(TermName);
        element.appendChild(term);
        for (int j = 0; j < group->GetCount(); ++j) {
            const TOxCvReposSearchCriterium* criterium = group->GetItem(j);
            if (criterium->IsNested) {
                if (criterium->Nested.GetCount() == 0)
                    continue;
                QDomElement nested = document.createElement(TermsName);
                term.appendChild(nested);
                WriteExpression(document, nested, criterium->Nested);
            } else {
                QDomElement factor = document.createElement(FactorName);
                factor.setAttribute(QStringLiteral("Field"), QString::number(criterium->Simple.Field));
                factor.setAttribute(QStringLiteral("CAField"), criterium->Simple.CAField);
                factor.setAttribute(QStringLiteral("Condition"), QString::number(criterium->Simple.Condition));
                factor.setAttribute(QStringLiteral("Value"), criterium->Simple.Value);
                term.appendChild(factor);
            }
        }
    }
}

} // namespace

TOxSearchTermsXmlParser::TOxSearchTermsXmlParser() = default;

TOxSearchTermsXmlParser::~TOxSearchTermsXmlParser() = default;

void TOxSearchTermsXmlParser::LoadFromString(const QString& text)
{
    auto document = std::make_unique<QDomDocument>();
    if (!text.trimmed().isEmpty()) {
        QString message;
        int line = 0;
        int column = 0;
        if (!document->setContent(text, &message, &line, &column)) {
            throw EOxSearchTermsXmlParserException(
                QStringLiteral("TOxSearchTermsXmlParser.LoadFromString: %1 (line %2, column %3)")
                    .arg(message)
                    .arg(line)
                    .arg(column));
        }
    }
    const QDomElement root = document->documentElement();
    if (!root.isNull()) {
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
    WriteExpression(*document, root, list);
    FDocument = std::move(document);
}

void TOxSearchTermsXmlParser::SaveToString(QString& text)
{
    if (!FDocument)
        RaiseNoData();
    text = FDocument->toString(-1);
}
