#include "OxUNewsPost.h"

#include <gtest/gtest.h>

TEST(OxUNewsPost, ReferencesSplitJoinAndFind)
{
    TOxPost post;
    EXPECT_EQ(post.Priority, 3);
    EXPECT_FALSE(post.BodyLoaded);
    EXPECT_TRUE(post.ReferencesHeaderText().isEmpty());
    post.SetReferences(QStringLiteral("a@x b@x,c@x"));
    EXPECT_EQ(post.References, QStringList({"a@x", "b@x", "c@x"}));
    post.AddReferences(QStringLiteral("\"d e\""));
    EXPECT_EQ(post.References.size(), 4);
    EXPECT_EQ(post.References.last(), QStringLiteral("d e"));
    post.SetReferences(QStringLiteral("a,b"));
    EXPECT_EQ(post.ReferencesHeaderText(), QStringLiteral("<a> <b>"));
    EXPECT_EQ(GetPostReferences(post), QStringLiteral("a,b"));
    EXPECT_EQ(post.IndexOfReference(QStringLiteral("b")), 1);
    EXPECT_EQ(post.IndexOfReference(QStringLiteral("B")), -1);
}

TEST(OxUNewsPost, AssignHeaderCopiesHeaderFieldsOnly)
{
    TOxPost source;
    source.ArticleNumber = 12;
    source.Subject = QStringLiteral("s");
    source.FromName = QStringLiteral("Ann");
    source.FromEmail = QStringLiteral("ann@x");
    source.DateSent = TOxDateTime(39084.5);
    source.MsgId = QStringLiteral("m@x");
    source.Size = 100;
    source.Lines = 5;
    source.SetReferences(QStringLiteral("r1 r2"));
    source.BodyLoaded = true;
    source.Newsgroups = QStringLiteral("misc.test");
    source.Priority = 1;
    TOxPost target;
    target.AssignHeader(source);
    EXPECT_EQ(target.ArticleNumber, 12);
    EXPECT_EQ(target.Subject, source.Subject);
    EXPECT_EQ(target.FromName, source.FromName);
    EXPECT_EQ(target.FromEmail, source.FromEmail);
    EXPECT_EQ(target.DateSent, source.DateSent);
    EXPECT_EQ(target.MsgId, source.MsgId);
    EXPECT_EQ(target.Size, 100);
    EXPECT_EQ(target.Lines, 5);
    EXPECT_EQ(target.References, source.References);
    EXPECT_FALSE(target.BodyLoaded);
    EXPECT_TRUE(target.Newsgroups.isEmpty());
    EXPECT_EQ(target.Priority, 3);
}
