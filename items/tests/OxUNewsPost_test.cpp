/*
 * Checks how a TOxPost splits, joins and searches its references, and which fields AssignHeader
 * copies.
 */
#include "OxUNewsPost.h"

#include <gtest/gtest.h>

TEST(OxUNewsPost, ReferencesSplitJoinAndFind)
{
    TOxPost post;
    EXPECT_EQ(post.Priority, 3);
    EXPECT_FALSE(post.BodyLoaded);
    EXPECT_TRUE(post.ReferencesHeaderText().isEmpty());
    // Spaces and commas both separate references, also when mixed.
    post.SetReferences(QStringLiteral("a@x b@x,c@x"));
    EXPECT_EQ(post.References, QStringList({"a@x", "b@x", "c@x"}));
    // AddReferences appends to the three already there. The quotes keep "d e" together as one
    // reference and are dropped.
    post.AddReferences(QStringLiteral("\"d e\""));
    EXPECT_EQ(post.References.size(), 4);
    EXPECT_EQ(post.References.last(), QStringLiteral("d e"));
    post.SetReferences(QStringLiteral("a,b"));
    // The header form puts each reference in angle brackets with spaces between, while
    // GetPostReferences joins them with commas.
    EXPECT_EQ(post.ReferencesHeaderText(), QStringLiteral("<a> <b>"));
    EXPECT_EQ(GetPostReferences(post), QStringLiteral("a,b"));
    EXPECT_EQ(post.IndexOfReference(QStringLiteral("b")), 1);
    // References are compared with regard to case, so "B" is not found.
    EXPECT_EQ(post.IndexOfReference(QStringLiteral("B")), -1);
}

TEST(OxUNewsPost, AssignHeaderCopiesHeaderFieldsOnly)
{
    TOxPost source;
    source.ArticleNo = 12;
    source.Subject = QStringLiteral("s");
    source.From.Name = QStringLiteral("Ann");
    source.From.Address = QStringLiteral("ann@x");
    source.Date = TOxDateTime(39084.5);
    source.MessageId = QStringLiteral("m@x");
    source.ByteCount = 100;
    source.LineCount = 5;
    source.SetReferences(QStringLiteral("r1 r2"));
    // These last three get values other than the defaults, so copying them by mistake would show
    // in the target.
    source.BodyLoaded = true;
    source.Newsgroups = QStringLiteral("misc.test");
    source.Priority = 1;
    TOxPost target;
    target.AssignHeader(source);
    EXPECT_EQ(target.ArticleNo, 12);
    EXPECT_EQ(target.Subject, source.Subject);
    EXPECT_EQ(target.From.Name, source.From.Name);
    EXPECT_EQ(target.From.Address, source.From.Address);
    EXPECT_EQ(target.Date, source.Date);
    EXPECT_EQ(target.MessageId, source.MessageId);
    EXPECT_EQ(target.ByteCount, 100);
    EXPECT_EQ(target.LineCount, 5);
    EXPECT_EQ(target.References, source.References);
    EXPECT_FALSE(target.BodyLoaded);
    EXPECT_TRUE(target.Newsgroups.isEmpty());
    // Still the default of a new post, not the 1 of the source.
    EXPECT_EQ(target.Priority, 3);
}
