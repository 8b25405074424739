/*
 * Runs the HTML tokenizer on literal byte strings and compares the items, attributes and error
 * events it produces with expected ones. The token tests go through Parse, which sets the parser
 * up, runs it and turns its items into short prefixed strings, so that one table row can state a
 * whole token list. Tests that look inside a tag fetch it with TagAt from a parser that is still
 * alive, or build a THTMLTag directly over a buffer. The last group checks the free functions that
 * recognise HTML and reduce it to plain text.
 */
#include "HTMLPars.h"
#include "OxTestSupport.h"

#include <QList>
#include <QStringList>

#include <ostream>
#include <utility>

#include <gtest/gtest.h>

namespace {

// The casts run from the special kinds down to plain text, so whatever is not a tag, comment or
// server script falls through to "T:". That includes the body of a script or style element. A
// closing tag has its slash in the name and therefore shows as "</b>".
QString Describe(const THTMLItem* item)
{
    if (const auto* tag = dynamic_cast<const THTMLTag*>(item))
        return QStringLiteral("<%1>").arg(QString::fromUtf8(tag->GetName()));
    const QString text = QString::fromUtf8(item->GetText());
    if (dynamic_cast<const THTMLComment*>(item))
        return QStringLiteral("C:") + text;
    if (dynamic_cast<const THTMLServerScript*>(item))
        return QStringLiteral("S:") + text;
    return QStringLiteral("T:") + text;
}

// Holds strings and byte arrays by value, so it can be examined without going back to the parser's
// items.
struct TParseResult {
    QStringList Items;
    QList<std::pair<int, QByteArray>> Errors;
};

// The error handler refers to the local result and is meant for this call alone; a second run on
// the same parser has to go through here again, which installs a new handler. Force and the
// handler are set before the input so that both are in place whenever scanning begins.
TParseResult Parse(THTMLParser& parser, const QByteArray& html, bool force = false)
{
    TParseResult result;
    parser.Force = force;
    parser.OnParseError = [&result](int code, const QByteArray& text) { result.Errors.append({ code, text }); };
    parser.SetInput(html);
    parser.Parse();
    for (const THTMLItem* item : parser.Items())
        result.Items << Describe(item);
    return result;
}

// The index counts items of every kind, text included: in "<a href=1>x</a>" the closing tag is at
// 2, and index 1 gives nullptr because a text is not a tag.
const THTMLTag* TagAt(const THTMLParser& parser, int index)
{
    return dynamic_cast<const THTMLTag*>(parser.Items().GetItem(index));
}

} // namespace

// Without force, input may be kept as one text item: "x<div>y</div>" stays whole, while the same
// bytes with force give four items. Rows meant to be cut regardless of that decision pass true.
TEST(HTMLParsTokens, CutsInputIntoItems)
{
    // A ">" inside a quoted value, a comment, a server block or a script body does not end the
    // construct: "<p title='x>y'>z" gives one tag and "T:z". The shortest comment, "<!---->",
    // still yields an item, with empty text.
    const struct {
        QByteArray html;
        bool force;
        QStringList items;
    } cases[] = {
        { "a<b>c</b>", false, { "T:a", "<b>", "T:c", "</b>" } },
        { "<p title='x>y'>z", true, { "<p>", "T:z" } },
        { "<script>if (a<b && c>d) go();</script>t", false,
            { "<script>", "T:if (a<b && c>d) go();", "</script>", "T:t" } },
        { "<STYLE>p < q {}</Style><b>", false, { "<STYLE>", "T:p < q {}", "</Style>", "<b>" } },
        { "<!-- a > b --><b>", false, { "C: a > b ", "<b>" } },
        { "<!---->x<b>", false, { "C:", "T:x", "<b>" } },
        { "<% if x > 1 %><b>", false, { "S: if x > 1 ", "<b>" } },
        { "<!DOCTYPE html><html>", false, { "<!DOCTYPE>", "<html>" } },
        { "plain text < 5 and > 2", false, { "T:plain text < 5 and > 2" } },
        { "x<div>y</div>", false, { "T:x<div>y</div>" } },
        { "x<div>y</div>", true, { "T:x", "<div>", "T:y", "</div>" } },
        { "", true, {} },
    };
    for (const auto& c : cases) {
        THTMLParser parser;
        const TParseResult result = Parse(parser, c.html, c.force);
        EXPECT_EQ(result.Items, c.items) << c.html.toStdString();
        EXPECT_TRUE(result.Errors.isEmpty()) << c.html.toStdString();
    }
}

