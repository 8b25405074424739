// Long word searches (hundreds and thousands of words, deep parentheses)
// through the local agent's item search, checked against an evaluation of
// the same expression over the stored words.
#include "OxSqlite.h"
#include "OxUCvLocalSchema.h"
#include "OxUToolsIndexWords.h"
#include "OxUWordIndexSearch.h"
#include "support/OxAgentTestSupport.h"

#include <QDir>
#include <QSet>

#include <random>

#include <gtest/gtest.h>

namespace {

// An expression as the test means it: a word, or an operator over two parts.
struct TExp {
    enum TKind { Word, And, Or, Not } Kind = Word;
    int WordIndex = 0;
    std::shared_ptr<TExp> Left, Right;
};
using TExpPtr = std::shared_ptr<TExp>;

TExpPtr Leaf(int word)
{
    auto exp = std::make_shared<TExp>();
    exp->WordIndex = word;
    return exp;
}

TExpPtr Op(TExp::TKind kind, TExpPtr left, TExpPtr right)
{
    auto exp = std::make_shared<TExp>();
    exp->Kind = kind;
    exp->Left = std::move(left);
    exp->Right = std::move(right);
    return exp;
}

QString WordText(int index)
{
    // Letters only, never a stop word or an operator.
    return QStringLiteral("zq%1%2").arg(QChar(u'a' + index / 26)).arg(QChar(u'a' + index % 26));
}

// Every operator part in parentheses, so the text means exactly the tree.
QString Text(const TExp& exp)
{
    if (exp.Kind == TExp::Word)
        return WordText(exp.WordIndex);
    const char* op = exp.Kind == TExp::And ? " AND " : exp.Kind == TExp::Or ? " OR " : " NOT ";
    const auto part = [](const TExp& e) { return e.Kind == TExp::Word ? Text(e) : QLatin1Char('(') + Text(e) + u')'; };
    return part(*exp.Left) + QLatin1String(op) + part(*exp.Right);
}

bool Matches(const TExp& exp, const QSet<int>& words)
{
    switch (exp.Kind) {
    case TExp::Word:
        return words.contains(exp.WordIndex);
    case TExp::And:
        return Matches(*exp.Left, words) && Matches(*exp.Right, words);
    case TExp::Or:
        return Matches(*exp.Left, words) || Matches(*exp.Right, words);
    case TExp::Not:
        return Matches(*exp.Left, words) && !Matches(*exp.Right, words);
    }
    return false;
}

// A tree over count words split in the middle, operators drawn at random.
TExpPtr Balanced(std::mt19937& random, int count, int vocabulary)
{
    if (count == 1)
        return Leaf(int(random() % vocabulary));
    const auto kind = TExp::TKind(1 + random() % 3);
    return Op(kind, Balanced(random, count / 2, vocabulary), Balanced(random, count - count / 2, vocabulary));
}

constexpr int Vocabulary = 60;
constexpr int Rows = 80;

class LongWordSearchTest : public LocalAgentTest {
protected:
    void SetUp() override
    {
        MakeFolders();
        OpenAgent(KeepQuickFileRows);
        std::mt19937 random(30);
        for (int n = 1; n <= Rows; ++n) {
            QSet<int> words;
            QStringList text;
            // Row 1 holds every word, so that long AND chains find something.
            const int count = n == 1 ? Vocabulary : int(1 + random() % 12);
            for (int i = 0; i < count; ++i) {
                const int word = n == 1 ? i : int(random() % Vocabulary);
                words.insert(word);
                text << WordText(word);
            }
            rowWords << words;
            QString indexWords;
            QString pairs;
            GetIndexWordsAndPairs(text.join(u' '), indexWords, pairs);
            agent->WriteWordIndexRow(session, tnWordIndexContent, Guid(n), 2, indexWords, pairs);
        }
    }

    QStringList Expected(const TExp& exp, bool contains = true) const
    {
        QStringList ids;
        for (int n = 1; n <= Rows; ++n)
            if (Matches(exp, rowWords[n - 1]) == contains)
                ids << Guid(n);
        return ids;
    }

    // Field 0 (content) with "contains" (2) or "doesn't contain" (3).
    qint32 Search(const QString& text, QStringList& ids, quint8 condition = 2)
    {
        TOxCvReposSearchExpression expression;
        auto* group = new TOxCvReposSearchTermGroup;
        auto* criterium = new TOxCvReposSearchCriterium;
        criterium->Simple = { 0, QString(), condition, text };
        group->Add(criterium);
        expression.Add(group);
        TOxWordIndexList results;
        qint32 hits = 0;
        const qint32 code
            = agent->SearchItems(session, true, 0, QString(), expression, results, 0, false, Rows, {}, hits);
        ids.clear();
        for (const TOxWordIndexRec* rec : results)
            ids << rec->TextId;
        return code;
    }

