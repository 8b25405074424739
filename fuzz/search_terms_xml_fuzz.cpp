// The search-terms XML of saved searches, read from any text (a stored row,
// an imported file): reading raises only the parser's own exception, what is
// read can always be saved, and a saved expression read and saved again is
// the same text.
#include "FuzzSupport.h"
#include "OxSearchTermsXmlParser.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

[[noreturn]] void Fail(const char* what, const QString& text)
{
    std::fprintf(stderr, "search_terms_xml: %s\n%s\n", what, text.toUtf8().constData());
    std::abort();
}

QString Save(const TOxCvReposSearchExpression& list, const QString& source)
{
    TOxSearchTermsXmlParser writer;
    QString text;
    try {
        writer.SetSearchTerms(list);
        writer.SaveToString(text);
    } catch (const std::exception& error) {
        Fail(error.what(), source);
    }
    return text;
}

void ReadOrFail(const QString& text, TOxCvReposSearchExpression& list)
{
    TOxSearchTermsXmlParser reader;
    try {
        reader.LoadFromString(text);
        reader.GetSearchTerms(list);
    } catch (const std::exception& error) {
        Fail(error.what(), text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OxFuzzInit();
    const QString text = QString::fromUtf8(OxFuzzBytes(data, size));
    TOxCvReposSearchExpression list;
    try {
        TOxSearchTermsXmlParser reader;
        reader.LoadFromString(text);
        reader.GetSearchTerms(list);
    } catch (const EOxSearchTermsXmlParserException&) {
        return 0;
    }
    const QString first = Save(list, text);
    TOxCvReposSearchExpression again;
    ReadOrFail(first, again);
    const QString second = Save(again, first);
    if (second != first)
        Fail("a re-saved expression changed", first + QStringLiteral("\n---\n") + second);
    return 0;
}