// Items found before the open construct are kept, the rest produces no item, and one event carries
// the text from where the construct starts. For script and style the start tag is already an item,
// so "<script>var x = 1;" reports only "var x = 1;".
TEST(HTMLParsTokens, UnterminatedConstructsEndTheScanWithAnEvent)
{
    const struct {
        QByteArray html;
        QStringList items;
        int code;
        QByteArray text;
    } cases[] = {
        { "<b>x<a href=\"y", { "<b>", "T:x" }, hpeUnclosedConstruct, "<a href=\"y" },
        { "<b>x<!-- open", { "<b>", "T:x" }, hpeUnclosedConstruct, "<!-- open" },
        { "<b><% open >", { "<b>" }, hpeUnclosedConstruct, "<% open >" },
        { "<script>var x = 1;", { "<script>" }, hpeUnclosedScript, "var x = 1;" },
        { "<style>p {}", { "<style>" }, hpeUnclosedStyle, "p {}" },
    };
    for (const auto& c : cases) {
        THTMLParser parser;
        const TParseResult result = Parse(parser, c.html);
        EXPECT_EQ(result.Items, c.items) << c.html.toStdString();
        // Must be an ASSERT: the next lines read Errors[0], which does not exist in an empty list.
        ASSERT_EQ(result.Errors.size(), 1) << c.html.toStdString();
        EXPECT_EQ(result.Errors[0].first, c.code) << c.html.toStdString();
        EXPECT_EQ(result.Errors[0].second, c.text) << c.html.toStdString();
    }
}

TEST(HTMLParsTags, SplitsNameAndAttributes)
{
    THTMLParser parser;
    Parse(parser, "<br/><img src=a.gif alt><input type = \"text\" value='a b' disabled checked=yes>");
    ASSERT_EQ(parser.Items().GetCount(), 3);

    const THTMLTag* br = TagAt(parser, 0);
    EXPECT_EQ(br->GetName(), QByteArray("br"));
    EXPECT_TRUE(br->IsEmptyElement());
    // The slash of an empty element is dropped from GetText and kept in GetTagText.
    EXPECT_EQ(br->GetText(), QByteArray("br"));
    EXPECT_EQ(br->GetTagText(), QByteArray("br/"));
    EXPECT_EQ(br->Attributes().GetCount(), 0);

    const THTMLTag* img = TagAt(parser, 1);
    EXPECT_FALSE(img->IsEmptyElement());
    ASSERT_EQ(img->Attributes().GetCount(), 2);
    EXPECT_EQ(img->Attributes()[0]->Name.GetText(), QByteArray("src"));
    EXPECT_EQ(img->GetAttributeValue("SRC"), QByteArray("a.gif"));
    EXPECT_EQ(img->Attributes()[1]->Name.GetText(), QByteArray("alt"));
    EXPECT_TRUE(img->HasAttribute("alt"));
    // A bare attribute is present with an empty value, so presence has to be asked with
    // HasAttribute and not judged from the value.
    EXPECT_EQ(img->GetAttributeValue("alt"), QByteArray());
    EXPECT_FALSE(img->HasAttribute("title"));

    const THTMLTag* input = TagAt(parser, 2);
    const struct {
        const char* name;
        QByteArray value;
    } attributes[] = { { "type", "text" }, { "value", "a b" }, { "disabled", "" }, { "checked", "yes" } };
    // Spaces around "=" do not split an attribute: type = "text" counts as one, which makes four
    // in all. The loop and the indexed checks below rely on this count.
    ASSERT_EQ(input->Attributes().GetCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(input->Attributes()[i]->Name.GetText(), QByteArray(attributes[i].name));
        EXPECT_EQ(input->GetAttributeValue(attributes[i].name), attributes[i].value) << attributes[i].name;
    }
    // The value keeps its quotes as written; only GetAttributeValue removes them.
    EXPECT_EQ(input->Attributes()[1]->Value.GetText(), QByteArray("'a b'"));
    EXPECT_EQ(input->Attributes()[1]->Source.GetText(), QByteArray("value='a b'"));
}

// Names match without regard to case, so href and HREF are the same attribute and the later value
// is returned. Only the outer pair of quotes is removed; the double quotes inside the
// single-quoted title stay.
TEST(HTMLParsTags, TheLastOfTwoEqualAttributesWins)
{
    THTMLParser parser;
    Parse(parser, "<a href=\"first\" HREF='second' title='\"quoted\"'>");
    const THTMLTag* a = TagAt(parser, 0);
    EXPECT_EQ(a->GetAttributeValue("href"), QByteArray("second"));
    EXPECT_EQ(a->GetAttributeValue("title"), QByteArray("\"quoted\""));
}

// Builds a tag without a parser. The tag receives a pointer to the buffer, so input is declared
// first and outlives it. The event text has the angle brackets put back around the content, and
// the value keeps its opening quote because no matching one closes it.
TEST(HTMLParsTags, AnUnclosedQuotedValueIsReportedAndRunsToTheEnd)
{
    const QByteArray input = "a title=\"abc def";
    QList<std::pair<int, QByteArray>> errors;
    THTMLTag tag(&input, nullptr, [&errors](int code, const QByteArray& text) { errors.append({ code, text }); });
    tag.SetText(0, input.size());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].first, hpeUnclosedQuote);
    EXPECT_EQ(errors[0].second, QByteArray("<a title=\"abc def>"));
    EXPECT_EQ(tag.GetAttributeValue("title"), QByteArray("\"abc def"));
}