    QList<QSet<int>> rowWords;
};

// A chain of words joined by one operator, left to right as the user reads it.
TExpPtr Chain(std::mt19937& random, int count, TExp::TKind kind)
{
    TExpPtr exp = Leaf(int(random() % Vocabulary));
    for (int i = 1; i < count; ++i)
        exp = Op(kind, exp, Leaf(int(random() % Vocabulary)));
    return exp;
}

QString ChainText(const TExp& exp, const char* op)
{
    if (exp.Kind == TExp::Word)
        return WordText(exp.WordIndex);
    return ChainText(*exp.Left, op) + QLatin1String(op) + WordText(exp.Right->WordIndex);
}

TEST_F(LongWordSearchTest, ChainsOfAHundredAndAThousandWordsAreAnswered)
{
    std::mt19937 random(100);
    struct {
        TExp::TKind Kind;
        const char* Op;
    } const ops[] = { { TExp::And, " " }, { TExp::And, " AND " }, { TExp::Or, " OR " }, { TExp::Not, " NOT " } };
    for (const int count : { 50, 100, 1000 }) {
        for (const auto& op : ops) {
            SCOPED_TRACE(testing::Message() << count << " words joined by \"" << op.Op << "\"");
            const TExpPtr exp = Chain(random, count, op.Kind);
            QStringList ids;
            ASSERT_EQ(Search(ChainText(*exp, op.Op), ids), wsrOk);
            EXPECT_EQ(ids, Expected(*exp));
        }
    }
}

TEST_F(LongWordSearchTest, MixedExpressionsOfAHundredAndAThousandWordsAreAnswered)
{
    std::mt19937 random(1000);
    for (const int count : { 100, 1000 }) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(testing::Message() << count << " words, round " << round);
            const TExpPtr exp = Balanced(random, count, Vocabulary);
            const QString text = Text(*exp);
            QStringList ids;
            ASSERT_EQ(Search(text, ids), wsrOk);
            EXPECT_EQ(ids, Expected(*exp));
            ASSERT_EQ(Search(text, ids, 3), wsrOk);
            EXPECT_EQ(ids, Expected(*exp, false));
        }
    }
}

// Without parentheses the precedence decides (NOT before AND before OR); a
// long text of that kind is no deeper than three levels.
TEST_F(LongWordSearchTest, AThousandWordsWithoutParenthesesFollowThePrecedence)
{
    std::mt19937 random(7);
    QStringList parts;
    // OR of ANDs of NOT chains, written flat.
    TExpPtr whole;
    for (int orPart = 0; orPart < 10; ++orPart) {
        TExpPtr conjunction;
        QStringList andParts;
        for (int andPart = 0; andPart < 10; ++andPart) {
            const TExpPtr chain = Chain(random, 10, TExp::Not);
            andParts << ChainText(*chain, " NOT ");
            conjunction = conjunction ? Op(TExp::And, conjunction, chain) : chain;
        }
        parts << andParts.join(u' ');
        whole = whole ? Op(TExp::Or, whole, conjunction) : conjunction;
    }
    QStringList ids;
    ASSERT_EQ(Search(parts.join(QStringLiteral(" OR ")), ids), wsrOk);
    EXPECT_EQ(ids, Expected(*whole));
}

// Parentheses nested beyond the limit are refused with their own code before
// any query runs, never with an engine error; up to the limit they work.
TEST_F(LongWordSearchTest, NestingBeyondTheLimitIsRefusedWithItsCode)
{
    const auto nested = [](int levels, TExpPtr& exp) {
        // Alternating operators, so that no level merges with the next.
        exp = Leaf(0);
        for (int i = 1; i <= levels; ++i)
            exp = Op(i % 2 ? TExp::Or : TExp::And, Leaf(i % Vocabulary), exp);
        return Text(*exp);
    };
    TExpPtr exp;
    QStringList ids;
    ASSERT_EQ(Search(nested(OxMaxSearchNesting, exp), ids), wsrOk);
    EXPECT_EQ(ids, Expected(*exp));
    for (const int levels : { OxMaxSearchNesting + 1, 200, 5000 }) {
        SCOPED_TRACE(levels);
        QString message;
        qint32 code = -1;
        EXPECT_EQ(RepositoryErrorOf([&] { code = Search(nested(levels, exp), ids); }, &message), -1)
            << message.toStdString();
        EXPECT_EQ(code, wsrTooDeep);
        EXPECT_TRUE(ids.isEmpty());
    }
    // Parentheses around a single word or around a whole part add no level.
    const QString wrapped = QString(300, u'(') + WordText(1) + QString(300, u')');
    ASSERT_EQ(Search(wrapped, ids), wsrOk);
    EXPECT_EQ(ids, Expected(*Leaf(1)));
}

// An engine error of a word search tells the user the file and the reason,
// never the SQL; the statement goes to the debug log only.
TEST_F(LongWordSearchTest, AnEngineErrorCarriesNoSql)
{
    {
        TOxSqliteDatabase raw(QDir(dbDir).filePath(QStringLiteral("Repository.db")));
        raw.Exec(QStringLiteral("DROP TABLE %1").arg(OxSqlName(LocalSchemaTable(tnWordIndexContent).TextIndexName())));
    }
    QStringList ids;
    QString message;
    EXPECT_EQ(RepositoryErrorOf([&] { Search(WordText(1), ids); }, &message), 2);
    EXPECT_FALSE(message.contains(QLatin1String("SELECT"), Qt::CaseInsensitive)) << message.toStdString();
    EXPECT_FALSE(message.contains(QLatin1String("MATCH"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QLatin1String("Repository.db"))) << message.toStdString();
}

} // namespace
