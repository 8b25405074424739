/*
 * Checks that a read bracket takes a hold on a session when made and gives it back when it goes
 * out of scope, and that it copes with having no hold to take. The agent's count of holds is the
 * witness.
 */
#include "OxUCvReadBracket.h"
#include "support/MemRepositoryAgent.h"

#include <memory>

#include <gtest/gtest.h>

namespace {

TEST(ReadBracketTest, HoldsNestAndEachEndsItsOwn)
{
    auto agent = std::make_shared<TOxMemRepositoryAgent>();
    const qint32 session = agent->OpenSession();
    {
        TOxReadBracket outer(agent, session);
        EXPECT_TRUE(outer.Held());
        {
            TOxReadBracket inner(agent, session);
            EXPECT_TRUE(inner.Held());
            EXPECT_EQ(agent->GetReadHolds(session), 2);
        }
        // The inner bracket gave back its own hold, and the outer one is still in force.
        EXPECT_EQ(agent->GetReadHolds(session), 1);
    }
    EXPECT_EQ(agent->GetReadHolds(session), 0);
}

// Where no hold can be had the reads simply take their own transactions.
TEST(ReadBracketTest, NoRepositoryOrAClosedSessionHoldsNothingAndRaisesNothing)
{
    EXPECT_FALSE(TOxReadBracket(nullptr, 1).Held());
    auto agent = std::make_shared<TOxMemRepositoryAgent>();
    const qint32 session = agent->OpenSession();
    agent->CloseSession(session);
    EXPECT_FALSE(TOxReadBracket(agent, session).Held());

    const qint32 open = agent->OpenSession();
    // On a session where nothing is held, a single zero byte asks for the end of a hold.
    qint32 outSize = 0;
    const quint8 end = 0;
    EXPECT_EQ(agent->SessionCtl(open, scHoldReadTransaction, &end, 1, nullptr, outSize), reInvalidOperation)
        << "an end without a hold is refused";
}

} // namespace