// The items are 0 <a>, 1 x, 2 </a>, 3 <A>, 4 y, 5 </A> and 6 <b>. The search includes its start
// index and ignores case; from 4 it finds nothing, since the closing tag at 5 is named "/A".
TEST(HTMLParsTags, FindsTagsByName)
{
    THTMLParser parser;
    Parse(parser, "<a href=1>x</a><A href=2>y</A><b>");
    EXPECT_EQ(parser.FindTag("a", 0), 0);
    EXPECT_EQ(parser.FindTag("a", 1), 3);
    EXPECT_EQ(parser.FindTag("/A", 0), 2);
    EXPECT_EQ(parser.FindTag("a", 4), -1);
    EXPECT_EQ(parser.FindTag("i", 0), -1);

    const auto iterator = parser.CreateTagIterator("a");
    QList<QByteArray> hrefs;
    for (iterator->First(); !iterator->IsDone(); iterator->Next())
        hrefs << iterator->Current()->GetAttributeValue("href");
    // Once past the end, Current gives nullptr and a further Next leaves the iterator done.
    EXPECT_EQ(hrefs, (QList<QByteArray> { "1", "2" }));
    EXPECT_EQ(iterator->Current(), nullptr);
    iterator->Next();
    EXPECT_TRUE(iterator->IsDone());

    const auto none = parser.CreateTagIterator("table");
    none->First();
    EXPECT_TRUE(none->IsDone());
}

// A known tag may stand anywhere in the text and in any case. "<div>" is not enough, which matches
// the unforced "x<div>y</div>" row above staying a single text.
TEST(HTMLParsText, LooksLikeHtml)
{
    const struct {
        QByteArray text;
        bool expected;
    } cases[] = {
        { "<HTML>", true },
        { "x <B>y", true },
        { "<img src=x>", true },
        { "<Table>", true },
        { "<div>", false },
        { "a < b", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(LooksLikeHtml(c.text), c.expected) << c.text.toStdString();
}

// A space goes in front of each run of text, hence the leading one and the separation of "Two" and
// "Three". References that cannot be resolved stay as written: an unknown name, a missing
// semicolon, code 0 or the lone surrogate D800.
TEST(HTMLParsText, HtmlToPlainText)
{
    const struct {
        QByteArray html;
        QString expected;
    } cases[] = {
        { "<p>One</p><script>var x = 1 < 2;</script>Two<b>Three</b>Four", " One Two Three Four" },
        { "<style>p { x }</style><P>Styled", " Styled" },
        { "<SCRIPT>a<b</SCRIPT>after", " after" },
        { "<script>never closed", "" },
        { "<!-- comment --><% server %>text", " text" },
        { "no tags at all", " no tags at all" },
        { "&lt;p&gt; &amp; &eacute; &#233; &#xE9; &#Xe9;",
            QString::fromUtf8(" <p> & \xC3\xA9 \xC3\xA9 \xC3\xA9 \xC3\xA9") },
        { "&nosuch; &amp &#0; &#xD800; &#;", " &nosuch; &amp &#0; &#xD800; &#;" },
        { "&" + QByteArray(60, 'a') + ";", QString(" &") + QString(60, u'a') + ";" },
        { "caf\xC3\xA9 &#x1D11E;", QString::fromUtf8(" caf\xC3\xA9 \xF0\x9D\x84\x9E") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(HtmlToPlainText(c.html), c.expected) << c.html.toStdString();
}

// Long runs that once made the tokenizer search to the end of the input for
// every character: a run of "&" without ";" and a tag of bare attributes.
TEST(HTMLParsText, LongRunsOfAmpersandsAndBareAttributesAreParsedWhole)
{
    const QByteArray ampersands(2'000'000, '&');
    const QString text = HtmlToPlainText(ampersands + "&amp;");
    // One leading space, the 2,000,000 ampersands and the one decoded from "&amp;" make 2,000,002.
    EXPECT_EQ(text.size(), 2'000'002);
    EXPECT_TRUE(text.endsWith(QStringLiteral("&&")));

    constexpr int Count = 200'000;
    QByteArray tag = "<x";
    for (int i = 0; i < Count; ++i)
        tag += " a";
    tag += " b=1>";
    THTMLParser parser;
    Parse(parser, tag, true);
    const THTMLTag* x = TagAt(parser, 0);
    ASSERT_NE(x, nullptr);
    // The extra one is b=1, which sits at index Count, behind the bare attributes.
    ASSERT_EQ(x->Attributes().GetCount(), Count + 1);
    EXPECT_EQ(x->Attributes()[Count - 1]->Name.GetText(), QByteArray("a"));
    EXPECT_EQ(x->GetAttributeValue("b"), QByteArray("1"));
}
